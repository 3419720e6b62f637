// Feedback of the drive step that needs no ground: lights, engine pitch, airborne wheel models.
#include <gtest/gtest.h>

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
    vc.accelBack = -1.0f;  // braking lights it again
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

TEST(VehicleEngineSound, PitchFromEngineSpeed) {
    struct Case {
        float rpm;
        float pitch;
    };
    // Still wheels: the engine speed decays to 0.95 of what it was, so start from rpm / 0.95.
    const Case cases[] = {{500, 1.2f}, {2500, 2.2f}, {90, 1.0f}, {20000, 10.0f}};
    for (const Case& c : cases) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.motorRPM = c.rpm / 0.95f;
        vc.efficiencyTable.assign(200, 1.0f);  // an engine speed above the table would read band 199
        stepAt(vc, 0);
        if (c.rpm > 5500) {
            EXPECT_EQ(vc.motorRPM, 5200.0f);
        }
        const float expected = c.rpm > 5500 ? (5200.0f - 500.0f) / 2000.0f + 1.2f : c.pitch;
        EXPECT_NEAR(vc.Pitch, expected, 1e-4f) << c.rpm;
    }
}

TEST(VehicleEngineSound, PitchIsExactlyOneOnlyAtOrBelow100Rpm) {
    for (float rpm : {100.0f, 100.5f}) {
        vel::World w;
        auto& vc = makeBareCar(w);
        vc.currentGear = 1;
        vc.PitchDelay = 7.0f;
        vc.motorRPM = rpm;
        vc.efficiencyTable = {1.0f};
        // Hold the engine speed: with still wheels it would decay, so undo that before the step.
        vc.motorRPM = rpm / 0.95f;
        stepAt(vc, 0);
        if (vc.motorRPM <= 100.0f) {
            EXPECT_EQ(vc.Pitch, 1.0f);
            EXPECT_EQ(vc.PitchDelay, 7.0f);  // left as it was at idle
        } else {
            EXPECT_GT(vc.Pitch, 1.0f);
            EXPECT_EQ(vc.PitchDelay, vc.Pitch);
        }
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

TEST(VehicleWheels, AirborneWheelModelsHangAtFullTravel) {
    vel::World w;
    auto& vc = makeBareCar(w);  // the physics world has not stepped: no wheel touches the ground
    stepAt(vc, 0);
    for (const auto& wc : vc.wheels) {
        EXPECT_NEAR(wc.wheel->localPosition().y, wc.startPos.y - 0.2f, 1e-5f);
        EXPECT_FALSE(wc.collider->isGrounded());
    }
    EXPECT_FALSE(vc.Particle[0]);
}

} // namespace
