// Set-up of the controller: wheel collider objects, wheel entries, collider tuning, gear state.
#include <gtest/gtest.h>

#include "vehicle_fixture.h"

namespace {

using game::VehicleControl;
using veltest::BareCarOptions;
using veltest::makeBareCar;

// Absolute tolerance on the distance between the two points, so the three axes share one `eps`; a
// distance of exactly `eps` fails.
bool near(vel::Vec3 a, vel::Vec3 b, float eps = 1e-4f) { return (a - b).length() < eps; }

// The car stands off the origin and turned by 30 degrees so that world and local poses differ. The
// holder has to match its model in world space, while `pos_y` and `startPos` hold its position in
// the car's space; mixing the two would pass on a car at the origin.
TEST(VehicleSetup, MakesFourColliderChildrenAtTheModelsWithTheCarsOrientation) {
    vel::World w;
    BareCarOptions o;
    o.position = {5, 2, -3};
    o.rotation = vel::Quat::euler(0, 30, 0);
    auto& vc = makeBareCar(w, o);
    vel::SceneObject& car = vc.object();
    ASSERT_EQ(vc.wheels.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string(veltest::kWheelNames[i]) + "WheelCollider";
        vel::SceneObject* holder = car.findChild(name);
        ASSERT_NE(holder, nullptr) << name;
        // `wheels` keeps the order of `kWheelNames`: the front pair at 0 and 1, the rear pair at 2
        // and 3. Other tests index wheels by this order.
        const game::WheelComponent& wc = vc.wheels[static_cast<size_t>(i)];
        EXPECT_EQ(wc.wheel->name(), veltest::kWheelNames[i]);
        EXPECT_EQ(&wc.collider->object(), holder);
        EXPECT_TRUE(near(holder->position(), wc.wheel->position()));
        EXPECT_LT(vel::Quat::angle(holder->rotation(), car.rotation()), 0.01f);
        EXPECT_FLOAT_EQ(wc.pos_y, holder->localPosition().y);
        EXPECT_TRUE(near(wc.startPos, holder->localPosition()));
        EXPECT_EQ(wc.rotation, 0.0f);
        EXPECT_EQ(wc.rotation2, 0.0f);
    }
    EXPECT_EQ(vc.body.get(), car.get<vel::RigidBody>());
}

// Drive follows the axle's flag, but the steering lock follows the axle's place alone: a car
// driven only at the front or only at the rear still steers with its front wheels.
TEST(VehicleSetup, DriveFlagsAndSteeringLocksByWheelPosition) {
    struct Case {
        bool front, back;
    };
    for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        vel::World w;
        BareCarOptions o;
        o.frontWheelDrive = c.front;
        o.backWheelDrive = c.back;
        auto& vc = makeBareCar(w, o);
        EXPECT_EQ(vc.wheels[0].drive, c.front);
        EXPECT_EQ(vc.wheels[1].drive, c.front);
        EXPECT_EQ(vc.wheels[2].drive, c.back);
        EXPECT_EQ(vc.wheels[3].drive, c.back);
        EXPECT_EQ(vc.wheels[0].maxSteer, 25.0f);
        EXPECT_EQ(vc.wheels[1].maxSteer, 25.0f);
        EXPECT_EQ(vc.wheels[2].maxSteer, 0.0f);
        EXPECT_EQ(vc.wheels[3].maxSteer, 0.0f);
    }
}

// The lock is copied at set-up: a later change of maxSteerAngle reaches the speed divisor
// (clamp(speed / lock, 1, lock)) but the wheels keep turning at most by the lock they were given.
TEST(VehicleSetup, ALaterSteeringLockChangesTheDivisorNotTheWheelsLock) {
    struct Case {
        float speed;
        float front;
    };
    // With the wheels' lock at 25: 10 / 40 is raised to 1 and gives 25, not 40; 100 / 40 = 2.5
    // gives 10; 2000 / 40 = 50 is capped at 40 and gives 25 / 40 = 0.625.
    const Case cases[] = {{10, 25.0f}, {100, 10.0f}, {2000, 0.625f}};  // divisors 1, 2.5, 40
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        // This has to come after `makeBareCar`, whose flush has already run the set-up with the
        // default lock of 25.
        vc.carSetting.maxSteerAngle = 40.0f;
        vc.currentGear = 1;
        // Both values are set because touch steering moves only 0.07 a step toward the intent;
        // from 0, one step would not reach full lock.
        vc.steer = vc.intent().steer = 1.0f;
        vc.lastSpeed = c.speed;
        veltest::stepAt(vc, c.speed);
        EXPECT_NEAR(vc.wheels[0].collider->steerAngle, c.front, 1e-4f) << c.speed;
        EXPECT_NEAR(vc.wheels[1].collider->steerAngle, c.front, 1e-4f) << c.speed;
        EXPECT_EQ(vc.wheels[2].collider->steerAngle, 0.0f);
    }
}

// Both gearboxes start at gear 0, so the number alone is ambiguous: with `NeutralGear` set it
// means neutral, without it reverse.
TEST(VehicleSetup, GearboxTypeDecidesNeutral) {
    for (bool automatic : {true, false}) {
        vel::World w;
        BareCarOptions o;
        o.automaticGear = automatic;
        auto& vc = makeBareCar(w, o);
        EXPECT_EQ(vc.currentGear, 0);
        EXPECT_EQ(vc.NeutralGear, !automatic);
    }
}

TEST(VehicleSetup, TunesEveryWheelColliderAndLeavesTheRestAsItWas) {
    vel::World w;
    // A collider that no controller has touched supplies the expected values for the fields the
    // set-up must leave alone.
    const vel::WheelCollider defaults;
    auto& vc = makeBareCar(w);
    for (const auto& wc : vc.wheels) {
        const vel::WheelCollider& c = *wc.collider;
        EXPECT_EQ(c.suspensionDistance, 0.2f);
        EXPECT_EQ(c.suspensionSpring.spring, 25000.0f);
        EXPECT_EQ(c.suspensionSpring.damper, 1500.0f);
        EXPECT_EQ(c.suspensionSpring.targetPosition, defaults.suspensionSpring.targetPosition);
        EXPECT_EQ(c.radius, 0.4f);
        EXPECT_EQ(c.mass, 1000.0f);
        EXPECT_EQ(c.forwardFriction.asymptoteValue, 5000.0f);
        EXPECT_EQ(c.forwardFriction.extremumSlip, 2.0f);
        EXPECT_EQ(c.forwardFriction.asymptoteSlip, 20.0f);
        // Holds only before the first drive step, which rewrites the stiffness as 2 divided by the
        // current slip.
        EXPECT_EQ(c.forwardFriction.stiffness, 2.0f);
        EXPECT_EQ(c.forwardFriction.extremumValue, defaults.forwardFriction.extremumValue);
        EXPECT_EQ(c.sidewaysFriction.asymptoteValue, 7500.0f);
        EXPECT_EQ(c.sidewaysFriction.asymptoteSlip, 2.0f);
        EXPECT_EQ(c.sidewaysFriction.stiffness, 2.0f);
        EXPECT_EQ(c.sidewaysFriction.extremumSlip, defaults.sidewaysFriction.extremumSlip);
        EXPECT_EQ(c.sidewaysFriction.extremumValue, defaults.sidewaysFriction.extremumValue);
    }
}

TEST(VehicleSetup, KeepsTheSteeringWheelsRestAngles) {
    vel::World w;
    BareCarOptions o;
    o.withSteeringWheel = true;
    auto& vc = makeBareCar(w, o);
    EXPECT_NEAR(vc.steerCurAngle.x, 20.0f, 1e-3f);
    EXPECT_NEAR(vc.steerCurAngle.y, 0.0f, 1e-3f);
    vc.steer = 0.5f;
    vc.intent().steer = 0.5f;
    veltest::stepAt(vc, 0);
    const vel::Vec3 e = vc.carSetting.carSteer->localEulerAngles();
    // Half steering turns the wheel by -60 degrees about z, read back as 300; the 20 degree tilt
    // about x must survive the turn.
    EXPECT_NEAR(e.z, 360.0f - 60.0f, 1e-2f);
    EXPECT_NEAR(e.x, 20.0f, 1e-2f);
}

} // namespace
