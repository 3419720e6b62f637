/*
 * Checks how a car's wheels are turned for show from its motion alone. The first test feeds
 * turnWheels() a time step, a forward speed and a turn rate by hand and compares the wheel angles
 * with values worked out from the car's own geometry. The second lets the world run by itself and
 * expects the wheels to be left alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/content/cars.h"
#include "game/netsync/remote_wheel_visuals.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"

using game::RemoteWheelVisuals;
using game::VehicleControl;

namespace {

struct CarWorld {
    vel::World world{vel::WorldConfig{"wheels"}};
    VehicleControl* vc = nullptr;
    RemoteWheelVisuals* wheels = nullptr;
    CarWorld() {
        vel::WorldScope scope(world);
        game::registerCarTemplates(world);
        vel::SceneObject* car = world.instantiate(game::kHatchbackTemplate, {0, 5, 0});
        world.advance(2, 1.0f / 60.0f);
        vc = car->get<VehicleControl>();
        wheels = car->get<RemoteWheelVisuals>();
    }
};

} // namespace

TEST(RemoteWheelVisuals, WheelsSpinWithTheSpeedAndTheFrontOnesSteerWithTheTurn) {
    CarWorld c;
    ASSERT_NE(c.wheels, nullptr);
    ASSERT_EQ(c.vc->wheels.size(), 4u);
    const float radius = c.vc->carWheels.setting.Radius;
    // 10 m/s forward, turning right at 20 degrees per second.
    c.wheels->turnWheels(0.02f, 10.0f, 20.0f);
    // Speed over radius is the spin in radians per second. A radius of 0.5 m would give 20 rad/s,
    // or about 22.9 degrees in 0.02 s.
    const float spin = 10.0f / radius * vel::kRad2Deg * 0.02f;
    for (auto& w : c.vc->wheels) EXPECT_NEAR(w.rotation, spin, 1e-3f);
    // Four seconds of steady input, so the steer angle has settled before it is compared.
    for (int i = 0; i < 200; ++i) c.wheels->turnWheels(0.02f, 10.0f, 20.0f);
    const float wheelbase = std::fabs(c.vc->carWheels.wheels.frontRight->localPosition().z -
                                      c.vc->carWheels.wheels.backRight->localPosition().z);
    // The angle at which a car of this wheelbase turns at that rate: a 2.5 m wheelbase would give
    // atan(2.5 * 0.349 / 10), about 5 degrees.
    const float steer = std::atan(wheelbase * 20.0f * vel::kDeg2Rad / 10.0f) * vel::kRad2Deg;
    EXPECT_NEAR(c.vc->wheels[0].rotation2, steer, 0.01f);
    EXPECT_NEAR(c.vc->wheels[1].rotation2, steer, 0.01f);
    EXPECT_EQ(c.vc->wheels[2].rotation2, 0.0f);
    EXPECT_EQ(c.vc->wheels[3].rotation2, 0.0f);
    EXPECT_NEAR(c.vc->wheels[0].wheel->localEulerAngles().y, steer, 0.05f);

    // A hard turn at walking pace stays within the steering lock; standing still straightens.
    for (int i = 0; i < 200; ++i) c.wheels->turnWheels(0.02f, 1.5f, 90.0f);
    // The same formula would ask for about 69 degrees with a 2.5 m wheelbase, so the limit decides
    // here.
    EXPECT_NEAR(c.vc->wheels[0].rotation2, c.vc->wheels[0].maxSteer, 0.01f);
    // At zero speed the formula would divide by zero; the expected angle is zero whatever the turn
    // rate.
    for (int i = 0; i < 200; ++i) c.wheels->turnWheels(0.02f, 0.0f, 90.0f);
    EXPECT_NEAR(c.vc->wheels[0].rotation2, 0.0f, 0.01f);
}

TEST(RemoteWheelVisuals, ACarThatIsNotARemoteCopyIsLeftToItsController) {
    CarWorld c;  // controller off, but outside any room: not a remote copy
    const float before = c.vc->wheels[0].rotation;
    c.vc->body->setVelocity({0, 0, 10});
    c.world.advance(10, 1.0f / 60.0f);
    // Exact equality is meant: at 10 m/s any spin applied would change the angle.
    EXPECT_EQ(c.vc->wheels[0].rotation, before);
}
