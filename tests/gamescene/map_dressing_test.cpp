// The maps' dressing: made from seeds (the same props every build), drawn instanced in tiles,
// and where it stands in a car's way, solid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/content/cyber_town_map.h"
#include "game/content/drive_ground_map.h"
#include "game/content/map_common.h"
#include "game/content/map_dressing.h"
#include "game/content/maps.h"
#include "game/content/race_content.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/mesh_instances.h"

namespace {

// A shipped map as its scene builds it.
void buildDriveGroundMap(vel::World& w) { game::buildMap(w, *game::shippedMaps().find(game::kDriveGroundScene)); }
void buildCyberTownMap(vel::World& w) { game::buildMap(w, *game::shippedMaps().find(game::kCyberTownScene)); }

std::vector<float> propPoses(void (*build)(vel::World&)) {
    vel::World w;
    vel::WorldScope scope(w);
    build(w);
    w.flushCreated();
    std::vector<float> out;
    for (vel::MeshInstances* mi : w.findAll<vel::MeshInstances>(true))
        for (const vel::Mat4& m : mi->poses()) out.insert(out.end(), std::begin(m.m), std::end(m.m));
    return out;
}

} // namespace

TEST(MapDressing, EveryBuildPlacesTheSamePropsInTiles) {
    for (auto build : {&buildDriveGroundMap, &buildCyberTownMap}) {
        std::vector<float> a = propPoses(build), b = propPoses(build);
        EXPECT_GT(a.size(), 16u * 100u);
        EXPECT_EQ(a, b);
    }
    // Tiles: no set spans the whole map, so culling can skip what is out of view.
    vel::World w;
    vel::WorldScope scope(w);
    buildDriveGroundMap(w);
    w.flushCreated();
    for (vel::MeshInstances* mi : w.findAll<vel::MeshInstances>(true)) {
        if (mi->object().name() == "Hills") continue;  // past the boundary, seen whole anyway
        vel::Bounds b = mi->localBounds();
        EXPECT_LT(b.size().x, 200.0f) << mi->object().name();
        EXPECT_LT(b.size().z, 200.0f) << mi->object().name();
    }
}

TEST(MapDressing, TyreWallsStopACarAtTheCorners) {
    vel::World w;
    vel::WorldScope scope(w);
    buildDriveGroundMap(w);
    w.flushCreated();
    w.runFrame(0.02f);
    // From the middle of the north-east corner's arc outward, at bumper height.
    namespace dg = game::drive_ground;
    const vel::Vec2 c{dg::kLoopHalfX - 90.0f, dg::kLoopHalfZ - 90.0f};
    const vel::Vec3 dir = vel::Vec3{1, 0, 1}.normalized();
    auto hit = w.system<vel::PhysicsWorld>().raycast({c.x, 0.5f, c.y}, dir, 200.0f, 1u << game::map::kSceneryLayer);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name(), "TyreWallBlock");
    EXPECT_NEAR(hit->distance, 90.0f + dg::kLoopWidth * 0.5f + 14.0f - 0.4f, 1.0f);
}

// The start gantry stands over the race's start and finish line, spanning the road, with its
// solid posts beside the road and clear of every start position of the grid.
TEST(MapDressing, StartGantryStandsOverTheStartLineClearOfTheGrid) {
    vel::World w;
    vel::WorldScope scope(w);
    buildDriveGroundMap(w);
    w.flushCreated();
    w.runFrame(0.02f);
    const game::RaceCourse course = game::driveGroundRaceCourse();
    const vel::SceneObject* finish = w.find(game::race::kFinish);
    const vel::SceneObject* beam = w.find("GantryBeam");
    ASSERT_TRUE(finish && beam);
    EXPECT_NEAR(finish->position().z, course.startZ, 0.01f);
    EXPECT_NEAR(beam->position().x, finish->position().x, 0.01f);
    EXPECT_LT(std::abs(beam->position().z - course.startZ), 5.0f);

    std::vector<vel::Vec3> grid;
    for (int i = 0; i < game::race::kStartPositions; ++i) {
        const vel::SceneObject* p = w.find(std::string(game::race::kStartPosition) + std::to_string(i));
        ASSERT_NE(p, nullptr) << i;
        grid.push_back(p->position());
    }
    int posts = 0;
    for (const vel::BoxCollider* solid : w.findAll<vel::BoxCollider>()) {
        const vel::SceneObject* post = &solid->object();
        if (post->name() != "GantryPost") continue;
        ++posts;
        const vel::Vec3 at = post->position();
        EXPECT_GT(std::abs(at.x - beam->position().x), course.roadWidth * 0.5f) << "post on the road";
        for (const vel::Vec3& g : grid) EXPECT_GT(vel::Vec3::distance(at, {g.x, at.y, g.z}), 6.0f);
        // Solid where it is drawn: a ray along the road at bumper height stops at the post.
        auto hit = w.system<vel::PhysicsWorld>().raycast({at.x, 0.5f, at.z - 2.0f}, vel::Vec3::forward(), 4.0f,
                                                         1u << game::map::kSceneryLayer);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->object, post);
    }
    EXPECT_EQ(posts, 2);
}
