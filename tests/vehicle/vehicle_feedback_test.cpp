// Feedback of the drive step that needs no ground: lights, engine sound, airborne wheels.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/audio/audio_source.h"
#include "platform/render/light.h"
#include "vehicle_fixture.h"

namespace {

using veltest::makeBareCar;
using veltest::stepAt;

vel::Light& addLight(vel::SceneObject& car, const char* name) {
    vel::SceneObject& o = car.world().create(name, &car);
    vel::Light& l = o.add<vel::Light>();
    l.intensity = 0.0f;
    return l;
}

TEST(VehicleLights, BrakeLightFadesOutIn16StepsOnceMoving) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vel::Light& l = addLight(vc.object(), "Brake");
    vc.carLights.brakeLights.push_back(&l);
    w.flushCreated();
    vc.currentGear = 1;
    for (int i = 0; i < 16; ++i) stepAt(vc, 0);  // at rest: on, rising 0.5 a step to 8
    EXPECT_EQ(l.intensity, 8.0f);
    EXPECT_TRUE(l.enabled());
    for (int i = 0; i < 15; ++i) stepAt(vc, 20);
    EXPECT_FLOAT_EQ(l.intensity, 0.5f);
    EXPECT_TRUE(l.enabled());
    stepAt(vc, 20);
    EXPECT_EQ(l.intensity, 0.0f);
    EXPECT_FALSE(l.enabled());
    vc.intent().accelBack = -1.0f;  // braking lights it again
    stepAt(vc, 20);
    EXPECT_EQ(l.intensity, 0.5f);
    EXPECT_TRUE(l.enabled());
}

TEST(VehicleLights, ReverseLightsInGearZeroAboveSpeed2) {
    struct Case {
        bool automatic;
        int gear;
        float speed;
        bool lit;
    };
    // The manual car sits in neutral at gear 0: reverse lights light there too.
    const Case cases[] = {{false, 0, 3, true}, {true, 0, 3, true}, {true, 0, 2, false}, {true, 1, 3, false}};
    for (const Case& c : cases) {
        vel::World w;
        veltest::BareCarOptions o;
        o.automaticGear = c.automatic;
        auto& vc = makeBareCar(w, o);
        vel::Light& l = addLight(vc.object(), "Reverse");
        vc.carLights.reverseLights.push_back(&l);
        w.flushCreated();
        vc.currentGear = c.gear;
        vc.lastSpeed = c.speed;
        stepAt(vc, c.speed);
        EXPECT_EQ(l.enabled(), c.lit) << c.gear << " " << c.speed;
        EXPECT_EQ(l.intensity, c.lit ? 0.5f : 0.0f);
    }
}

// Still wheels: the engine speed decays to 0.95 of what it was, so each case starts from
// rpm / 0.95 to have `rpm` when the sound is set.
void stepWithEngineAt(veltest::ProbeVehicle& vc, float rpm) {
    vc.motorRPM = rpm / 0.95f;
    stepAt(vc, 0);
    ASSERT_NEAR(vc.motorRPM, std::min(rpm, 5200.0f), 0.05f);
}

TEST(VehicleEngineSound, PitchFromEngineSpeed) {
    struct Case {
        float rpm;
        float shiftUpRPM;
        float pitch;
    };
    const Case cases[] = {
        {500, 2500, 1.2f},   // idle
        {2500, 2500, 2.2f},  // the shift-up speed
        {90, 2500, 1.0f},    // at or below 100 rpm the formula falls under 1
        {110, 2500, 1.005f},
        {6000, 2500, 3.55f}, // over 5500 the engine speed is set to 5200
        {4000, 600, 10.0f},  // the ceiling
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.carSetting.shiftUpRPM = c.shiftUpRPM;
        vc.PitchDelay = 7.0f;
        stepWithEngineAt(vc, c.rpm);
        EXPECT_NEAR(vc.Pitch, c.pitch, 1e-4f) << c.rpm;
        // At rest (Pitch 1) the pitch memory is left alone; otherwise it follows.
        EXPECT_NEAR(vc.PitchDelay, c.pitch == 1.0f ? 7.0f : c.pitch, 1e-4f) << c.rpm;
    }
}

// The three engine layers: idle, low (coasting and gear changes) and high (pulling), each blended
// toward its target from 0.4, their pitch 0.7 before the step.
TEST(VehicleEngineSound, LayerVolumesAndPitchByEngineState) {
    struct Case {
        const char* what;
        float rpm;
        float accel;
        float pitchBefore;  // PitchDelay
        float shiftTime;
        float idle, low, high;
        float pitch;        // of low and high; 0.7 = left alone
    };
    const Case cases[] = {
        {"engine at rest", 50, 0, 0, 0, 0.46f, 0.41f, 0.36f, 0.7f},
        {"pulling on the throttle", 1500, 1, 1.7f, 0, 0.37f, 0.32f, 0.46f, 1.7f},
        {"revving up off the throttle", 1500, 0, 1.0f, 0, 0.37f, 0.32f, 0.46f, 1.7f},
        {"coasting down", 1500, 0, 2.0f, 0, 0.37f, 0.41f, 0.32f, 1.7f},
        {"changing gear", 1500, 1, 1.0f, 1.5f, 0.37f, 0.41f, 0.32f, 1.7f},
        {"the gear change's last step", 1500, 1, 1.0f, 0.1f, 0.37f, 0.32f, 0.46f, 1.7f},
        {"high revs: the idle target goes below 0", 4000, 1, 1.0f, 0, 0.245f, 0.32f, 0.46f, 2.95f},
    };
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vel::SceneObject& engine = w.create("Engine", &vc.object());
        vel::AudioSource* layers[3] = {&engine.add<vel::AudioSource>(), &engine.add<vel::AudioSource>(),
                                       &engine.add<vel::AudioSource>()};
        vc.carSounds.IdleEngine = layers[0];
        vc.carSounds.LowEngine = layers[1];
        vc.carSounds.HighEngine = layers[2];
        for (vel::AudioSource* a : layers) {
            a->volume = 0.4f;
            a->pitch = 0.7f;
        }
        vc.currentGear = 1;
        vc.intent().accelForward = c.accel;
        vc.PitchDelay = c.pitchBefore;
        vc.shiftTime = c.shiftTime;
        stepWithEngineAt(vc, c.rpm);
        EXPECT_NEAR(layers[0]->volume, c.idle, 1e-4f) << c.what;
        EXPECT_NEAR(layers[1]->volume, c.low, 1e-4f) << c.what;
        EXPECT_NEAR(layers[2]->volume, c.high, 1e-4f) << c.what;
        EXPECT_EQ(layers[0]->pitch, 0.7f) << c.what;  // the idle loop keeps its pitch
        EXPECT_NEAR(layers[1]->pitch, c.pitch, 1e-4f) << c.what;
        EXPECT_NEAR(layers[2]->pitch, c.pitch, 1e-4f) << c.what;
    }
}

TEST(VehicleGearSound, ShiftTimeRunsDownByATenthPerStep) {
    vel::World w;
    auto& vc = makeBareCar(w);
    vc.ShiftUp();
    EXPECT_EQ(vc.shiftTime, 1.5f);
    for (int i = 0; i < 14; ++i) stepAt(vc, 0);
    EXPECT_GT(vc.shiftTime, 0.0f);
    stepAt(vc, 0);
    EXPECT_EQ(vc.shiftTime, 0.0f);
}

TEST(VehicleWheels, AirborneWheelsHangAtFullTravelAndPushTheCarDown) {
    // The physics world steps here: the same car falls once with its controller and once without.
    auto fall = [](bool controlled) {
        vel::World w;
        veltest::registerDust(w);
        veltest::BareCarOptions o;
        o.particleTemplate = veltest::kDustTemplate;
        o.position = {0, 50, 0};
        auto& vc = makeBareCar(w, o);
        vc.setEnabled(controlled);
        w.runFrame(vel::Time::kFixedStep);
        if (controlled) {
            for (const auto& wc : vc.wheels) {
                EXPECT_NEAR(wc.wheel->localPosition().y, wc.startPos.y - 0.2f, 1e-5f);
                EXPECT_FALSE(wc.collider->isGrounded());
            }
            // Wheel particle objects are made on a wheel's first ground contact, not before.
            for (const auto& p : vc.Particle) EXPECT_FALSE(p);
            EXPECT_EQ(vc.object().findChild("WheelParticle"), nullptr);
        }
        return vc.body->velocity().y;
    };
    const float free = fall(false);
    const float pushed = fall(true);
    // 5000 N down per airborne wheel on the 1200 kg body, over one 0.02 s step.
    EXPECT_NEAR(pushed - free, -4 * 5000.0f / 1200.0f * vel::Time::kFixedStep, 1e-3f);
}

} // namespace
