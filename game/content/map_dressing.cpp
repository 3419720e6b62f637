/*
 * Fills a map with scenery from meshes built in code. Most props go through PropSet, which sorts
 * copies into ground tiles, while kerbs and the blocks that stop cars are scene objects of their
 * own. The PropSets are locals of each builder; the world keeps the tile objects they created.
 * Trees, hills and towers draw from a generator seeded by the caller, so adding or removing a draw
 * changes the layout after it. dressSurfaces instead retunes renderers already in the world, so it
 * has to run after those pieces exist.
 */
#include "game/content/map_dressing.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "game/content/cars.h"
#include "game/content/map_common.h"
#include "platform/core/shared_resources.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/render/mat4.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_instances.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Color;
using vel::Mesh;
using vel::Quat;
using vel::Vec2;
using vel::Vec3;
using vel::World;

namespace {

constexpr float kTile = 160.0f;  // m a side of one instanced tile: culled (and its stand-in chosen) as a whole

// One mesh from parts, each placed by a pose and drawn with its own slot.
std::shared_ptr<Mesh> merge(const std::vector<std::pair<std::shared_ptr<Mesh>, vel::Mat4>>& parts) {
    auto out = std::make_shared<Mesh>();
    for (const auto& [m, pose] : parts) {
        // Indices of a part count from its own first vertex, so they are shifted by the vertices
        // already merged: after a 50-vertex part, index 3 of the next becomes 53.
        uint32_t base = static_cast<uint32_t>(out->positions.size());
        // A part gets a submesh even when it has no indices, which keeps submesh n matched to
        // material slot n.
        vel::SubMesh sm{static_cast<uint32_t>(out->indices.size()), static_cast<uint32_t>(m->indices.size())};
        for (size_t i = 0; i < m->positions.size(); ++i) {
            out->positions.push_back(pose.transformPoint(m->positions[i]));
            // Missing normals, colours or uvs get a default, so the four arrays stay equally long
            // and one index addresses them all.
            out->normals.push_back(pose.transformDirection(m->normals.empty() ? Vec3::up() : m->normals[i]).normalized());
            out->colors.push_back(m->colors.empty() ? Color::white() : m->colors[i]);
            out->uvs.push_back(m->uvs.empty() ? Vec2{} : m->uvs[i]);
        }
        for (uint32_t i : m->indices) out->indices.push_back(base + i);
        out->subMeshes.push_back(sm);
    }
    out->recalculateBounds();
    return out;
}

std::shared_ptr<vel::Material> matte(Color c, const char* name, float noise = 0.0f) {
    auto m = vel::Material::make(c, name);
    m->smoothness = 0.1f;
    if (noise > 0) m->setFloat("_Noise", noise);
    return m;
}

} // namespace

PropSet::PropSet(std::shared_ptr<Mesh> mesh, std::vector<std::shared_ptr<vel::Material>> materials, std::string name,
                 bool shadows)
    : mesh_(std::move(mesh)), materials_(std::move(materials)), name_(std::move(name)), shadows_(shadows) {}

// The first copy in a tile creates its object and later ones join it. The tile key does not
// include the world, so one PropSet must serve a single world.
void PropSet::add(World& w, Vec3 at, Quat rot, Vec3 scale) {
    // floor rather than a plain cast: x = -10 gives tile -1 and x = 10 tile 0, where truncation
    // would put both in tile 0 and make it twice as wide.
    std::pair<int, int> key{static_cast<int>(std::floor(at.x / kTile)), static_cast<int>(std::floor(at.z / kTile))};
    auto it = tiles_.find(key);
    if (it == tiles_.end()) {
        vel::SceneObject& o = w.create(name_);
        vel::MeshInstances& mi = o.add<vel::MeshInstances>();
        mi.mesh = mesh_;
        mi.materials = materials_;
        mi.castShadows = shadows_;
        // Handed over only when the tile is created, so a later setFarMesh would not reach it.
        mi.farMesh = far_;
        mi.farDistance = farDistance_;
        it = tiles_.emplace(key, &mi).first;
    }
    it->second->add(at, rot, scale);
}

std::shared_ptr<Mesh> footBox() {
    auto box = Mesh::box({1, 1, 1});
    // Lifted by half its height so that scaling in y grows the box upward only, and copies are
    // placed by their foot.
    for (Vec3& p : box->positions) p.y += 0.5f;
    box->recalculateBounds();
    return box;
}

std::shared_ptr<vel::Material> nightGlow(Color base, Color emission, const char* name) {
    auto m = vel::Material::make(base, name);
    m->emission = emission;
    m->smoothness = 0.7f;
    m->setFloat("_NightGlow", 1.0f);
    return m;
}

// Each corner is a quarter circle running from its start angle down through 90 degrees. Surplus
// entries in the longer of the two lists are ignored.
void addTyreWalls(World& w, const std::vector<Vec2>& centres, const std::vector<float>& startDeg, float radius) {
    auto tyre = Mesh::cylinder(0.36f, 0.28f, 10);
    auto rubber = matte({0.1f, 0.1f, 0.11f, 1}, "tyre wall");
    auto band = matte({0.9f, 0.9f, 0.9f, 1}, "tyre band");
    PropSet tyres(tyre, {rubber}, "TyreWall");
    PropSet bands(tyre, {band}, "TyreWall");
    // Past a few tens of metres a stack's edges are sub-pixel: a five-sided stand-in.
    auto far = Mesh::cylinder(0.36f, 0.28f, 5);
    tyres.setFarMesh(far, 35.0f);
    bands.setFarMesh(far, 35.0f);
    for (size_t c = 0; c < centres.size() && c < startDeg.size(); ++c) {
        const float arc = 90.0f * vel::kDeg2Rad * radius;
        // Radius 10 gives an arc of 15.7 m and count 21, so 22 stacks with both ends included. The
        // angle step divides by count, so the radius must allow at least one step.
        const int count = static_cast<int>(arc / 0.74f);
        for (int k = 0; k <= count; ++k) {
            float a = (startDeg[c] - 90.0f * static_cast<float>(k) / static_cast<float>(count)) * vel::kDeg2Rad;
            Vec3 at{centres[c].x + radius * std::cos(a), 0.14f, centres[c].y + radius * std::sin(a)};
            // Stacks are two tyres high, and the upper one of each even stack comes from the pale
            // band set.
            for (int h = 0; h < 2; ++h) (h == 1 && k % 2 == 0 ? bands : tyres).add(w, at + Vec3{0, 0.28f * h, 0});
        }
        // What stops a car: straight segments along the arc, on the scenery layer.
        const int segs = 16;
        for (int k = 0; k < segs; ++k) {
            float a0 = (startDeg[c] - 90.0f * static_cast<float>(k) / segs) * vel::kDeg2Rad;
            float a1 = (startDeg[c] - 90.0f * static_cast<float>(k + 1) / segs) * vel::kDeg2Rad;
            Vec2 p0{centres[c].x + radius * std::cos(a0), centres[c].y + radius * std::sin(a0)};
            Vec2 p1{centres[c].x + radius * std::cos(a1), centres[c].y + radius * std::sin(a1)};
            Vec2 mid = (p0 + p1) * 0.5f, d = p1 - p0;
            vel::SceneObject& o = w.create("TyreWallBlock");
            o.setTag("wall");
            o.setLayer(map::kSceneryLayer);
            // The box's length runs along z, so a chord along +x needs a yaw of 90 degrees, which
            // atan2(x, z) gives.
            o.setPose({mid.x, 0.45f, mid.y}, Quat::euler(0, std::atan2(d.x, d.y) * vel::kRad2Deg, 0));
            // The extra 0.2 m makes neighbouring blocks overlap, closing the wedge where two
            // chords meet at an angle.
            o.add<vel::BoxCollider>().setSize({0.75f, 0.9f, d.length() + 0.2f});
        }
    }
}

void dressSurfaces(World& w) {
    for (vel::MeshRenderer* r : w.findAll<vel::MeshRenderer>(true)) {
        vel::Material* m = r->material();
        if (!m) continue;
        const std::string& tag = r->object().tag();
        // The first match wins, so order matters: ground and building tags beat the neon name, and
        // the CityWall prefix must precede the general wall case, which would otherwise take it.
        if (tag == kStreetTag) {
            m->setFloat("_Noise", 0.22f);
            m->setFloat("_NoiseScale", 7.0f);
            m->smoothness = 0.18f;
        } else if (tag == kGrassTag) {
            m->setFloat("_Noise", 0.45f);
            m->setFloat("_NoiseScale", 1.3f);
            m->smoothness = 0.05f;
        } else if (tag == kDirtTag) {
            m->setFloat("_Noise", 0.4f);
            m->setFloat("_NoiseScale", 2.0f);
            m->smoothness = 0.05f;
        } else if (tag == "building") {
            m->setFloat("_Windows", 3.4f);
        } else if (m->name == "neon") {
            m->setFloat("_NightGlow", 1.0f);
        } else if (tag == "wall" && r->object().name().rfind("CityWall", 0) == 0) {
            // The town's edge reads as a low row of buildings.
            m->setFloat("_Windows", 3.0f);
            m->setFloat("_Noise", 0.2f);
        } else if (tag == "wall") {
            m->setFloat("_Noise", 0.25f);
            m->setFloat("_NoiseScale", 1.5f);
        }
    }
}

// Builds one side's strip, then the other's. Blocks share no vertices, so red and white meet in a
// hard edge instead of blending.
static std::shared_ptr<Mesh> kerbMesh(const std::vector<Vec2>& path, float width, float y) {
    auto m = std::make_shared<Mesh>();
    m->name = "kerbs";
    const size_t n = path.size();
    const float half = width * 0.5f, kerb = 0.9f;
    const Color red{0.78f, 0.1f, 0.08f, 1}, white{0.92f, 0.92f, 0.9f, 1};
    for (float side : {-1.0f, 1.0f}) {
        float along = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            Vec2 a = path[i], b = path[(i + 1) % n];
            Vec2 d = b - a;
            float len = d.length();
            // Coincident points have no direction and would divide by zero below.
            if (len < 1e-3f) continue;
            d = d / len;
            const Vec2 right{d.y, -d.x};
            // Blocks of 3 m, alternating colours.
            for (float s = 0; s < len; s += 3.0f) {
                float e = std::min(len, s + 3.0f);
                Vec2 p0 = a + d * s, p1 = a + d * e;
                // Measured from the strip's start, so the pattern carries across corners: after a
                // 10 m segment ending in 1 m of white, the next begins at 10 / 3 = 3, white again,
                // and turns red 3 m on.
                Color c = static_cast<int>((along + s) / 3.0f) % 2 == 0 ? red : white;
                uint32_t base = static_cast<uint32_t>(m->positions.size());
                for (Vec2 p : {p0, p1})
                    for (float off : {half, half + kerb}) {
                        Vec2 q = p + right * (off * side);
                        m->positions.push_back({q.x, y, q.y});
                        m->normals.push_back(Vec3::up());
                        m->colors.push_back(c);
                        m->uvs.push_back({});
                    }
                // Up-facing whichever side: clockwise seen from above.
                if (side > 0)
                    m->indices.insert(m->indices.end(), {base, base + 2, base + 3, base, base + 3, base + 1});
                else
                    m->indices.insert(m->indices.end(), {base, base + 3, base + 2, base, base + 1, base + 3});
            }
            along += len;
        }
    }
    m->recalculateBounds();
    return m;
}

void addKerbs(World& w, const std::vector<Vec2>& path, float width, float y) {
    // The same kerbs in every world of the process (the bots): made once.
    vel::ResourceKey key("kerbs");
    // Everything kerbMesh reads goes into the key; an input left out could hand one road another
    // road's mesh.
    key.add(width).add(y).add(path.size());
    for (Vec2 p : path) key.add(p);
    auto m = vel::sharedResource<Mesh>(key.text(), [&] { return kerbMesh(path, width, y); });
    vel::SceneObject& o = w.create("Kerbs");
    auto mat = vel::Material::make(Color::white(), "kerb");
    mat->smoothness = 0.25f;
    o.add<vel::MeshRenderer>(m, mat).castShadows = false;
}

void addWallBoards(World& w, float half, float height) {
    const Color colours[] = {{0.9f, 0.75f, 0.1f, 1}, {0.1f, 0.35f, 0.75f, 1}, {0.85f, 0.15f, 0.12f, 1},
                             {0.95f, 0.95f, 0.95f, 1}};
    std::vector<PropSet> boards;
    for (Color c : colours) {
        auto m = vel::Material::make(c, "board");
        m->smoothness = 0.45f;
        boards.emplace_back(footBox(), std::vector{m}, "WallBoards", false);
    }
    const float inset = half - 0.6f, len = 18.0f, h = height * 0.45f;
    int k = 0;
    // A half of 100 gives t from -80 to 70: six steps, 24 boards, with 12 m gaps between them.
    // Below 20 there are no boards.
    for (float t = -half + 20.0f; t <= half - 20.0f; t += 30.0f, ++k) {
        // The foot is at a quarter of the wall's height and the board 0.45 of it tall: from 1 to
        // 2.8 m on a 4 m wall.
        const Vec3 y{0, height * 0.25f, 0};
        boards[static_cast<size_t>(k % 4)].add(w, Vec3{t, 0, inset} + y, {}, {len, h, 0.1f});
        boards[static_cast<size_t>((k + 1) % 4)].add(w, Vec3{t, 0, -inset} + y, {}, {len, h, 0.1f});
        boards[static_cast<size_t>((k + 2) % 4)].add(w, Vec3{inset, 0, t} + y, {}, {0.1f, h, len});
        boards[static_cast<size_t>((k + 3) % 4)].add(w, Vec3{-inset, 0, t} + y, {}, {0.1f, h, len});
    }
}

void addTrees(World& w, uint64_t seed, float inner, float outer, int count) {
    vel::Random r(seed);
    PropSet t(merge({{Mesh::cylinder(0.18f, 2.4f, 8), vel::Mat4::translation({0, 1.2f, 0})},
                    {Mesh::sphere(1.6f, 10), vel::Mat4::trs({0, 3.6f, 0}, {}, {1.0f, 1.35f, 1.0f})},
                    {Mesh::sphere(1.1f, 8), vel::Mat4::translation({0.6f, 4.9f, 0.2f})}}),
              {matte({0.36f, 0.25f, 0.16f, 1}, "bark"), matte({0.2f, 0.42f, 0.16f, 1}, "leaves"),
               matte({0.24f, 0.48f, 0.18f, 1}, "leaves")},
              "Trees");
    // Far away a tree is a trunk and one blob: the same three slots, the last one empty.
    auto far = merge({{Mesh::cylinder(0.18f, 2.4f, 4), vel::Mat4::translation({0, 1.2f, 0})},
                      {Mesh::sphere(1.7f, 6), vel::Mat4::trs({0, 3.9f, 0}, {}, {1.0f, 1.45f, 1.0f})},
                      {std::make_shared<Mesh>(), vel::Mat4::identity()}});
    t.setFarMesh(far, 60.0f);
    for (int i = 0; i < count; ++i) {
        // A point in the band between the two squares.
        float x = r.range(-outer, outer), z = r.range(-outer, outer);
        // A point inside the inner square is pushed out along one axis, keeping its sign: with
        // squares of 50 and 100, (-20, 10) gets either x between -100 and -50 or z between 50 and
        // 100.
        if (std::fabs(x) < inner && std::fabs(z) < inner) {
            if (r.value() < 0.5f)
                x = (x < 0 ? -1.0f : 1.0f) * r.range(inner, outer);
            else
                z = (z < 0 ? -1.0f : 1.0f) * r.range(inner, outer);
        }
        float s = r.range(0.75f, 1.35f);
        t.add(w, {x, 0, z}, Quat::euler(0, r.range(0.0f, 360.0f), 0), {s, s * r.range(0.85f, 1.2f), s});
    }
}

void addHills(World& w, uint64_t seed, float from, float to, int count) {
    vel::Random r(seed);
    PropSet t(Mesh::sphere(1.0f, 16), {matte({0.3f, 0.44f, 0.26f, 1}, "hill", 0.3f)}, "Hills", false);
    for (int i = 0; i < count; ++i) {
        // Each hill has its own sector and a random place in the first 80 percent of it, so hills
        // spread right round: with count 10, hill 3 falls between 108 and 136.8 degrees.
        float a = (static_cast<float>(i) + r.range(0.0f, 0.8f)) / static_cast<float>(count) * 2.0f * 3.14159265f;
        float d = r.range(from, to);
        float wide = r.range(60.0f, 140.0f);
        // Centres sit 5 to 20 m below y = 0, which buries the lower half of the sphere and leaves
        // a rounded hill.
        t.add(w, {std::cos(a) * d, -r.range(5.0f, 20.0f), std::sin(a) * d}, Quat::euler(0, r.range(0.0f, 180.0f), 0),
              {wide, r.range(25.0f, 60.0f), wide * r.range(0.6f, 1.0f)});
    }
}

void addSkyline(World& w, uint64_t seed, float from, float to, int count) {
    vel::Random r(seed);
    auto facade = vel::Material::make({0.3f, 0.33f, 0.4f, 1}, "skyline");
    facade->setFloat("_Windows", 3.4f);
    PropSet t(footBox(), {facade}, "Skyline", false);
    for (int i = 0; i < count; ++i) {
        // Sectors again, with up to 90 percent jitter: for 36 towers, neighbouring centres stay at
        // least 1 degree apart.
        float a = (static_cast<float>(i) + r.range(0.0f, 0.9f)) / static_cast<float>(count) * 2.0f * 3.14159265f;
        float d = r.range(from, to);
        t.add(w, {std::cos(a) * d, 0, std::sin(a) * d}, Quat::euler(0, r.range(0.0f, 90.0f), 0),
              {r.range(18.0f, 40.0f), r.range(30.0f, 120.0f), r.range(18.0f, 40.0f)});
    }
}

} // namespace game
