// Every map keeps its cars: a car that falls below the floor or leaves the bounds is put back on
// the road, upright and at rest, with the chase camera on it; a car launched at the edge does not
// get over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/content/content.h"
#include "game/content/map_bounds.h"
#include "game/content/map_common.h"
#include "game/content/test_track.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/camera.h"

using game::MapBounds;
using vel::Quat;
using vel::SceneObject;
using vel::Vec3;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// A loaded map with its car ready to be thrown about. A constructor cannot use the ASSERT macros,
// so whatever was not found stays null and each test checks the pointers before it uses them.
struct Map {
    vel::World world;
    vel::WorldScope scope{world};
    SceneObject* car = nullptr;
    vel::RigidBody* body = nullptr;
    MapBounds* bounds = nullptr;

    explicit Map(int scene) {
        // Capture starts before the scene loads, so no message of the map is missed.
        world.log().startCapture();
        game::registerContent(world);
        world.loadScene(scene);
        world.runFrame(kFrame);
        // A map's car arrives one second after the map starts; the test track has one at once.
        for (int i = 0; i < 120 && !car; ++i) {
            world.runFrame(kFrame);
            if (game::GameCenter* gc = game::GameCenter::Instance(world)) car = gc->playerCar();
            // The test track's car is looked up by name when no game center supplies one. The loop
            // gives up after 120 frames, or 4 s.
            if (!car) car = world.find(game::kTestTrackCar);
        }
        if (car) body = car->get<vel::RigidBody>();
        auto all = world.findAll<MapBounds>();
        // Exactly one is expected. With none or several the pointer stays null and the tests fail
        // on it.
        if (all.size() == 1) bounds = all[0];
        world.advance(20, kFrame);
    }
    // The spin is added to every throw, so a car that comes to rest has lost its turning as well
    // as its speed.
    void throwTo(Vec3 at, Quat rotation, Vec3 velocity) {
        body->teleport(at, rotation);
        body->setVelocity(velocity);
        body->setAngularVelocity({3, 1, 2});
    }
    bool logged(const std::string& what) {
        for (const std::string& line : world.log().captured())
            if (line.find(what) != std::string::npos) return true;
        return false;
    }
    // Measured on the ground plane only, since a car just put back is still a little above the
    // road. With no safe places the result is the huge start value.
    float distanceToNearestPlace() const {
        float best = 1e9f;
        for (const Vec3& p : bounds->safePlaces) {
            const float dx = p.x - car->position().x, dz = p.z - car->position().z;
            best = std::min(best, std::sqrt(dx * dx + dz * dz));
        }
        return best;
    }
};

const int kScenes[] = {game::kDriveGroundScene, game::kCyberTownScene, game::kTestTrackScene};

} // namespace

TEST(MapBounds, ACarOffTheMapIsPutBackOnTheRoadUprightAndAtRestWithTheCameraOnIt) {
    enum class Off { BelowTheFloor, PastTheEdge, FarAway };
    for (int scene : kScenes) {
        for (Off off : {Off::BelowTheFloor, Off::PastTheEdge, Off::FarAway}) {
            SCOPED_TRACE("scene " + std::to_string(scene) + " case " + std::to_string(static_cast<int>(off)));
            Map m(scene);
            ASSERT_NE(m.car, nullptr);
            ASSERT_NE(m.bounds, nullptr);
            ASSERT_FALSE(m.bounds->safePlaces.empty());
            const Vec3 start = m.car->position();
            // One case for each way out: 5 m under the floor at the car's own spot, 30 m past the
            // east edge but above the ground, and far off on every axis at once.
            const Vec3 at = off == Off::BelowTheFloor ? Vec3{start.x, m.bounds->floorY - 5.0f, start.z}
                            : off == Off::PastTheEdge ? Vec3{m.bounds->boundsMax.x + 30.0f, 4.0f, start.z}
                                                      : Vec3{1e5f, -3e4f, -1e5f};
            m.throwTo(at, Quat::euler(70, 40, 120), {30, -40, 5});
            // Three frames, a tenth of a second, are all the map gets to notice the car and bring
            // it back.
            m.world.advance(3, kFrame);
            const Vec3 p = m.car->position();
            EXPECT_FALSE(m.bounds->isOutside(p)) << p.x << " " << p.y << " " << p.z;
            EXPECT_LT(m.distanceToNearestPlace(), 0.5f) << "on a safe place of the road";
            // Comparing the two up directions ignores the heading, so the car may face any way
            // along the road.
            EXPECT_LT(Vec3::angle(m.car->rotation() * Vec3::up(), Vec3::up()), 1.0f) << "upright";
            const Vec3 v = m.body->velocity();
            EXPECT_LT(std::hypot(v.x, v.z), 0.5f) << "at rest, dropping the last bit onto its wheels";
            EXPECT_TRUE(m.logged("left the map"));
            m.world.advance(30, kFrame);
            // A second later the fall is over, so vertical speed counts too. The wider limits here
            // and for the tilt leave room for the car settling on its wheels.
            EXPECT_LT(m.body->velocity().length(), 1.0f) << "stays at rest on its wheels";
            EXPECT_LT(Vec3::angle(m.car->rotation() * Vec3::up(), Vec3::up()), 5.0f);
            vel::Camera* eye = vel::Camera::main(m.world);
            ASSERT_NE(eye, nullptr);
            // After the farthest throw a camera that had stayed behind would be many kilometres
            // away.
            EXPECT_LT(Vec3::distance(eye->object().position(), m.car->position()), 15.0f) << "the chase camera follows";
        }
    }
}

TEST(MapBounds, NoJumpClearsTheEdge) {
    for (int scene : kScenes) {
        SCOPED_TRACE(scene);
        Map m(scene);
        ASSERT_NE(m.car, nullptr);
        ASSERT_NE(m.bounds, nullptr);
        // Launched at the east edge from 40 m inside it, fast and steeply up: a boosted car off
        // a ramp.
        const float wall = m.bounds->boundsMax.x - 1.0f;
        // At 70 m/s the 40 m take about 0.57 s. Climbing at 30 m/s from 3 m, the car would by then
        // be some 18 m up under ordinary gravity, so a low barrier would not stop it.
        m.throwTo({wall - 40.0f, 3.0f, m.car->position().z}, Quat::euler(0, 90, 0), {70, 30, 0});
        float furthest = -1e9f;
        for (int i = 0; i < 120; ++i) {
            m.world.runFrame(kFrame);
            // The furthest point is kept for all 4 s, because a car that crossed the edge and came
            // back would look fine at the end.
            furthest = std::max(furthest, m.car->position().x);
        }
        EXPECT_LT(furthest, wall) << "the car got past the edge";
        // The edge itself has to hold the car; being put back after leaving would not do.
        EXPECT_FALSE(m.logged("left the map"));
    }
}
