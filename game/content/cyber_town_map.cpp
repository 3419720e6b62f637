#include "game/content/cyber_town_map.h"

#include <string>

#include "game/content/cars.h"
#include "game/content/map_common.h"
#include "game/content/map_dressing.h"
#include "game/content/race_content.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::Vec3;
using vel::World;

namespace {

namespace ct = cyber_town;

constexpr Color kRoad{0.17f, 0.17f, 0.19f, 1};
constexpr Color kSidewalk{0.45f, 0.45f, 0.47f, 1};
constexpr Color kPaint{0.92f, 0.9f, 0.7f, 1};

// Block centres along one axis: three blocks each side of the boulevard (x) or seven in a row (z).
constexpr float kBlockX[] = {-198.0f, -128.0f, -58.0f, 58.0f, 128.0f, 198.0f};
constexpr float kBlockZ[] = {-210.0f, -140.0f, -70.0f, 0.0f, 70.0f, 140.0f, 210.0f};

const Color kFacades[] = {{0.36f, 0.4f, 0.5f, 1},  {0.55f, 0.52f, 0.48f, 1}, {0.25f, 0.28f, 0.34f, 1},
                          {0.62f, 0.6f, 0.66f, 1}, {0.3f, 0.36f, 0.32f, 1},  {0.5f, 0.34f, 0.3f, 1}};

// One block: a kerbless pavement and two to four towers filling it with a margin.
void buildBlock(World& w, vel::Random& r, float cx, float cz, const std::shared_ptr<vel::Material>& pavement,
                const std::shared_ptr<vel::Mesh>& pavementMesh) {
    SceneObject& p = w.create("Pavement");
    p.setPosition({cx, 0.015f, cz});
    p.add<vel::MeshRenderer>(pavementMesh, pavement).castShadows = false;

    const float inner = ct::kBlockSize - 6.0f;  // built area, m a side
    const int split = r.range(0, 3);            // 0: one tower, 1: two side by side, 2: four
    const int nx = split == 2 ? 2 : (split == 1 ? 2 : 1), nz = split == 2 ? 2 : 1;
    const float sx = inner / static_cast<float>(nx), sz = inner / static_cast<float>(nz);
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            const float x = cx - inner * 0.5f + sx * (static_cast<float>(i) + 0.5f);
            const float z = cz - inner * 0.5f + sz * (static_cast<float>(k) + 0.5f);
            const float height = r.range(12.0f, 70.0f);
            const Color c = kFacades[r.range(0, 6)];
            mapBlock(w, "Building", {x, 0.0f, z}, {sx - 3.0f, height, sz - 3.0f}, 0.0f, c, "building");
            // A lit roof edge: the skyline reads at a distance.
            SceneObject& roof = w.create("RoofLight");
            roof.setPosition({x, height + 0.15f, z});
            auto glow = vel::Material::make({0.2f, 0.9f, 1.0f, 1}, "neon");
            glow->emission = {0.1f, 0.6f, 0.8f, 1};
            roof.add<vel::MeshRenderer>(vel::Mesh::box({sx - 2.6f, 0.3f, sz - 2.6f}), glow).castShadows = false;
        }
}

void buildStreetMarks(World& w) {
    auto dash = vel::Mesh::box({0.25f, 0.01f, 4.0f});
    auto lane = vel::Material::make(kPaint, "line");
    for (float z = -240.0f; z <= 240.0f; z += 12.0f) {
        for (float x : {-7.0f, 7.0f}) {
            SceneObject& d = w.create("LaneMark");
            d.setPosition({x, 0.02f, z});
            d.add<vel::MeshRenderer>(dash, lane).castShadows = false;
        }
    }
    // Lamp posts along the boulevard's edges (posts that stop a car), clear of the spawn lane.
    for (float z = -230.0f; z <= 230.0f; z += 35.0f)
        for (float x : {-ct::kBoulevardHalfWidth + 2.0f, ct::kBoulevardHalfWidth - 2.0f})
            mapBlock(w, "LampPost", {x, 0.0f, z}, {0.3f, 7.0f, 0.3f}, 0.0f, {0.2f, 0.2f, 0.22f, 1}, "pole");
}

} // namespace

void buildCyberTownMap(World& world) {
    mapSunAndSky(world, {38.0f, -40.0f, 0.0f}, 1.0f, {1.0f, 0.92f, 0.82f, 1.0f});
    // One asphalt sheet under the whole town; the pavements and towers stand on it.
    mapGround(world, "Streets", kStreetTag, {0, 0, 0}, 2 * ct::kHalfSize + 20.0f, 2 * ct::kHalfSize + 20.0f, 24, kRoad);

    vel::Random r(0xc17e);  // its own source: the same town every time, the world's draws untouched
    auto pavement = vel::Material::make(kSidewalk, "pavement");
    auto pavementMesh = vel::Mesh::box({ct::kBlockSize, 0.02f, ct::kBlockSize});
    for (float x : kBlockX)
        for (float z : kBlockZ) buildBlock(world, r, x, z, pavement, pavementMesh);
    buildStreetMarks(world);
    mapBoundaryWalls(world, "CityWall", ct::kHalfSize, 6, 2, {0.28f, 0.3f, 0.34f, 1});
    addSkyline(world, 0x5c1e, ct::kHalfSize + 40.0f, ct::kHalfSize + 180.0f, 90);
    dressSurfaces(world);
    buildMapGameScene(world, ct::kSpawn);
    buildRace(world, cyberTownRaceCourse());
}

} // namespace game
