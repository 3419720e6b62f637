// The reset (G, or the RESET button) frees a car wherever it is stuck: a car wedged in a map's
// barrier goes back on the road, upright, turned along it, and drives away; a car on its roof in
// the open is lifted and turned upright where it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/content/content.h"
#include "game/content/map_bounds.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/ui/ui_system.h"

using vel::Quat;
using vel::SceneObject;
using vel::Vec3;

using game::MapBounds;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

struct Map {
    vel::World world;
    vel::WorldScope scope{world};
    SceneObject* car = nullptr;
    vel::RigidBody* body = nullptr;
    MapBounds* bounds = nullptr;

    explicit Map(int scene) {
        world.log().startCapture();
        game::registerContent(world);
        world.loadScene(scene);
        for (int i = 0; i < 120 && !car; ++i) {
            world.runFrame(kFrame);
            if (game::GameCenter* gc = game::GameCenter::Instance(world)) car = gc->playerCar();
        }
        if (car) body = car->get<vel::RigidBody>();
        auto all = world.findAll<MapBounds>();
        if (all.size() == 1) bounds = all[0];
    }
    void hold(vel::Key k, float seconds) {
        world.input().setKey(k, true);
        world.advanceSeconds(seconds, kFrame);
        world.input().setKey(k, false);
        world.runFrame(kFrame);
    }
    // How far the car gets in `seconds` with each pedal in turn, m.
    float movesUnderPedals(float seconds) {
        const Vec3 from = car->position();
        float furthest = 0;
        for (vel::Key k : {vel::Key::W, vel::Key::S}) {
            hold(k, seconds);
            furthest = std::max(furthest, Vec3::distance(car->position(), from));
        }
        return furthest;
    }
    void pressResetButton() {
        for (game::CarControlButton* b : world.findAll<game::CarControlButton>())
            if (b->control == game::CarControl::Reset) {
                world.system<vel::UiSystem>().click(b->object());
                return;
            }
        ADD_FAILURE() << "no RESET button";
    }
    float groundDistanceToNearestPlace() const {
        float best = 1e9f;
        for (const Vec3& p : bounds->safePlaces)
            best = std::min(best, std::hypot(p.x - car->position().x, p.z - car->position().z));
        return best;
    }
    float tilt() const { return Vec3::angle(car->rotation() * Vec3::up(), Vec3::up()); }
};



// On DriveGround the outer tyre line of the south-west corner (centre (-130, -230), 112 m out)
// at 218 degrees; on CyberTown the city wall on the east side (its inner face at x = 261).
Vec3 onTyreLine(float degrees, float y) {
    const float a = degrees * vel::kDeg2Rad;
    return {-130.0f + 112.0f * std::cos(a), y, -230.0f + 112.0f * std::sin(a)};
}

} // namespace

TEST(CarReset, ACarWedgedInTheMapsBarrierGoesBackOnTheRoadAndDrivesAway) {
    struct Case {
        const char* what;
        int scene;
        Vec3 at;
        Quat rotation;
        bool byButton;  // the RESET button, else the G key
    };
    const Case cases[] = {
        // Run off the loop into the tyres: its body up on them, the wheels hanging.
        {"DriveGround, on the tyre line", game::kDriveGroundScene, onTyreLine(218.0f, 1.25f), Quat::euler(5, 221, 358),
         false},
        {"DriveGround, on the tyre line, RESET", game::kDriveGroundScene, onTyreLine(218.0f, 1.25f),
         Quat::euler(5, 221, 358), true},
        // On its roof against the city wall.
        {"CyberTown, roof against the wall", game::kCyberTownScene, {259.6f, 1.4f, 0.0f}, Quat::euler(0, 10, 180),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map m(c.scene);
        ASSERT_NE(m.car, nullptr);
        ASSERT_NE(m.bounds, nullptr);
        m.body->teleport(c.at, c.rotation);
        m.world.advanceSeconds(1.5, kFrame);
        ASSERT_LT(m.movesUnderPedals(1.5f), 1.5f) << "the fixture does not hold the car";
        const Vec3 stuckAt = m.car->position();

        // Past the cool-down of any earlier reset.
        m.world.advanceSeconds(2.5, kFrame);
        if (c.byButton)
            m.pressResetButton();
        else
            m.hold(vel::Key::G, 0.1f);
        m.world.advanceSeconds(2.0, kFrame);

        EXPECT_LT(m.tilt(), 5.0f) << "upright";
        EXPECT_LT(m.groundDistanceToNearestPlace(), 1.0f) << "on the road";
        EXPECT_GT(Vec3::distance(m.car->position(), stuckAt), 5.0f) << "away from the barrier";
        EXPECT_LT(m.body->velocity().length(), 1.0f) << "at rest";
        EXPECT_FALSE(m.bounds->heldByBarrier(*m.car));
        bool logged = false;
        for (const std::string& line : m.world.log().captured()) logged = logged || line.find("was stuck at") != std::string::npos;
        EXPECT_TRUE(logged);

        const Vec3 freedAt = m.car->position();
        m.hold(vel::Key::W, 3.0f);
        EXPECT_GT(Vec3::distance(m.car->position(), freedAt), 10.0f) << "drives away";
        EXPECT_LT(m.tilt(), 10.0f);
    }
}

TEST(CarReset, ACarOnItsRoofInTheOpenIsTurnedUprightWhereItLies) {
    Map m(game::kDriveGroundScene);
    ASSERT_NE(m.car, nullptr);
    // The middle of the test pad, 40 m from the nearest safe place of the road.
    const Vec3 at{40.0f, 1.2f, -150.0f};
    m.body->teleport(at, Quat::euler(0, 30, 180));
    m.world.advanceSeconds(2.0, kFrame);
    ASSERT_GT(m.tilt(), 150.0f);
    m.hold(vel::Key::G, 0.1f);
    m.world.advanceSeconds(3.0, kFrame);
    EXPECT_LT(m.tilt(), 5.0f);
    EXPECT_LT(std::hypot(m.car->position().x - at.x, m.car->position().z - at.z), 3.0f) << "where it lay";
}

TEST(CarReset, AFreedCarFacesAlongTheRoadTheWayNearerToItsHeading) {
    Map m(game::kCyberTownScene);
    ASSERT_NE(m.car, nullptr);
    // Against the east wall, nose north-east: the ring road inside the wall runs north-south,
    // so the car is turned to face north.
    m.body->teleport({259.6f, 1.4f, 0.0f}, Quat::euler(0, 40, 180));
    m.world.advanceSeconds(1.5, kFrame);
    ASSERT_TRUE(m.bounds->rescueStuckCar(*m.car, 40.0f));
    m.world.advanceSeconds(1.0, kFrame);
    EXPECT_NEAR(vel::math::deltaAngle(m.car->eulerAngles().y, 0.0f), 0.0f, 3.0f);
    EXPECT_FALSE(m.bounds->rescueStuckCar(*m.car, 40.0f)) << "standing clear, it is left to the plain reset";
}
