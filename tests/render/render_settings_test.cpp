/*
 * Tests the scene-wide RenderSettings and the sharing rules of Material. The settings pick a sun
 * and a reflection probe from what is active in the world, unless a sun is set explicitly, and
 * they return to their defaults when a scene is unloaded. The material test shows which renderers
 * notice a change of paint.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_settings.h"

using namespace vel;

class RenderSettingsTest : public ::testing::Test {
protected:
    World world;
    WorldScope scope{world};
    RenderSettings& settings = world.system<RenderSettings>();
};

TEST_F(RenderSettingsTest, SunAndProbeFallBackToTheFirstActiveOnes) {
    EXPECT_EQ(settings.activeSun(), nullptr);
    // With no probe the strength is a neutral 1.
    EXPECT_EQ(settings.reflectionStrength(), 1.0f);
    // Created ahead of the sun to show that a point light is passed over, even when it comes
    // first.
    world.create("Lamp").add<Light>(LightType::Point);
    Light& sun = world.create("Sun").add<Light>(LightType::Directional);
    ReflectionProbe& probe = world.create("Probe").add<ReflectionProbe>();
    probe.intensity = 1.5f;
    world.flushCreated();
    EXPECT_EQ(settings.activeSun(), &sun);
    EXPECT_EQ(settings.reflectionStrength(), 1.5f);

    Light& other = world.create("Moon").add<Light>(LightType::Directional);
    settings.sun = &other;
    EXPECT_EQ(settings.activeSun(), &other);
    other.setEnabled(false);  // a chosen sun switched off gives no sun, not another one
    EXPECT_EQ(settings.activeSun(), nullptr);
    probe.object().setActive(false);
    EXPECT_EQ(settings.reflectionStrength(), 1.0f);
}

TEST_F(RenderSettingsTest, SceneUnloadRestoresTheDefaults) {
    world.registerScene(0, "A", [](World& w) {
        RenderSettings& s = w.system<RenderSettings>();
        s.sky = Material::makeSky();
        s.sky->setFloat("_Blend", 1);
        s.ambientColor = Color::black();
        s.fog = false;
    });
    // This scene sets nothing up, so whatever differs after the switch comes from unloading A.
    world.registerScene(1, "B", [](World&) {});
    world.loadScene(0);
    world.runFrame(0.016f);
    ASSERT_TRUE(settings.sky);
    EXPECT_EQ(settings.sky->getFloat("_Blend"), 1.0f);
    world.loadScene(1);
    world.runFrame(0.016f);
    EXPECT_FALSE(settings.sky);
    EXPECT_TRUE(settings.fog);
    // Compares with a freshly built object, so the test still holds if the default colour is
    // changed.
    EXPECT_EQ(settings.ambientColor, RenderSettings(world).ambientColor);
}

// Paint: a shared material changes every car that uses it; a copy changes only its own.
TEST(Material, CopiesAreIndependentAndSharedOnesAreNot) {
    World world;
    WorldScope scope(world);
    auto body = Material::make(Color::red(), "body");
    // Set before the copy is taken, so the copy carries it along.
    body->setFloat("_Gloss", 0.5f);
    MeshRenderer& a = world.create("A").add<MeshRenderer>(Mesh::box(), body);
    MeshRenderer& b = world.create("B").add<MeshRenderer>(Mesh::box(), body);
    auto mine = body->copy();
    b.setMaterial(mine);
    // Recoloured after the copy: A still points at body and turns blue, while B keeps the red it
    // was copied with.
    body->color = Color::blue();
    EXPECT_EQ(a.material()->color, Color::blue());
    EXPECT_EQ(b.material()->color, Color::red());
    EXPECT_EQ(b.material()->getFloat("_Gloss"), 0.5f);
    EXPECT_EQ(b.material()->getFloat("_Missing", 7.0f), 7.0f);
    // Reading material() earlier did not give A a private copy; it still holds the very same
    // object.
    EXPECT_EQ(a.sharedMaterial(), body);
}
