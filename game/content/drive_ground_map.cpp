#include "game/content/drive_ground_map.h"

#include <cmath>
#include <string>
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
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::Vec2;
using vel::Vec3;
using vel::World;

namespace {

namespace dg = drive_ground;

constexpr Color kGrass{0.27f, 0.47f, 0.21f, 1};
constexpr Color kAsphalt{0.21f, 0.21f, 0.23f, 1};
constexpr Color kApron{0.26f, 0.26f, 0.28f, 1};
constexpr Color kDirt{0.52f, 0.39f, 0.25f, 1};
constexpr Color kConcrete{0.62f, 0.62f, 0.6f, 1};
constexpr Color kPaint{0.92f, 0.92f, 0.86f, 1};
constexpr Color kCone{1.0f, 0.45f, 0.05f, 1};

// A rounded rectangle around the centre, corners sampled every 7.5 degrees, clockwise from above.
std::vector<Vec2> loopPath(float halfX, float halfZ, float radius) {
    std::vector<Vec2> path;
    const Vec2 centres[4] = {{halfX - radius, halfZ - radius},
                             {halfX - radius, -halfZ + radius},
                             {-halfX + radius, -halfZ + radius},
                             {-halfX + radius, halfZ - radius}};
    const float startDeg[4] = {90.0f, 0.0f, -90.0f, -180.0f};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k <= 12; ++k) {
            const float a = (startDeg[c] - 7.5f * static_cast<float>(k)) * vel::kDeg2Rad;
            path.push_back({centres[c].x + radius * std::cos(a), centres[c].y + radius * std::sin(a)});
        }
    return path;
}

// Flat paint on the ground, no collider, drawn instanced.
void paint(World& w, PropSet& marks, Vec3 at, float yaw = 0.0f) { marks.add(w, at, vel::Quat::euler(0, yaw, 0)); }

// A gantry over the race's start and finish line on the west straight: two posts beside the
// road, a beam with a row of start lamps facing the grid. It stands just past the line, so its
// posts clear the finish arch's and the grid behind the line stays open.
void buildStartGantry(World& w) {
    constexpr float kPastTheLine = 4.0f;  // m
    const float z = driveGroundRaceCourse().startZ + kPastTheLine, half = dg::kLoopWidth * 0.5f + 1.6f;
    for (float side : {-1.0f, 1.0f})
        mapBlock(w, "GantryPost", {dg::kLoopHalfX * -1.0f + side * half, 0.0f, z}, {0.5f, 6.4f, 0.5f}, 0.0f,
                 {0.85f, 0.85f, 0.88f, 1}, "pole");
    SceneObject& beam = w.create("GantryBeam");
    beam.setPosition({-dg::kLoopHalfX, 6.0f, z});
    auto white = vel::Material::make({0.9f, 0.9f, 0.92f, 1}, "gantry");
    beam.add<vel::MeshRenderer>(vel::Mesh::box({2.0f * half + 0.5f, 0.8f, 0.6f}), white);
    auto lamp = vel::Material::make({0.9f, 0.1f, 0.08f, 1}, "neon");
    lamp->emission = {0.9f, 0.12f, 0.08f, 1};
    for (int k = -2; k <= 2; ++k) {
        SceneObject& l = w.create("StartLamp", &beam);
        l.setLocalPosition({static_cast<float>(k) * 1.2f, -0.1f, -0.32f});
        l.add<vel::MeshRenderer>(vel::Mesh::sphere(0.22f, 10), lamp).castShadows = false;
    }
}

void buildLoop(World& w) {
    const std::vector<Vec2> path = loopPath(dg::kLoopHalfX, dg::kLoopHalfZ, 90.0f);
    mapRoadLoop(w, "AsphaltLoop", kStreetTag, path, dg::kLoopWidth, 0.02f, kAsphalt);
    addKerbs(w, path, dg::kLoopWidth, 0.035f);
    // Tyre walls past a run-off on the outside of each corner.
    const float r = 90.0f, wall = r + dg::kLoopWidth * 0.5f + 14.0f;
    addTyreWalls(w,
                 {{dg::kLoopHalfX - r, dg::kLoopHalfZ - r},
                  {dg::kLoopHalfX - r, -dg::kLoopHalfZ + r},
                  {-dg::kLoopHalfX + r, -dg::kLoopHalfZ + r},
                  {-dg::kLoopHalfX + r, dg::kLoopHalfZ - r}},
                 {90.0f, 0.0f, -90.0f, -180.0f}, wall);
    // Dashed centre line along the straights.
    PropSet dash(vel::Mesh::box({0.25f, 0.01f, 4.0f}), {vel::Material::make(kPaint, "line")}, "Paint", false);
    for (float z = -dg::kLoopHalfZ + 100.0f; z <= dg::kLoopHalfZ - 100.0f; z += 12.0f) {
        paint(w, dash, {dg::kLoopHalfX, 0.03f, z});
        paint(w, dash, {-dg::kLoopHalfX, 0.03f, z});
    }
    for (float x = -dg::kLoopHalfX + 100.0f; x <= dg::kLoopHalfX - 100.0f; x += 12.0f) {
        paint(w, dash, {x, 0.03f, dg::kLoopHalfZ}, 90.0f);
        paint(w, dash, {x, 0.03f, -dg::kLoopHalfZ}, 90.0f);
    }
}

// The start apron beside the west straight and the car park next to it, with parked blocks.
void buildApronAndCarPark(World& w) {
    mapGround(w, "StartApron", kStreetTag, {dg::kSpawn.x, 0.03f, dg::kSpawn.z}, 40.0f, 140.0f, 4, kApron);
    mapGround(w, "CarPark", kStreetTag, {-165.0f, 0.03f, -100.0f}, 70.0f, 90.0f, 4, kApron);
    PropSet bay(vel::Mesh::box({0.15f, 0.01f, 5.0f}), {vel::Material::make(kPaint, "line")}, "Paint", false);
    vel::Random r(0xd71e);  // its own source: the scene must not shift the world's draws
    const Color parked[] = {{0.2f, 0.3f, 0.6f, 1}, {0.6f, 0.1f, 0.1f, 1}, {0.85f, 0.85f, 0.8f, 1}, {0.1f, 0.1f, 0.1f, 1}};
    for (int row = 0; row < 2; ++row) {
        const float z = -100.0f + (row == 0 ? -25.0f : 25.0f);
        for (int k = 0; k <= 18; ++k) {
            const float x = -195.0f + 3.2f * static_cast<float>(k);
            paint(w, bay, {x, 0.04f, z});
            if (k < 18 && r.range(0, 3) == 0)
                mapBlock(w, "ParkedCar", {x + 1.6f, 0.03f, z}, {1.8f, 1.4f, 4.2f}, 0.0f, parked[r.range(0, 4)]);
        }
    }
    // Kerb stops at the park's ends.
    mapBlock(w, "CarParkKerb", {-165.0f, 0.03f, -146.0f}, {70.0f, 0.2f, 0.4f}, 0.0f, kConcrete, "wall");
}

void buildDirtField(World& w) {
    mapGround(w, "DirtField", kDirtTag, {60.0f, 0.02f, 150.0f}, 180.0f, 180.0f, 6, kDirt);
    mapRamp(w, "DirtJump", {20.0f, 0.02f, 110.0f}, 0.0f, 8.0f, 1.5f, 10.0f, {0.45f, 0.34f, 0.22f, 1});
    mapRamp(w, "DirtJumpBack", {110.0f, 0.02f, 200.0f}, 180.0f, 8.0f, 1.5f, 10.0f, {0.45f, 0.34f, 0.22f, 1});
    // Hay bales along the field's edge.
    for (int k = 0; k < 12; ++k)
        mapBlock(w, "HayBale", {-25.0f, 0.02f, 70.0f + 15.0f * static_cast<float>(k)}, {1.5f, 1.2f, 2.5f}, 0.0f,
                 {0.85f, 0.75f, 0.35f, 1});
}

void buildRampsAndObstacles(World& w) {
    mapGround(w, "TestPad", kStreetTag, {40.0f, 0.02f, -150.0f}, 200.0f, 160.0f, 6, kAsphalt);
    mapRamp(w, "RampLow", {-20.0f, 0.02f, -200.0f}, 0.0f, 8.0f, 1.0f, 10.0f, kConcrete);
    mapRamp(w, "RampMid", {20.0f, 0.02f, -200.0f}, 0.0f, 8.0f, 2.0f, 14.0f, kConcrete);
    mapRamp(w, "RampHigh", {60.0f, 0.02f, -200.0f}, 0.0f, 8.0f, 3.0f, 18.0f, kConcrete);
    // Cone slalom across the pad.
    for (int k = 0; k < 10; ++k)
        mapBlock(w, "Cone", {90.0f + (k % 2 == 0 ? -3.0f : 3.0f), 0.02f, -210.0f + 12.0f * static_cast<float>(k)},
                 {0.45f, 0.75f, 0.45f}, 0.0f, kCone, "cone");
    // Concrete barriers in a chicane and a block wall to crash into.
    for (int k = 0; k < 6; ++k)
        mapBlock(w, "Barrier", {-60.0f + 10.0f * static_cast<float>(k), 0.02f, -100.0f + (k % 2 == 0 ? 0.0f : 8.0f)},
                 {6.0f, 0.9f, 0.6f}, k % 2 == 0 ? 15.0f : -15.0f, kConcrete);
    mapBlock(w, "CrashWall", {120.0f, 0.02f, -90.0f}, {30.0f, 2.5f, 1.0f}, 0.0f, {0.7f, 0.3f, 0.25f, 1});
}

// Off the map a car is put back on the loop or the start apron, whichever is nearer.
void buildBounds(World& w) {
    std::vector<Vec3> places;
    const std::vector<Vec2> path = loopPath(dg::kLoopHalfX, dg::kLoopHalfZ, 90.0f);
    for (size_t i = 0; i < path.size(); ++i) {
        const Vec2 a = path[i], b = path[(i + 1) % path.size()];
        mapRoadLine(places, {a.x, 0.02f, a.y}, {b.x, 0.02f, b.y}, 10.0f);
    }
    mapRoadLine(places, {dg::kSpawn.x + 8.0f, 0.03f, dg::kSpawn.z - 60.0f}, {dg::kSpawn.x + 8.0f, 0.03f, dg::kSpawn.z + 60.0f},
                10.0f);
    const float edge = dg::kHalfSize + 1.0f;
    mapBounds(w, {-edge, -edge}, {edge, edge}, dg::kFloorY, std::move(places));
}

} // namespace

void buildDriveGroundScenery(World& world) {
    mapSunAndSky(world, {48.0f, 35.0f, 0.0f}, 1.1f, {1.0f, 0.96f, 0.88f, 1.0f});
    mapGround(world, "Grass", kGrassTag, {0, 0, 0}, 2 * dg::kHalfSize, 2 * dg::kHalfSize, 30, kGrass);
    buildLoop(world);
    buildApronAndCarPark(world);
    buildDirtField(world);
    buildRampsAndObstacles(world);
    mapBoundaryWalls(world, "Wall", dg::kHalfSize, 3, 1, {0.5f, 0.5f, 0.52f, 1});
    buildBounds(world);
    buildStartGantry(world);
    addWallBoards(world, dg::kHalfSize, 3.0f);
    addTrees(world, 0x7ee5, dg::kLoopHalfZ + 25.0f, dg::kHalfSize - 8.0f, 260);
    addHills(world, 0x4111, dg::kHalfSize + 80.0f, dg::kHalfSize + 260.0f, 40);
    dressSurfaces(world);
}

} // namespace game
