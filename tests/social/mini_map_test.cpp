// The mini-map: the follower takes the local car's position and heading only; each icon sits on
// its car inside the view and on the rim, toward the local car, outside it; nothing moves before
// the local car exists; the rim is on a layer that the game's queries and triggers never meet.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/content/social_content.h"
#include "game/social/player_mini_map_icon.h"
#include "game/social/transform_follower.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "social/social_fixture.h"
#include "support/temp_dir.h"

using game::PlayerMiniMapIcon;
using game::TransformFollower;
using vel::Quat;
using vel::SceneObject;
using vel::Vec3;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kHalf = 50.0f;  // m, half the rim's side

// A rig with its rim around the reference car at the origin and one icon per test car.
struct MiniMap {
    veltest::TempDir dir;
    std::unique_ptr<vel::World> world;
    TransformFollower* follower = nullptr;
    SceneObject* reference = nullptr;

    MiniMap() {
        vel::WorldConfig wc;
        wc.name = "minimap";
        wc.dataDir = dir.path();
        world = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world);
        SceneObject& rig = world->create("Rig");
        rig.setPosition({5, 7, 9});
        follower = &rig.add<TransformFollower>();
        SceneObject& rim = world->create("Rim", &rig);
        rim.setTag(PlayerMiniMapIcon::kRimTag);
        rim.setLayer(PlayerMiniMapIcon::kMiniMapLayer);
        rim.setLocalPosition({0, PlayerMiniMapIcon::kCastHeight, 0});
        rim.add<vel::BoxCollider>().setSize({2 * kHalf, 400, 2 * kHalf});
        reference = &world->create("LocalCar");
        world->flushCreated();
    }
    PlayerMiniMapIcon& icon(SceneObject& car) {
        vel::WorldScope scope(*world);
        SceneObject& o = world->create(car.name() + "Icon");
        o.setPosition({1000, 1000, 1000});  // somewhere no rule puts it
        PlayerMiniMapIcon& i = o.add<PlayerMiniMapIcon>();
        i.ThisPlayer = &car;
        world->flushCreated();
        return i;
    }
    SceneObject& car(const char* name, Vec3 at, float yaw = 0) {
        vel::WorldScope scope(*world);
        SceneObject& c = world->create(name);
        c.setPose(at, Quat::euler(0, yaw, 0));
        return c;
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) world->runFrame(kFrame);
    }
};

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 0.05f) << what;
    EXPECT_NEAR(a.y, b.y, 0.05f) << what;
    EXPECT_NEAR(a.z, b.z, 0.05f) << what;
}

} // namespace

TEST(MiniMapFollower, WaitsForTheCarThenTakesItsPositionAndHeadingOnly) {
    MiniMap m;
    m.frames();
    EXPECT_EQ(TransformFollower::MainPlayer(*m.world), nullptr);
    expectNear(m.follower->object().position(), {5, 7, 9}, "before the spawn");

    m.reference->setPose({30, 4, -12}, Quat::euler(20, 75, -10));  // climbing and rolling
    m.follower->takeCar(*m.reference);
    m.frames();
    EXPECT_EQ(TransformFollower::MainPlayer(*m.world), m.reference);
    expectNear(m.follower->object().position(), {30, 4, -12}, "on the car");
    const Vec3 e = m.follower->object().eulerAngles();
    EXPECT_NEAR(e.y, 75.0f, 0.01f);
    EXPECT_NEAR(std::fmod(e.x + 180.0f, 360.0f) - 180.0f, 0.0f, 0.01f);
    EXPECT_NEAR(std::fmod(e.z + 180.0f, 360.0f) - 180.0f, 0.0f, 0.01f);
}

TEST(MiniMapIcon, OnItsCarInsideTheViewOnTheRimTowardTheLocalCarOutside) {
    MiniMap m;
    const struct {
        const char* name;
        Vec3 car;
        float yaw;
        Vec3 icon;
    } cases[] = {
        {"Inside", {10, 0.5f, 20}, 30, {10, 0.5f, 20}},
        {"East", {200, 0.5f, 0}, 90, {kHalf, -100, 0}},
        {"SouthFar", {100, 0.5f, -400}, 180, {12.5f, -100, -kHalf}},
        {"OnAHill", {-200, 60, 0}, 0, {-kHalf, -100, 0}},
        {"NorthWest", {-300, 2, 300}, 270, {-kHalf, -100, kHalf}},
    };
    std::vector<PlayerMiniMapIcon*> icons;
    for (const auto& c : cases) icons.push_back(&m.icon(m.car(c.name, c.car, c.yaw)));
    PlayerMiniMapIcon& own = m.icon(*m.reference);

    // Before the local car is spawned nothing moves.
    m.frames();
    for (PlayerMiniMapIcon* i : icons) expectNear(i->object().position(), {1000, 1000, 1000}, "before the spawn");

    m.follower->takeCar(*m.reference);
    m.frames();
    for (size_t k = 0; k < icons.size(); ++k) {
        expectNear(icons[k]->object().position(), cases[k].icon, cases[k].name);
        const Vec3 e = icons[k]->object().eulerAngles();
        EXPECT_NEAR(std::fmod(e.y - cases[k].yaw + 540.0f, 360.0f), 0.0f, 0.01f) << cases[k].name;  // yaw - 180
    }
    // The local car's own icon lands on it once, then stops once the car is the reference.
    expectNear(own.object().position(), {0, 0, 0}, "own icon");
    m.reference->setPosition({3, 0, 3});
    m.frames();
    expectNear(own.object().position(), {0, 0, 0}, "own icon after it stopped");
}

TEST(MiniMapIcon, AnotherColliderOnTheMiniMapLayerLeavesTheIconWhereItWas) {
    MiniMap m;
    SceneObject& far = m.car("Far", {300, 0, 0});
    PlayerMiniMapIcon& icon = m.icon(far);
    m.follower->takeCar(*m.reference);
    m.frames();
    expectNear(icon.object().position(), {kHalf, -100, 0}, "on the rim");
    {
        vel::WorldScope scope(*m.world);
        SceneObject& block = m.world->create("Block");
        block.setLayer(PlayerMiniMapIcon::kMiniMapLayer);
        block.setPosition({150, -100, 0});
        block.add<vel::BoxCollider>().setSize({10, 10, 10});
        m.world->flushCreated();
    }
    // The cast from here meets the block first (unblocked the icon would go to z = 1.25).
    far.setPosition({320, 0, 8});
    m.frames();
    expectNear(icon.object().position(), {kHalf, -100, 0}, "blocked: unchanged");
}

TEST(MiniMapLayer, TheMapsRimMeetsNoQueryAndNoBodyOfTheGame) {
    racetest::Room room;
    racetest::Player& a = room.add("Alice", 0);
    ASSERT_TRUE(a.click(game::menu::kBtnOffline));
    ASSERT_TRUE(a.click(game::menu::kBtnDriveGround));
    ASSERT_TRUE(room.until([&] { return a.car() != nullptr; }));
    room.run(0.2);
    vel::WorldScope scope(a.world());
    // The follower took the car offline too, and the rim lies under it across the cast's height.
    EXPECT_EQ(TransformFollower::MainPlayer(a.world()), a.car());
    SceneObject* rim = a.named(game::social::kMiniMapRim);
    ASSERT_NE(rim, nullptr);
    EXPECT_NEAR(rim->position().x, a.car()->position().x, 0.5f);
    EXPECT_NEAR(rim->position().z, a.car()->position().z, 0.5f);

    vel::PhysicsWorld& physics = a.world().system<vel::PhysicsWorld>();
    // A game ray with the default mask passes through it; one for the mini-map layer meets it.
    const Vec3 car = a.car()->position();
    const Vec3 east{car.x + 500, PlayerMiniMapIcon::kCastHeight, car.z};
    EXPECT_FALSE(physics.raycast(east, {-1, 0, 0}).has_value());
    auto hit = physics.raycast(east, {-1, 0, 0}, vel::kUnlimitedDistance, 1u << PlayerMiniMapIcon::kMiniMapLayer);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->object, rim);
    for (int layer = 0; layer < 32; ++layer)
        EXPECT_FALSE(physics.layersCollide(PlayerMiniMapIcon::kMiniMapLayer, layer)) << layer;
    // A body dropped into it falls freely (3 s from rest: 44 m).
    SceneObject& crate = a.world().create("Crate");
    crate.setPosition({car.x, -50, car.z});
    crate.add<vel::RigidBody>().setMass(10);
    crate.add<vel::BoxCollider>().setSize({1, 1, 1});
    room.run(3.0);
    EXPECT_LT(crate.position().y, -90.0f);
}
