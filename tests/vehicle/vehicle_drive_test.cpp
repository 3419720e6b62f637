// The drive step without a stepping physics world: gears, throttle, engine speed, torques,
// steering, boost and contacts, with the body's speed set by hand before each step.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/physics/collision.h"
#include "vehicle_fixture.h"

namespace {

using game::VehicleControl;
using veltest::BareCarOptions;
using veltest::makeBareCar;
using veltest::ProbeVehicle;
using veltest::stepAt;

void setSceneTime(vel::World& w, double t) { w.time().time = w.time().sceneLoadTime + t; }

struct GearState {
    int gear;
    bool neutral;
    bool operator==(const GearState&) const = default;
};

TEST(VehicleGears, ManualGearTable) {
    struct Case {
        GearState from;
        bool up;
        GearState to;
    };
    const Case cases[] = {
        {{0, false}, true, {0, true}},   // reverse -> neutral
        {{0, false}, false, {0, false}}, // reverse: down refused
        {{0, true}, true, {1, false}},   // neutral -> 1
        {{0, true}, false, {0, false}},  // neutral -> reverse
        {{1, false}, true, {2, false}},
        {{1, false}, false, {0, true}},  // 1 -> neutral
        {{3, false}, true, {4, false}},
        {{3, false}, false, {2, false}},
        {{5, false}, true, {5, false}},  // last gear: up refused
        {{5, false}, false, {4, false}},
    };
    for (const Case& c : cases) {
        vel::World w;
        BareCarOptions o;
        o.automaticGear = false;
        auto& vc = makeBareCar(w, o);
        setSceneTime(w, 10.0);
        vc.currentGear = c.from.gear;
        vc.NeutralGear = c.from.neutral;
        c.up ? vc.ShiftUp() : vc.ShiftDown();
        const GearState got{vc.currentGear, vc.NeutralGear};
        EXPECT_EQ(got, c.to) << "from " << c.from.gear << "/" << c.from.neutral << (c.up ? " up" : " down");
        const bool refused = c.to == c.from;
        EXPECT_FLOAT_EQ(vc.shiftDelay, refused ? 0.0f : (c.up ? 11.0f : 10.1f));
        EXPECT_FLOAT_EQ(vc.shiftTime, refused ? 0.0f : (c.up ? 1.5f : 2.0f));
    }
}

TEST(VehicleGears, ChangesWaitOneSecondAfterUpAndATenthAfterDown) {
    vel::World w;
    auto& vc = makeBareCar(w);  // automatic, gear 0
    setSceneTime(w, 5.0);
    vc.ShiftUp();
    EXPECT_EQ(vc.currentGear, 1);
    setSceneTime(w, 5.99);
    vc.ShiftUp();
    vc.ShiftDown();
    EXPECT_EQ(vc.currentGear, 1);
    EXPECT_FLOAT_EQ(vc.shiftDelay, 6.0f);
    setSceneTime(w, 6.0);
    vc.ShiftDown();
    EXPECT_EQ(vc.currentGear, 0);
    setSceneTime(w, 6.2);
    vc.ShiftUp();
    EXPECT_EQ(vc.currentGear, 1);
    EXPECT_FALSE(vc.NeutralGear);  // the automatic gearbox never engages neutral
}

TEST(VehicleGears, PageKeysDriveOnlyAnActiveManualGearbox) {
    struct Case {
        bool automatic;
        bool active;
        bool moves;
    };
    for (Case c : {Case{false, true, true}, Case{true, true, false}, Case{false, false, false}}) {
        vel::World w;
        BareCarOptions o;
        o.automaticGear = c.automatic;
        o.active = c.active;
        auto& vc = makeBareCar(w, o);
        const GearState start{vc.currentGear, vc.NeutralGear};
        // Neutral: page down gives reverse, then page up from reverse gives neutral again.
        w.input().setKey(vel::Key::PageDown, true);
        w.input().beginFrame(0.016f);
        vc.onFrame();
        if (c.moves) EXPECT_EQ((GearState{vc.currentGear, vc.NeutralGear}), (GearState{0, false}));
        else EXPECT_EQ((GearState{vc.currentGear, vc.NeutralGear}), start);
        w.input().setKey(vel::Key::PageDown, false);
        w.input().setKey(vel::Key::PageUp, true);
        w.input().beginFrame(0.016f);
        setSceneTime(w, 1.0);
        vc.onFrame();
        if (c.moves) EXPECT_EQ((GearState{vc.currentGear, vc.NeutralGear}), (GearState{0, true}));
        else EXPECT_EQ((GearState{vc.currentGear, vc.NeutralGear}), start);
    }
}

TEST(VehicleGears, AutomaticGearboxRules) {
    struct Case {
        int gear;
        float accelFwd, accelBack;
        float speed;
        float rpm;
        int expected;
    };
    const Case cases[] = {
        {1, 0, -1, 3, 0, 0},      // into reverse near rest
        {1, 0, -1, 6, 0, 1},      // too fast for reverse
        {0, 1, 0, 3, 0, 1},       // out of reverse near rest
        {1, 1, 0, 20, 3000, 2},   // above shiftUpRPM
        {1, 1, 0, 8, 3000, 1},    // too slow to shift up
        {3, 0, 0, 40, 1000, 2},   // below shiftDownRPM
        {1, 0, 0, 40, 1000, 1},   // never below gear 1 by engine speed
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = c.gear;
        vc.motorRPM = c.rpm;
        vc.intent().accelForward = c.accelFwd;
        vc.intent().accelBack = c.accelBack;
        vc.lastSpeed = c.speed;
        stepAt(vc, c.speed);
        EXPECT_EQ(vc.currentGear, c.expected) << "gear " << c.gear << " speed " << c.speed << " rpm " << c.rpm;
    }
}

TEST(VehicleThrottle, ReverseGearInvertsTheBackPedalUntilSpeed100) {
    vel::World w;
    auto& vc = makeBareCar(w);  // automatic, starts in gear 0
    vc.intent().accelBack = -1.0f;
    stepAt(vc, 0);
    EXPECT_TRUE(vc.Backward);
    EXPECT_EQ(vc.accel, 1.0f);
    // Drive torque with the negative reverse ratio: 120 x -10 x 0.6 (band 0).
    EXPECT_FLOAT_EQ(vc.wheels[0].collider->motorTorque, -720.0f);
    EXPECT_FLOAT_EQ(vc.wheels[2].collider->motorTorque, -720.0f);
    vc.lastSpeed = 99;
    stepAt(vc, 99);
    EXPECT_EQ(vc.accel, 1.0f);
    vc.lastSpeed = 101;
    stepAt(vc, 101);
    EXPECT_EQ(vc.accel, -1.0f);
}

TEST(VehicleThrottle, ForwardGearClearsBackward) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.currentGear = 1;
    vc.intent().accelForward = 1.0f;
    stepAt(vc, 0);
    EXPECT_FALSE(vc.Backward);
    EXPECT_EQ(vc.accel, 1.0f);
}

TEST(VehicleEngine, EngineSpeedCapAndEfficiencyBand) {
    // With still wheels the engine speed decays to 0.95 of its last value.
    struct Case {
        float before;
        float after;
        float efficiency;
    };
    const Case cases[] = {
        {6000.0f, 5200.0f, 0.1f},          // 5700 is over 5500: set to 5200 (band 20)
        {5400.0f / 0.95f, 5400.0f, 0.05f}, // band 21, the last
        {0.0f, 0.0f, 0.6f},                // band 0
        {2000.0f / 0.95f, 2000.0f, 1.0f},  // the peak band 8
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.intent().accelForward = 1.0f;
        vc.motorRPM = c.before;
        stepAt(vc, 0);
        EXPECT_NEAR(vc.motorRPM, c.after, 0.05f);
        EXPECT_NEAR(vc.wheels[0].collider->motorTorque, 120.0f * 9.0f * c.efficiency, 1e-3f) << c.before;
    }
}

// In neutral, and under the hand brake in first or reverse, the engine speed follows the throttle
// (idle rpm x accel per driven wheel) instead of the still wheels.
TEST(VehicleEngine, NeutralAndHandBrakeRevTheEngineFromTheThrottle) {
    struct Case {
        const char* what;
        bool automatic;
        int gear;
        bool handBrake;
        float accelFwd;
        bool frontDrive;
        float rpm;  // after one step from 0
    };
    const Case cases[] = {
        // Neutral sits at gear 0: |500 x -10| x 0.05. At rest the reverse inversion flips the sign,
        // which the absolute value drops.
        {"neutral, full throttle", false, 0, false, 1.0f, true, 250.0f},
        {"neutral, half throttle", false, 0, false, 0.5f, true, 125.0f},
        {"neutral, two driven wheels", false, 0, false, 1.0f, false, 250.0f},
        {"hand brake in first", true, 1, true, 1.0f, true, 225.0f},  // |500 x 9| x 0.05
        {"hand brake in first, no throttle", true, 1, true, 0.0f, true, 0.0f},
        {"hand brake in second: the wheels count", true, 2, true, 1.0f, true, 0.0f},
        {"first gear, no hand brake: the wheels count", true, 1, false, 1.0f, true, 0.0f},
    };
    for (const Case& c : cases) {
        vel::World w;
        BareCarOptions o;
        o.automaticGear = c.automatic;
        o.frontWheelDrive = c.frontDrive;
        auto& vc = makeBareCar(w, o);
        vc.currentGear = c.gear;
        vc.intent().handBrake = c.handBrake;
        vc.intent().accelForward = c.accelFwd;
        vc.shiftDelay = 1e6f;  // holds the gear under test
        stepAt(vc, 0);
        EXPECT_NEAR(vc.motorRPM, c.rpm, 1e-3f) << c.what;
    }
}

TEST(VehicleEngine, DriveTorqueBuildsUpAndStopsAtTheSpeedLimits) {
    struct Case {
        int gear;
        float accelFwd, accelBack;
        float speed;
        bool driving;
    };
    const Case cases[] = {
        {1, 1, 0, 219, true},
        {1, 1, 0, 220, false},   // LimitForwardSpeed
        {0, 0, -1, 59, true},
        {0, 0, -1, 60, false},   // LimitBackwardSpeed
    };
    for (const Case& c : cases) {
        vel::World w;
        BareCarOptions o;
        o.backWheelDrive = false;
        auto& vc = makeBareCar(w, o);
        vc.currentGear = c.gear;
        vc.intent().accelForward = c.accelFwd;
        vc.intent().accelBack = c.accelBack;
        vc.lastSpeed = c.speed;
        vc.Backward = true;
        vc.wheels[0].collider->motorTorque = 100.0f;
        stepAt(vc, c.speed);
        const vel::WheelCollider& driven = *vc.wheels[0].collider;
        if (c.driving) {
            EXPECT_NE(driven.motorTorque, 0.0f) << c.speed;
            EXPECT_NE(driven.brakeTorque, 2000.0f);
        } else {
            EXPECT_EQ(driven.motorTorque, 0.0f) << c.speed;
            EXPECT_EQ(driven.brakeTorque, 2000.0f);
        }
        EXPECT_EQ(vc.wheels[2].collider->motorTorque, 0.0f);  // a rear wheel of a front-driven car
    }
}

TEST(VehicleBrakes, IdleHandBrakeAndPedalBrakeTorques) {
    struct Case {
        float accelFwd, accelBack;
        bool brake;
        float front, rear;
    };
    const Case cases[] = {
        {0, 0, false, 1000, 1000},   // coasting: every wheel held by the idle brake
        {1, 0, false, 0, 0},
        {0, -1, false, 8000, 8000},  // negative throttle in a forward gear brakes every wheel
        {0, 0, true, -1, 8000},      // hand brake: rear wheels only; fronts keep what they had
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.intent().accelForward = c.accelFwd;
        vc.intent().accelBack = c.accelBack;
        vc.intent().handBrake = c.brake;
        vc.wheels[0].collider->brakeTorque = -1;
        vc.lastSpeed = 30;
        stepAt(vc, 30);
        EXPECT_EQ(vc.wheels[0].collider->brakeTorque, c.front);
        EXPECT_EQ(vc.wheels[3].collider->brakeTorque, c.rear);
    }
}

TEST(VehicleBrakes, GripDivisorStaysPositiveOnTheFirstHandBrakeStep) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.intent().handBrake = true;  // a front wheel neither brakes nor rolls: slip stays 0 for wheel 0
    stepAt(vc, 0);
    for (const auto& wc : vc.wheels) {
        EXPECT_TRUE(std::isfinite(wc.collider->forwardFriction.stiffness));
        EXPECT_TRUE(std::isfinite(wc.collider->sidewaysFriction.stiffness));
    }
    EXPECT_FLOAT_EQ(vc.wheels[0].collider->forwardFriction.stiffness, 2.0f / 0.0002f);
    // The rear wheels braked from rest: slip 0 -> 0.02, then the next rear wheel 0.0396.
    EXPECT_NEAR(vc.wheels[3].collider->sidewaysFriction.stiffness, 2.0f / 0.0396f, 1e-2f);
}

TEST(VehicleBrakes, SuddenDecelerationLoosensGrip) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.currentGear = 1;
    stepAt(vc, 40);
    vc.slip = 0.5f;
    stepAt(vc, 25);
    // 40 / 15 before the four rolling wheels blend it toward 1.5 by 0.02 each.
    const float expected = 1.5f + (40.0f / 15.0f - 1.5f) * std::pow(0.98f, 4.0f);
    EXPECT_NEAR(vc.slip, expected, 1e-4f);
}

// Rolling wheels blend the grip divisor toward a target by 0.02 each, four times a step: above
// speed 100 the target grows with the steering, so fast cornering loosens the tyres.
TEST(VehicleBrakes, RollingGripTargetBySpeedAndSteering) {
    struct Case {
        float speed;
        float steer;
        float target;
    };
    const Case cases[] = {
        {150, 0.0f, 1.0f}, {150, 0.5f, 1.5f}, {150, 1.0f, 2.0f}, {150, -0.8f, 1.8f},
        {100.5f, 1.0f, 2.0f}, {100, 1.0f, 1.5f}, {50, 1.0f, 1.5f}, {0, 0.0f, 0.01f},
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.steer = vc.intent().steer = c.steer;
        vc.slip = 3.0f;
        vc.lastSpeed = c.speed;
        stepAt(vc, c.speed);
        EXPECT_NEAR(vc.slip, c.target + (3.0f - c.target) * std::pow(0.98f, 4.0f), 1e-4f)
            << "speed " << c.speed << " steer " << c.steer;
    }
}

TEST(VehicleSteering, FrontAnglesBySpeedAndTheHandBrakeBlend) {
    struct Case {
        float speed;
        bool brake;
        float front;
    };
    const Case cases[] = {{10, false, 25.0f}, {100, false, 6.25f}, {1000, false, 1.0f}, {40, true, 0.5f}};
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.steer = 1.0f;
        vc.intent().steer = 1.0f;
        vc.intent().handBrake = c.brake;
        vc.lastSpeed = c.speed;
        stepAt(vc, c.speed);
        EXPECT_NEAR(vc.wheels[0].collider->steerAngle, c.front, 1e-4f) << c.speed;
        EXPECT_NEAR(vc.wheels[1].collider->steerAngle, c.front, 1e-4f);
        EXPECT_EQ(vc.wheels[2].collider->steerAngle, 0.0f);
        EXPECT_EQ(vc.wheels[3].collider->steerAngle, 0.0f);
    }
}

TEST(VehicleSteering, TouchSteeringStepsTowardTheButton) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.intent().steer = 1.0f;
    stepAt(vc, 0);
    EXPECT_FLOAT_EQ(vc.steer, 0.07f);
    vc.releaseControl();
    vc.intent().handBrake = true;
    vc.intent().boost = true;
    stepAt(vc, 0);
    EXPECT_EQ(vc.steer, 0.0f);
    EXPECT_FALSE(vc.brake);
    EXPECT_FALSE(vc.shift);
}

TEST(VehicleInput, SimpleModeReadsAxesJumpAndShift) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.controlMode = game::ControlMode::simple;
    vc.currentGear = 1;
    w.input().setKey(vel::Key::Up, true);
    w.input().setKey(vel::Key::Space, true);
    w.input().setKey(vel::Key::RightShift, true);
    w.input().beginFrame(1.0f);  // long enough for the smoothed axis to reach 1
    stepAt(vc, 0);
    EXPECT_EQ(vc.accel, 1.0f);
    EXPECT_TRUE(vc.brake);
    EXPECT_TRUE(vc.shift);
    // A car with no driven axle takes no input at all.
    vc.carWheels.wheels.frontWheelDrive = false;
    vc.carWheels.wheels.backWheelDrive = false;
    stepAt(vc, 0);
    EXPECT_EQ(vc.accel, 0.0f);
    EXPECT_FALSE(vc.brake);
}

TEST(VehicleBoost, ArmsDrainsAndRearmsAbove20) {
    // The boost runs once per wheel, so one step holds four arm-or-fire decisions.
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.currentGear = 1;
    vc.intent().boost = true;
    EXPECT_FALSE(vc.shiftMotor);
    stepAt(vc, 50);  // wheel 0 arms it (full charge), wheels 1..3 fire: 3 x 10 x 0.02
    EXPECT_TRUE(vc.shiftMotor);
    EXPECT_NEAR(vc.powerShift, 99.4f, 1e-4f);
    EXPECT_EQ(vc.curTorque, vc.carSetting.shiftPower);
    stepAt(vc, 50);
    EXPECT_NEAR(vc.powerShift, 98.6f, 1e-4f);

    vc.steer = 0.5f;  // steering too hard: no boost, the charge recovers by 4 x 5 x 0.02
    vc.intent().steer = 0.5f;
    stepAt(vc, 50);
    EXPECT_NEAR(vc.powerShift, 99.0f, 1e-4f);
    EXPECT_EQ(vc.curTorque, vc.carSetting.carPower);

    vc.steer = 0.0f;
    vc.intent().steer = 0.0f;
    for (int i = 0; i < 200 && vc.powerShift > 0.0f; ++i) stepAt(vc, 50);
    EXPECT_EQ(vc.powerShift, 0.0f);
    stepAt(vc, 50);  // empty at the start of a firing run: disarms
    EXPECT_FALSE(vc.shiftMotor);
    EXPECT_EQ(vc.curTorque, vc.carSetting.carPower);
    int steps = 0;
    while (!vc.shiftMotor && steps < 500) {
        EXPECT_LE(vc.powerShift, 20.0f);
        stepAt(vc, 50);
        ++steps;
    }
    EXPECT_TRUE(vc.shiftMotor);
    EXPECT_GE(steps, 49);  // 0.4 per step from 0.3 to above 20
    EXPECT_NEAR(vc.powerShift, 20.0f, 0.5f);
}

TEST(VehicleContacts, TouchingAnotherCarLoosensItsGripAndDampsOwnBody) {
    vel::World w;
    auto& a = makeBareCar(w);
    BareCarOptions o;
    o.position = {10, 1, 0};
    auto& b = makeBareCar(w, o);
    vel::SceneObject& wall = w.create("Wall");

    a.body->setAngularVelocity({1, 2, 3});
    a.body->setVelocity({4, 6, 8});
    vel::Collision hit;
    hit.object = b.wheels[0].wheel.get();  // any part of the other car: its root carries the controller
    hit.relativeVelocity = {3, 4, 0};
    a.raiseContactBegin(hit);
    EXPECT_FLOAT_EQ(b.slip2, 5.0f);
    const vel::Vec3 av = a.body->angularVelocity();
    EXPECT_NEAR(av.x, -0.5f, 1e-5f);
    EXPECT_NEAR(av.y, 1.0f, 1e-5f);
    EXPECT_NEAR(av.z, -1.5f, 1e-5f);
    const vel::Vec3 v = a.body->velocity();
    EXPECT_NEAR(v.x, 4.0f, 1e-5f);
    EXPECT_NEAR(v.y, 3.0f, 1e-5f);
    EXPECT_NEAR(v.z, 8.0f, 1e-5f);

    hit.relativeVelocity = {30, 0, 0};
    a.raiseContactBegin(hit);
    EXPECT_FLOAT_EQ(b.slip2, 10.0f);

    b.slip2 = 0.0f;
    a.raiseContactStay(hit);
    EXPECT_FLOAT_EQ(b.slip2, 5.0f);
    stepAt(b, 0);
    EXPECT_FLOAT_EQ(b.slip2, 4.9f);

    // Anything that is not a car changes nothing.
    hit.object = &wall;
    a.body->setVelocity({4, 6, 8});
    a.raiseContactBegin(hit);
    a.raiseContactStay(hit);
    EXPECT_NEAR(a.body->velocity().y, 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(b.slip2, 4.9f);
}

} // namespace
