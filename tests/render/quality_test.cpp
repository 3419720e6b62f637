/*
 * Covers the parts that trade looks for speed, and two helpers for drawing. AdaptiveQuality
 * watches frame times and moves the world's qualityLevel, QualitySettings turns a level into
 * concrete limits, LampGlow drives a material from a light, and MeshInstances keeps bounds and a
 * version for many copies of a mesh. Most of the adaptive tests feed frame times straight to
 * observe, so minutes of play take no real time; one goes through runFrame instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/world.h"
#include "platform/render/adaptive_quality.h"
#include "platform/render/lamp_glow.h"
#include "platform/render/light.h"
#include "platform/render/mesh_instances.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/quality_settings.h"

using namespace vel;

class AdaptiveQualityTest : public ::testing::Test {
protected:
    World world;
    WorldScope scope{world};
    AdaptiveQuality& aq = world.system<AdaptiveQuality>();

    // `seconds` of frames of `frame` seconds each.
    void run(float frame, float seconds) {
        // Time adds up in floats, so the number of frames can be off by one; the durations used
        // below stay well clear of the switching points.
        for (float t = 0; t < seconds; t += frame) aq.observe(frame);
    }
    int level() { return world.app().qualityLevel; }
};

TEST_F(AdaptiveQualityTest, SlowFramesDropALevelOnlyAfterAFewSeconds) {
    world.app().qualityLevel = 3;
    run(0.05f, 2.0f);  // 20 fps, but not yet for long
    EXPECT_EQ(level(), 3);
    run(0.05f, 1.5f);
    // After 3.5 s of slow frames the level goes from 3 straight to 1, passing over 2. The count
    // then starts again, so the next drop needs its own few seconds.
    EXPECT_EQ(level(), 1);
    run(0.05f, 3.5f);
    EXPECT_EQ(level(), 0);
    run(0.05f, 10.0f);  // nothing below the cheapest level
    EXPECT_EQ(level(), 0);
}

TEST_F(AdaptiveQualityTest, HeadroomRaisesALevelAndAFrameInBetweenKeepsIt) {
    world.app().qualityLevel = 0;
    // Raising takes more patience than dropping: five good seconds are not enough, six and a half
    // are.
    run(1.0f / 60.0f, 5.0f);
    EXPECT_EQ(level(), 0);
    run(1.0f / 60.0f, 1.5f);
    EXPECT_EQ(level(), 1);
    // About 26 ms, between the 50 ms that counts as slow and the 17 ms that counts as headroom.
    run(1.0f / 38.0f, 60.0f);  // neither slow nor with headroom
    EXPECT_EQ(level(), 1);
    // Loading hitches say nothing about the steady cost.
    for (int i = 0; i < 40; ++i) aq.observe(0.9f);
    // Those 40 frames add up to 36 s, which would have forced a drop had they been counted as
    // slow.
    EXPECT_EQ(level(), 1);
}

TEST_F(AdaptiveQualityTest, ALevelThatFailedRightAfterARaiseWaitsLongerEachTime) {
    world.app().qualityLevel = 1;
    // Level 1 leaves headroom, level 3 is slow: without the back-off this swings every 9 s.
    auto frameAt = [&] { return level() == 3 ? 0.05f : 1.0f / 60.0f; };
    int raises = 0;
    int last = level();
    for (float t = 0; t < 120.0f;) {
        float dt = frameAt();
        aq.observe(dt);
        t += dt;
        if (level() == 3 && last != 3) ++raises;
        last = level();
    }
    EXPECT_GE(raises, 1);
    // A fourth raise would have to sit out all three waits, 140 s together, which is longer than
    // the 120 s simulated.
    EXPECT_LE(raises, 3);  // 20 s, then 40 s, then 80 s of waiting
    EXPECT_EQ(level(), 1);
}

TEST_F(AdaptiveQualityTest, SwitchedOffItLeavesTheLevelAlone) {
    world.app().qualityLevel = 3;
    aq.enabled = false;
    // Twenty seconds at 20 fps, through the system's own update so that the enabled flag is put to
    // use.
    for (int i = 0; i < 400; ++i) world.runFrame(0.05f);
    EXPECT_EQ(level(), 3);
    aq.enabled = true;
    // Four seconds: long enough for one drop, too short for a second, hence level 1 and not 0.
    for (int i = 0; i < 80; ++i) world.runFrame(0.05f);
    EXPECT_EQ(level(), 1);
}

TEST(QualitySettingsTest, CheaperLevelsFilterShadowsLessAndTakeFewerLights) {
    QualitySettings fast = QualitySettings::forLevel(0), mid = QualitySettings::forLevel(1),
                    best = QualitySettings::forLevel(3);
    EXPECT_EQ(fast.shadowMapSize, 0);
    EXPECT_LT(mid.shadowTaps, best.shadowTaps);
    EXPECT_LT(fast.lightsPerDraw, mid.lightsPerDraw);
    EXPECT_LE(mid.lightsPerDraw, best.lightsPerDraw);
    EXPECT_EQ(best.msaaSamples, 4);
    EXPECT_EQ(QualitySettings::forLevel(2).shadowTaps, mid.shadowTaps);
}

TEST(LampGlowTest, TheLampGlowsWithItsLightAndDimsWhenItIsOff) {
    World world;
    WorldScope scope(world);
    SceneObject& o = world.create("BrakeLight");
    auto mat = Material::make({1, 0, 0, 1});
    o.add<MeshRenderer>(Mesh::box(), mat);
    Light& light = o.add<Light>(LightType::Point);
    LampGlow& glow = o.add<LampGlow>();
    glow.glow = {2, 0.2f, 0.2f, 1};
    glow.fullIntensity = 8;
    glow.offLevel = 0.1f;
    world.flushCreated();
    struct Case {
        bool on;
        float intensity;
        float red;
    };
    // Red is 2 times intensity / 8, with that share held between offLevel and 1. So 4 gives 1.0,
    // 20 is capped at 2.0, and both zero intensity and a disabled light give the floor, 2 x 0.1 =
    // 0.2.
    for (Case c : {Case{true, 8, 2.0f}, Case{true, 4, 1.0f}, Case{false, 8, 0.2f}, Case{true, 0, 0.2f},
                   Case{true, 20, 2.0f}}) {
        light.setEnabled(c.on);
        light.intensity = c.intensity;
        world.runFrame(0.02f);
        EXPECT_NEAR(mat->emission.r, c.red, 1e-4f) << c.on << " " << c.intensity;
    }
}

TEST(MeshInstancesTest, BoundsCoverEveryCopyAndEveryEditChangesTheVersion) {
    MeshInstances set(Mesh::box({1, 2, 1}), Material::make(Color::white()));
    // An empty set reports a zero-sized box, not an inverted or infinite one.
    EXPECT_EQ(set.localBounds().size(), Vec3{});
    uint64_t v0 = set.version();
    set.add({10, 0, 0});
    // Scaling makes the box 2 x 2 x 1 and the quarter turn swaps x and z. Around (-4, 1, 2) it
    // therefore reaches down to x = -4.5 and up to y = 2 and z = 3.
    set.add({-4, 1, 2}, Quat::euler(0, 90, 0), {2, 1, 1});
    EXPECT_NE(set.version(), v0);
    Bounds b = set.localBounds();
    EXPECT_NEAR(b.max.x, 10.5f, 1e-4f);
    EXPECT_NEAR(b.min.x, -4.5f, 1e-4f);  // turned a quarter: its 2 m wide side lies along z
    EXPECT_NEAR(b.max.z, 3.0f, 1e-4f);
    EXPECT_NEAR(b.max.y, 2.0f, 1e-4f);
    // Two sets never share a version, so a new set at an old one's address uploads afresh.
    MeshInstances other;
    EXPECT_NE(other.version(), set.version());
}
