#include "game/content/cyber_town_map.h"

#include <iterator>
#include <string>
#include <vector>
#include <vector>

#include "game/content/cars.h"
#include "game/content/map_common.h"
#include "game/content/map_world.h"
#include "game/content/map_dressing.h"
#include "game/content/parked_vehicles.h"
#include "game/content/race_content.h"
#include "game/content/social_content.h"
#include "game/content/score_boxes.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/render/light.h"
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

// What dresses the blocks, drawn instanced across the town.
struct CityProps {
    std::vector<PropSet> shops;   // glazed ground floors, one set per tint
    std::vector<PropSet> signs;   // neon boards, one set per colour
    PropSet kerbs{footBox(), {vel::Material::make({0.68f, 0.68f, 0.66f, 1}, "kerb")}, "Kerbs", false};
    PropSet roofs{footBox(), {vel::Material::make({0.22f, 0.23f, 0.25f, 1}, "roof plant")}, "RoofPlant"};
    PropSet pavements{footBox(), {vel::Material::make(kSidewalk, "pavement")}, "Pavements", false};
    PropSet roofEdges{footBox(), {nightGlow({0.2f, 0.9f, 1.0f, 1}, {0.1f, 0.6f, 0.8f, 1}, "neon")}, "RoofLights", false};
    PropSet lampHeads{footBox(), {nightGlow({0.9f, 0.9f, 0.8f, 1}, {1.0f, 0.85f, 0.55f, 1}, "street lamp")},
                      "LampHeads", false};

    CityProps() {
        const vel::Color tints[] = {{1.0f, 0.75f, 0.45f, 1}, {0.6f, 0.85f, 1.0f, 1}, {1.0f, 0.55f, 0.8f, 1}};
        for (vel::Color t : tints)
            shops.emplace_back(footBox(), std::vector{nightGlow({0.12f, 0.14f, 0.17f, 1}, t * 0.4f, "shop front")},
                               "ShopFronts", false);
        const vel::Color neon[] = {{1.0f, 0.2f, 0.6f, 1}, {0.2f, 0.95f, 1.0f, 1}, {1.0f, 0.85f, 0.2f, 1},
                                   {0.5f, 1.0f, 0.3f, 1}};
        for (vel::Color c : neon)
            signs.emplace_back(footBox(), std::vector{nightGlow(c, c * 1.2f, "neon")}, "NeonSigns", false);
    }
};

// One block: a pavement with its kerb, and two to four towers filling it with a margin, each
// with a glazed ground floor, a neon board and plant on the roof.
void buildBlock(World& w, vel::Random& r, float cx, float cz, CityProps& props) {
    props.pavements.add(w, {cx, 0.005f, cz}, {}, {ct::kBlockSize, 0.02f, ct::kBlockSize});
    props.kerbs.add(w, {cx, 0.0f, cz}, {}, {ct::kBlockSize + 0.6f, 0.05f, ct::kBlockSize + 0.6f});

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
            props.shops[static_cast<size_t>(r.range(0, 3))].add(w, {x, 0.3f, z}, {}, {sx - 2.7f, 3.0f, sz - 2.7f});
            // A board on the side facing the nearer street across x.
            const float side = x < cx ? -1.0f : 1.0f;
            const float boardY = r.range(4.5f, std::min(12.0f, height - 2.0f));
            props.signs[static_cast<size_t>(r.range(0, 4))].add(
                w, {x + side * ((sx - 3.0f) * 0.5f + 0.12f), boardY, z}, {}, {0.2f, 1.2f, r.range(4.0f, 9.0f)});
            for (int k = 0; k < 2; ++k)
                props.roofs.add(w, {x + r.range(-0.3f, 0.3f) * (sx - 6.0f), height, z + r.range(-0.3f, 0.3f) * (sz - 6.0f)},
                                {}, {r.range(2.0f, 4.0f), r.range(1.2f, 2.5f), r.range(2.0f, 4.0f)});
            // A lit roof edge: the skyline reads at a distance.
            props.roofEdges.add(w, {x, height, z}, {}, {sx - 2.6f, 0.3f, sz - 2.6f});
        }
}

void buildStreetMarks(World& w, CityProps& props) {
    PropSet dashes(vel::Mesh::box({0.25f, 0.01f, 4.0f}), {vel::Material::make(kPaint, "line")}, "LaneMarks", false);
    for (float z = -240.0f; z <= 240.0f; z += 12.0f)
        for (float x : {-7.0f, 7.0f}) dashes.add(w, {x, 0.02f, z});
    // Lamp posts along the boulevard's edges (posts that stop a car), clear of the spawn lane.
    for (float z = -230.0f; z <= 230.0f; z += 35.0f)
        for (float x : {-ct::kBoulevardHalfWidth + 2.0f, ct::kBoulevardHalfWidth - 2.0f})
        {
            mapBlock(w, "LampPost", {x, 0.0f, z}, {0.3f, 7.0f, 0.3f}, 0.0f, {0.2f, 0.2f, 0.22f, 1}, "pole");
            const float headX = x - (x > 0 ? 0.9f : -0.9f);
            props.lampHeads.add(w, {headX, 6.85f, z}, {}, {1.8f, 0.18f, 0.4f});
            // Its light, aimed down over the road; the day-night clock switches it.
            SceneObject& lamp = w.create(std::string(map::kStreetLamp));
            lamp.setPose({headX - (x > 0 ? 0.6f : -0.6f), 6.7f, z}, vel::Quat::euler(90, 0, 0));
            vel::Light& l = lamp.add<vel::Light>(vel::LightType::Spot);
            l.color = {1.0f, 0.8f, 0.55f, 1};
            l.intensity = 4.0f;
            l.range = 26.0f;
            l.spotAngle = 140.0f;
            l.setEnabled(false);
        }
}

// Off the map a car is put back on the nearest street: the boulevard, the streets between the
// blocks and the ring road inside the wall.
void buildBounds(World& w) {
    constexpr float kBlockHalf = ct::kBlockSize * 0.5f;
    constexpr float kRingX = (kBlockX[5] + kBlockHalf + ct::kHalfSize) * 0.5f;
    constexpr float kRingZ = (kBlockZ[6] + kBlockHalf + ct::kHalfSize) * 0.5f;
    const float xs[] = {-kRingX, (kBlockX[0] + kBlockX[1]) * 0.5f, (kBlockX[1] + kBlockX[2]) * 0.5f, 0.0f,
                        (kBlockX[3] + kBlockX[4]) * 0.5f, (kBlockX[4] + kBlockX[5]) * 0.5f, kRingX};
    std::vector<float> zs{-kRingZ, kRingZ};
    for (size_t i = 0; i + 1 < std::size(kBlockZ); ++i) zs.push_back((kBlockZ[i] + kBlockZ[i + 1]) * 0.5f);
    std::vector<Vec3> places;
    for (float x : xs) mapRoadLine(places, {x, 0.0f, -kRingZ}, {x, 0.0f, kRingZ}, 10.0f);
    for (float z : zs) mapRoadLine(places, {-kRingX, 0.0f, z}, {kRingX, 0.0f, z}, 10.0f);
    const float edge = ct::kHalfSize + 2.0f;
    mapBounds(w, {-edge, -edge}, {edge, edge}, ct::kFloorY, std::move(places));
}

} // namespace

void buildCyberTownScenery(World& world) {
    mapSunAndSky(world, {38.0f, -40.0f, 0.0f}, 1.0f, {1.0f, 0.92f, 0.82f, 1.0f});
    // One asphalt sheet under the whole town; the pavements and towers stand on it.
    mapGround(world, "Streets", kStreetTag, {0, 0, 0}, 2 * ct::kHalfSize + 20.0f, 2 * ct::kHalfSize + 20.0f, 30, kRoad,
              10);

    vel::Random r(0xc17e);  // its own source: the same town every time, the world's draws untouched
    CityProps props;
    for (float x : kBlockX)
        for (float z : kBlockZ) buildBlock(world, r, x, z, props);
    buildStreetMarks(world, props);
    mapBoundaryWalls(world, "CityWall", ct::kHalfSize, 6, 2, {0.28f, 0.3f, 0.34f, 1});
    buildBounds(world);
    addSkyline(world, 0x5c1e, ct::kHalfSize + 40.0f, ct::kHalfSize + 180.0f, 90);
    dressSurfaces(world);
}

} // namespace game
