// Every car template driven on the test track with real physics and injected input: the
// on-screen controls' fields (touch mode) or the keyboard (simple mode).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "game/entry/player_prefs.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/particle_emitter.h"

namespace {

using game::VehicleControl;

// Eight physics steps per frame keeps the tests quick; the drive step runs every 0.02 s anyway.
constexpr float kFrame = 8 * vel::Time::kFixedStep;

// A car as its upgrades start it, or with every upgrade bought up to the car's ceilings.
struct CarCase {
    std::string_view name;
    bool fullyUpgraded = false;
    friend void PrintTo(const CarCase& c, std::ostream* os) { *os << c.name << (c.fullyUpgraded ? " fully upgraded" : ""); }
};

class Driving : public ::testing::TestWithParam<CarCase> {
protected:
    void SetUp() override {
        game::registerCarTemplates(world);
        game::buildTestTrackGround(world);
        place(game::test_track::kStart, {});
    }

    void place(vel::Vec3 at, vel::Quat facing) {
        if (car) {
            world.destroy(*car);
            world.runFrame(vel::Time::kFixedStep);  // gone before the next copy takes its place
        }
        if (GetParam().fullyUpgraded) storeCeilings();
        car = world.instantiate(GetParam().name, at, facing);
        ASSERT_NE(car, nullptr);
        vc = car->get<VehicleControl>();
        body = car->get<vel::RigidBody>();
        ASSERT_NE(vc, nullptr);
        ASSERT_FALSE(vc->enabled());  // templates come switched off
        vc->takeControl();
        vc->setEnabled(true);
        settle();
    }

    // The car's painter applies these when the car starts.
    void storeCeilings() {
        vel::SceneObject* probe = world.instantiate(GetParam().name, {0, -500, 0});
        auto* p = probe->get<game::VehicleColorPainter>();
        const std::string id = game::keys::carId(p->vehicleID);
        world.prefs().setFloat("CarPower" + id, p->maxCarPower);
        world.prefs().setFloat("ShiftPower" + id, p->maxShiftPower);
        world.prefs().setFloat("MaxSpeed" + id, p->maxMaxSpeed);
        world.prefs().setFloat("BrakePower" + id, p->maxBrakePower);
        world.destroy(*probe);
    }

    void settle() {
        release();
        run(1.5f);
    }

    void release() {
        vc->intent().accelForward = vc->intent().accelBack = vc->intent().steer = 0.0f;
        vc->intent().handBrake = vc->intent().boost = false;
    }

    void run(float seconds) { world.advance(static_cast<int>(std::ceil(seconds / kFrame)), kFrame); }

    // Runs frames of `frame` seconds until `done` holds or `limit` seconds pass; returns the
    // seconds taken (or -1).
    template <class F>
    float until(F&& done, float limit, float frame = kFrame) {
        float t = 0.0f;
        while (t < limit) {
            world.runFrame(frame);
            t += frame;
            if (done()) return t;
        }
        return -1.0f;
    }

    // Past the end of the straight the car falls, and `speed` measures the fall.
    bool offTheStraight() const { return car->position().z > game::test_track::kStraightLength; }

    float uprightness() const { return vel::Vec3::dot(car->up(), vel::Vec3::up()); }
    float forwardSpeed() const { return vel::Vec3::dot(body->velocity(), car->forward()) * VehicleControl::kSpeedFactor; }
    int groundedWheels() const {
        int n = 0;
        for (const auto& w : vc->wheels) n += w.collider->isGrounded() ? 1 : 0;
        return n;
    }

    std::string label() const { return std::string(GetParam().name) + (GetParam().fullyUpgraded ? " (full)" : ""); }

    vel::World world;
    vel::SceneObject* car = nullptr;
    VehicleControl* vc = nullptr;
    vel::RigidBody* body = nullptr;
};

std::string name(const ::testing::TestParamInfo<CarCase>& info) {
    return std::string(info.param.name) + (info.param.fullyUpgraded ? "FullyUpgraded" : "");
}

INSTANTIATE_TEST_SUITE_P(Cars, Driving,
                         ::testing::Values(CarCase{game::kHatchbackTemplate}, CarCase{game::kSportsCarTemplate},
                                           CarCase{game::kPoliceCarTemplate}, CarCase{game::kHatchbackTemplate, true},
                                           CarCase{game::kSportsCarTemplate, true},
                                           CarCase{game::kPoliceCarTemplate, true}),
                         name);

TEST_P(Driving, SettlesUprightOnFourWheelsWithOneParticleObjectEach) {
    EXPECT_GT(uprightness(), 0.99f);
    EXPECT_EQ(groundedWheels(), 4);
    EXPECT_LT(vc->speed, 1.0f);
    auto count = [&] {
        int n = 0;
        for (auto* ch : car->children()) n += ch->name() == "WheelParticle" ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(), 4);
    run(1.0f);
    EXPECT_EQ(count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vc->Particle[static_cast<size_t>(i)]->parent(), car);
}

// A braking car's rear wheels throw their particles; a wheel whose particle object went gets a
// new one on its next contact, and it is the new one's emitter that follows the tyre.
TEST_P(Driving, BrakingRearWheelsEmitAlsoFromAParticleObjectMadeAgain) {
    const size_t rear = 2;
    auto brakeFrom40 = [&] {
        vc->intent().handBrake = false;
        vc->intent().accelForward = 1.0f;
        ASSERT_GT(until([&] { return vc->speed >= 40.0f; }, 20.0f), 0.0f);
        vc->intent().accelForward = 0.0f;
        vc->intent().handBrake = true;
        run(0.2f);
    };
    auto emitter = [&] { return vc->Particle[rear] ? vc->Particle[rear]->getInChildren<vel::ParticleEmitter>(true) : nullptr; };
    brakeFrom40();
    ASSERT_NE(emitter(), nullptr);
    EXPECT_TRUE(emitter()->isEmitting());
    vel::SceneObject* first = vc->Particle[rear].get();
    world.destroy(*first);
    run(0.4f);  // gone at the end of the first frame, made again in the next
    ASSERT_TRUE(vc->Particle[rear]) << "made again on the next contact";
    vel::ParticleEmitter* again = emitter();
    ASSERT_NE(again, nullptr);
    vc->intent().handBrake = false;
    vc->intent().accelForward = 1.0f;
    run(0.5f);
    EXPECT_FALSE(again->isEmitting()) << "stopped while driving on";
    brakeFrom40();
    EXPECT_TRUE(again->isEmitting());
}

TEST_P(Driving, FullThrottleReaches100ClimbsGearsAndTopsOutAtTheLimit) {
    vc->intent().accelForward = 1.0f;
    int highestGear = 0;
    const float t100 = until(
        [&] {
            highestGear = std::max(highestGear, vc->currentGear);
            return vc->speed >= 100.0f;
        },
        30.0f);
    ASSERT_GT(t100, 0.0f) << "speed " << vc->speed;
    EXPECT_GE(highestGear, 2);
    const float limit = vc->carSetting.LimitForwardSpeed;
    const float tLimit = until(
        [&] {
            highestGear = std::max(highestGear, vc->currentGear);
            return vc->speed >= limit * 0.99f || offTheStraight();
        },
        60.0f);
    ASSERT_GT(tLimit, 0.0f) << "speed " << vc->speed;
    ASSERT_FALSE(offTheStraight()) << "ran off the straight at speed " << vc->speed;
    const float distance = car->position().z;
    // At the limit the drive torque stops: the speed holds there instead of climbing on.
    float top = 0.0f;
    float low = limit;
    until(
        [&] {
            top = std::max(top, vc->speed);
            low = std::min(low, vc->speed);
            return false;
        },
        3.0f);
    ASSERT_FALSE(offTheStraight());
    EXPECT_GE(highestGear, 4);
    EXPECT_LT(top, limit * 1.03f);
    EXPECT_GT(low, limit * 0.97f);
    EXPECT_GT(uprightness(), 0.95f);
    EXPECT_EQ(groundedWheels(), 4);
    std::printf("[figures] %s: 0-100 in %.2f s, limit %.0f after %.1f s and %.0f m, held at %.1f-%.1f, highest gear %d\n",
                label().c_str(), t100, limit, t100 + tLimit, distance, low, top, highestGear);
}

TEST_P(Driving, FullBrakeFrom100Stops) {
    vc->intent().accelForward = 1.0f;
    ASSERT_GT(until([&] { return vc->speed >= 100.0f; }, 30.0f), 0.0f);
    const vel::Vec3 from = car->position();
    const vel::Vec3 heading = car->forward();
    vc->intent().accelForward = 0.0f;
    vc->intent().accelBack = -1.0f;
    // The same pedal held after the stop engages reverse and backs the car away within a few
    // steps, so the stop is looked for at every physics step.
    const float t = until([&] { return vc->speed < 1.0f; }, 15.0f, vel::Time::kFixedStep);
    ASSERT_GT(t, 0.0f) << "speed " << vc->speed << ", gear " << vc->currentGear;
    const float distance = (car->position() - from).length();
    EXPECT_LT(distance, 120.0f);
    EXPECT_GT(vel::Vec3::dot(car->forward(), heading), 0.99f);  // straight, not spun round
    EXPECT_GT(uprightness(), 0.95f);
    std::printf("[figures] %s: 100-0 in %.2f s over %.1f m\n", label().c_str(), t, distance);
}

TEST_P(Driving, FullSteerAt40TurnsWithoutRolling) {
    vc->intent().accelForward = 1.0f;
    ASSERT_GT(until([&] { return vc->speed >= 40.0f; }, 20.0f), 0.0f);
    vc->intent().accelForward = 0.3f;
    vc->intent().steer = 1.0f;
    const vel::Vec3 heading = car->forward();
    run(0.8f);
    // A right steer turns clockwise seen from above.
    EXPECT_GT(vel::Vec3::cross(heading, car->forward()).y, 0.0f);
    float worst = 1.0f;
    until(
        [&] {
            worst = std::min(worst, uprightness());
            return false;
        },
        3.0f);
    const float turned = vel::Vec3::angle(heading, car->forward());
    EXPECT_GT(turned, 45.0f);
    EXPECT_GT(worst, 0.9f);
    EXPECT_EQ(groundedWheels(), 4);
}

TEST_P(Driving, HandBrakeAt80WithFullSteerSlides) {
    vc->intent().accelForward = 1.0f;
    ASSERT_GT(until([&] { return vc->speed >= 80.0f; }, 20.0f), 0.0f);
    vc->intent().accelForward = 0.0f;
    vc->intent().handBrake = true;
    vc->intent().steer = 1.0f;
    float worstSlip = 0.0f;
    float worstUp = 1.0f;
    until(
        [&] {
            for (int i = 2; i < 4; ++i) {
                vel::WheelHit hit;
                if (vc->wheels[static_cast<size_t>(i)].collider->groundHit(hit))
                    worstSlip = std::max(worstSlip, std::fabs(hit.sidewaysSlip));
            }
            worstUp = std::min(worstUp, uprightness());
            return false;
        },
        2.0f);
    EXPECT_GT(worstSlip, 0.4f);
    EXPECT_GT(worstUp, 0.8f);
}

TEST_P(Driving, ReverseIsCappedAtTheBackwardLimit) {
    vc->intent().accelBack = -1.0f;
    float top = 0.0f;
    until(
        [&] {
            top = std::max(top, vc->speed);
            return false;
        },
        20.0f);
    const float limit = vc->carSetting.LimitBackwardSpeed;
    EXPECT_EQ(vc->currentGear, 0);
    // Fully upgraded, the reverse gear's engine speed ends the climb before half the top speed.
    if (!GetParam().fullyUpgraded) {
        EXPECT_LT(forwardSpeed(), -limit * 0.8f);
    }
    // The drive torque stops at the limit; the car coasts a little past it before the brake holds it.
    EXPECT_LT(vc->speed, limit * 1.1f);
    EXPECT_LT(top, limit * 1.4f);
    std::printf("[figures] %s: reverse top %.1f, held at %.1f (limit %.0f)\n", label().c_str(), top,
                vc->speed, limit);
}

TEST_P(Driving, BoostBeatsTheSameRunWithoutIt) {
    auto runFor = [&](bool boost) {
        place(game::test_track::kStart, {});
        vc->intent().accelForward = 1.0f;
        vc->intent().boost = boost;
        run(4.0f);
        return vc->speed;
    };
    const float plain = runFor(false);
    const float boosted = runFor(true);
    EXPECT_GT(boosted, plain + 5.0f);
    EXPECT_LT(vc->powerShift, 100.0f);
}

// The boost is a felt push, not a rocket: it adds at most about half of gravity's acceleration to
// a car under full throttle, and a car holding it on the flat stays below 1.3 x its forward limit.
TEST_P(Driving, BoostAddsAFeltPushAndStaysNearTheForwardLimit) {
    constexpr float kG = 9.81f;
    // From a rolling start at full throttle, one second with the boost against one without.
    auto gainOverOneSecond = [&](bool boost) {
        place(game::test_track::kStart, {});
        vc->intent().accelForward = 1.0f;
        run(2.0f);
        const float from = forwardSpeed();
        vc->intent().boost = boost;
        run(1.0f);
        return (forwardSpeed() - from) / VehicleControl::kSpeedFactor;  // m/s gained in 1 s
    };
    const float plain = gainOverOneSecond(false);
    const float boosted = gainOverOneSecond(true);
    const float extra = boosted - plain;  // m/s^2
    EXPECT_GT(extra, 0.15f * kG) << "a boost the driver can feel";
    EXPECT_LT(extra, 0.55f * kG);
    // The push itself: nitroPower once per wheel, four times each step, on the car's mass. The
    // boost also raises the engine's power (shiftPower) where the driven wheels can pass it, so
    // the car may gain a little more than the push.
    const float push = 4.0f * vc->carSetting.nitroPower / body->mass();
    EXPECT_LE(push, 0.5f * kG);

    // Boost held from rest at full throttle until well past the limit (or the straight's end).
    place(game::test_track::kStart, {});
    vc->intent().accelForward = 1.0f;
    vc->intent().boost = true;
    const float limit = vc->carSetting.LimitForwardSpeed;
    float top = 0.0f;
    float t = 0.0f;
    float atLimit = -1.0f;
    while (t < 60.0f && !offTheStraight()) {
        world.runFrame(kFrame);
        t += kFrame;
        top = std::max(top, vc->speed);
        if (atLimit < 0.0f && vc->speed >= limit) atLimit = t;
        if (atLimit >= 0.0f && t > atLimit + 10.0f) break;
    }
    EXPECT_GT(atLimit, 0.0f) << "top " << top;
    EXPECT_LT(top, 1.3f * limit);
    EXPECT_GT(uprightness(), 0.95f);
    std::printf("[figures] %s: boost push %.2f m/s^2 (%.2f g), adds %.2f m/s^2 (%.2f g) at full throttle; held from "
                "rest: limit %.0f after %.1f s, top %.1f (%.2f x limit)\n",
                label().c_str(), push, push / kG, extra, extra / kG, limit, atLimit, top, top / limit);
}

TEST_P(Driving, RampJumpLandsUpright) {
    namespace tt = game::test_track;
    place(tt::kRampFoot + vel::Vec3{0.0f, 0.9f, -70.0f}, {});
    vc->intent().accelForward = 1.0f;
    bool airborne = false;
    const float rampTop = tt::kRampFoot.z + tt::kRampLength;
    until(
        [&] {
            if (car->position().z > rampTop && groundedWheels() == 0) airborne = true;
            return airborne;
        },
        15.0f);
    ASSERT_TRUE(airborne) << "z " << car->position().z << " speed " << vc->speed;
    vc->intent().accelForward = 0.0f;
    vc->intent().accelBack = -1.0f;
    run(5.0f);
    EXPECT_GT(uprightness(), 0.9f);
    EXPECT_EQ(groundedWheels(), 4);
}

TEST_P(Driving, WheelModelsSpinWithTheColliders) {
    vc->intent().accelForward = 1.0f;
    run(2.0f);
    const game::WheelComponent& w = vc->wheels[0];
    const float before = w.rotation;
    world.runFrame(vel::Time::kFixedStep);
    const float rpm = w.collider->rpm();
    // One step at 600 rpm turns a wheel by 72 degrees; the angle wraps at 360.
    const float expected = std::fmod(before + vel::Time::kFixedStep * rpm * 6.0f, 360.0f);
    EXPECT_NEAR(w.rotation, expected, 0.5f + std::fabs(rpm) * 0.02f) << rpm;
    EXPECT_GE(w.rotation, 0.0f);
    EXPECT_LE(w.rotation, 360.0f);
}

// Simple mode: the keyboard axes and keys drive the car as the engine's input bindings give them.
TEST(DrivingSimple, KeyboardDrivesTheHatchback) {
    vel::World world;
    game::registerCarTemplates(world);
    game::buildTestTrackGround(world);
    vel::SceneObject* car = world.instantiate(game::kHatchbackTemplate, game::test_track::kStart);
    ASSERT_NE(car, nullptr);
    auto* vc = car->get<VehicleControl>();
    vc->controlMode = game::ControlMode::simple;
    vc->takeControl();
    vc->setEnabled(true);
    world.advance(10, kFrame);
    world.input().setKey(vel::Key::W, true);
    float t = 0.0f;
    while (vc->speed < 100.0f && t < 30.0f) {
        world.runFrame(kFrame);
        t += kFrame;
    }
    EXPECT_GE(vc->speed, 100.0f);
    world.input().setKey(vel::Key::W, false);
    world.input().setKey(vel::Key::Space, true);
    world.runFrame(kFrame);
    EXPECT_TRUE(vc->brake);
}

} // namespace

namespace {

// The throttle pedal held back brakes: a wheel the brake has locked gets no drive torque, or the
// engine would spin it up against the brake (light wheels with strong brakes never stopped).
TEST(DrivingBrake, ALockedWheelGetsNoDriveTorqueWhileBraking) {
    vel::World world;
    game::registerCarTemplates(world);
    game::buildTestTrackGround(world);
    vel::SceneObject* car = world.instantiate(game::kHatchbackTemplate, game::test_track::kStart);
    ASSERT_NE(car, nullptr);
    auto* vc = car->get<VehicleControl>();
    for (auto& w : vc->wheels) w.collider->mass = 40.0f;
    vc->carSetting.brakePower = 30000.0f;
    vc->takeControl();
    vc->setEnabled(true);
    world.advance(10, kFrame);
    vc->intent().accelForward = 1.0f;
    for (float t = 0; t < 30.0f && vc->speed < 100.0f; t += kFrame) world.runFrame(kFrame);
    ASSERT_GE(vc->speed, 100.0f);
    vc->intent().accelForward = 0.0f;
    vc->intent().accelBack = -1.0f;
    float worstDrive = 0.0f;
    float t = 0.0f;
    for (; t < 8.0f && vc->speed >= 1.0f; t += vel::Time::kFixedStep) {
        world.runFrame(vel::Time::kFixedStep);
        for (const auto& w : vc->wheels) worstDrive = std::max(worstDrive, w.collider->motorTorque);
    }
    EXPECT_LT(vc->speed, 1.0f) << "after " << t << " s";
    EXPECT_EQ(worstDrive, 0.0f);
}

} // namespace
