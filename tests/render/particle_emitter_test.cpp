/*
 * Steps a ParticleEmitter by hand with simulate and emit and inspects the particles left alive.
 * Covered are the emission rate, lifetime, the limit set by the quality level, gravity, fading and
 * automatic start. The fixture's emitter has already been started by flushCreated, so a test that
 * wants only its own particles stops it first.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/render/particle_emitter.h"

using namespace vel;

class ParticleEmitterTest : public ::testing::Test {
protected:
    World world;
    WorldScope scope{world};
    // Members are initialised in declaration order, so this must stay below world and scope, which
    // it relies on.
    ParticleEmitter& emitter = [this]() -> ParticleEmitter& {
        ParticleEmitter& e = world.create("Dust").add<ParticleEmitter>();
        world.flushCreated();
        return e;
    }();
};

TEST_F(ParticleEmitterTest, EmitsAtItsRateAndParticlesDieAtTheirLifetime) {
    emitter.emissionRate = 20;
    emitter.startLifetime = 0.5f;
    emitter.maxParticles = 1000;
    for (int i = 0; i < 15; ++i) emitter.simulate(1.0f / 60);  // a quarter second
    // 20 per second for 15/60 s makes 5; the tolerance of one covers rounding in the fraction
    // carried between steps.
    EXPECT_NEAR(static_cast<int>(emitter.particles().size()), 5, 1);
    for (int i = 0; i < 60; ++i) emitter.simulate(1.0f / 60);
    // Steady state: rate x lifetime alive.
    EXPECT_NEAR(static_cast<int>(emitter.particles().size()), 10, 1);
    for (const Particle& p : emitter.particles()) EXPECT_LT(p.age, 0.5f);

    emitter.stop();
    // At 0.3 s those younger than 0.2 s when emission stopped are still alive. The next step
    // brings the total to 0.6 s, past the 0.5 s lifetime of even the newest.
    emitter.simulate(0.3f);
    EXPECT_FALSE(emitter.particles().empty());  // living ones finish their lives
    emitter.simulate(0.3f);
    EXPECT_TRUE(emitter.particles().empty());
}

TEST_F(ParticleEmitterTest, ALongFrameDoesNotBurstAndZeroRateEmitsNothing) {
    emitter.emissionRate = 0;
    emitter.simulate(1);
    EXPECT_TRUE(emitter.particles().empty());
    emitter.emissionRate = 50;
    // 50 per second for 0.02 s makes one particle. Had the earlier second at rate zero been saved
    // up and paid out at the new rate, there would be about 51.
    emitter.simulate(0.02f);
    emitter.simulate(-1);  // a bad time step changes nothing
    EXPECT_EQ(emitter.particles().size(), 1u);
}

TEST_F(ParticleEmitterTest, QualityLevelScalesTheParticleLimit) {
    struct Case {
        int level;
        int expected;
    };
    // Of 200 particles, level 0 allows a quarter, levels 1 and 2 half, and level 3 all; a level
    // above 3 counts as 3. Asking for 1000 makes the limit decide the count.
    for (Case c : {Case{0, 50}, Case{1, 100}, Case{2, 100}, Case{3, 200}, Case{7, 200}}) {
        world.app().qualityLevel = c.level;
        emitter.clear();
        emitter.maxParticles = 200;
        emitter.emit(1000);
        EXPECT_EQ(static_cast<int>(emitter.particles().size()), c.expected) << "level " << c.level;
    }
}

TEST_F(ParticleEmitterTest, ParticlesMoveUnderGravityAndFade) {
    emitter.stop();
    emitter.startSpeed = 0;
    emitter.gravity = 1;
    emitter.startLifetime = 2;
    emitter.startColor = {1, 0.5f, 0, 0.8f};
    emitter.fadeOut = 1;
    emitter.emit(1);
    emitter.simulate(1);
    ASSERT_EQ(emitter.particles().size(), 1u);
    const Particle& p = emitter.particles()[0];
    EXPECT_NEAR(p.velocity.y, -9.81f, 1e-3f);
    // Velocity is updated before position, so a single one-second step falls the full 9.81 and not
    // 4.9.
    EXPECT_LT(p.position.y, -9.0f);
    EXPECT_NEAR(p.color.a, 0.4f, 1e-4f);  // half its life: half the alpha gone
    EXPECT_EQ(p.color.g, 0.5f);
}

TEST_F(ParticleEmitterTest, StartsEmittingOnCreateUnlessTold) {
    EXPECT_TRUE(emitter.isEmitting());
    ParticleEmitter& quiet = world.create("Quiet").add<ParticleEmitter>();
    // Read when the object is flushed, so it must be set between add and flushCreated.
    quiet.playOnStart = false;
    world.flushCreated();
    EXPECT_FALSE(quiet.isEmitting());
    quiet.play();
    EXPECT_TRUE(quiet.isEmitting());
}
