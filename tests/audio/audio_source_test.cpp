// Headless play state, volume and 3D hearing of audio sources.
#include "platform/audio/audio_source.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_system.h"
#include "platform/core/world.h"

namespace vel {
namespace {

// Twenty frames make one second, so the frame counts below convert easily: 9 frames are 0.45 s.
constexpr float kDt = 0.05f;
constexpr int kRate = 8000;

// The signal is a constant 0.5 because these tests depend on the clip's length and not on its
// sound. One second gives 8000 samples.
std::shared_ptr<AudioClip> clipOf(float seconds) {
    return AudioClip::make("test", kRate, std::vector<float>(static_cast<size_t>(seconds * kRate), 0.5f));
}

// Sets up one listener and one source with a 1 s clip, then runs a frame so that both components
// have started before a test body touches them.
class AudioSourceTest : public ::testing::Test {
protected:
    AudioSourceTest() {
        SceneObject& ears = world.create("camera");
        listener = &ears.add<AudioListener>();
        SceneObject& o = world.create("car");
        source = &o.add<AudioSource>();
        source->clip = clipOf(1.0f);
        world.runFrame(kDt);
    }
    // Must stay above the scope, which is built from it. Members are destroyed in reverse order,
    // so the scope also ends before its world does.
    World world;  // headless: no device
    WorldScope scope{world};
    // Both pointers refer to components held by the world's objects; they dangle once a test
    // destroys the object.
    AudioListener* listener;
    AudioSource* source;
};

TEST_F(AudioSourceTest, HeadlessWorldKeepsExactVirtualState) {
    AudioSystem& audio = world.system<AudioSystem>();
    EXPECT_FALSE(audio.hasDevice());
    source->pitch = 2;  // a 1 s clip lasts 0.5 s
    source->play();
    // The position moves by frame time times pitch: 9 * 0.05 * 2 = 0.9 s into the clip. Two more
    // frames would reach 1.1 s, past the end, so the source stops and its time returns to 0.
    world.advance(9, kDt);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.9f, 1e-4f);
    world.advance(2, kDt);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->time(), 0);
}

TEST_F(AudioSourceTest, LoopPauseStopAndNoClip) {
    source->loop = true;
    source->play();
    // 30 frames are 1.5 s, which wraps once round the 1 s clip and leaves the position at 0.5 s.
    world.advance(30, kDt);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.5f, 1e-3f);
    source->pause();
    world.advance(5, kDt);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(source->isPaused());
    EXPECT_NEAR(source->time(), 0.5f, 1e-3f);
    source->unPause();
    EXPECT_TRUE(source->isPlaying());
    source->stop();
    EXPECT_FALSE(source->isPlaying());

    // A missing clip and a clip without samples are treated alike: play() leaves the source
    // stopped.
    source->clip = nullptr;
    source->play();
    EXPECT_FALSE(source->isPlaying());
    source->clip = AudioClip::make("empty", kRate, {});
    source->play();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, ZeroPitchHoldsTheSound) {
    source->pitch = 0;
    source->play();
    // Two seconds pass, twice the clip's length, but at pitch 0 the position never moves and so
    // never reaches the end.
    world.advance(40, kDt);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(source->time(), 0);
}

TEST_F(AudioSourceTest, DeactivatedObjectStopsAndRestartsWhenPlayOnStart) {
    source->loop = true;
    source->playOnStart = true;
    source->play();
    world.runFrame(kDt);
    source->mute = true;  // the pause menu: mute, then deactivate
    // Deactivation stops the source at once; no frame is needed before the check.
    source->object().setActive(false);
    EXPECT_FALSE(source->isPlaying());
    source->play();  // an inactive source stays silent
    EXPECT_FALSE(source->isPlaying());
    // Reactivation starts the sound again because playOnStart is set, even though the source is
    // still muted at that moment.
    source->object().setActive(true);
    source->mute = false;
    EXPECT_TRUE(source->isPlaying());

    // The same round trip through the enabled flag, now without playOnStart, leaves the source
    // stopped.
    source->playOnStart = false;
    source->setEnabled(false);
    source->setEnabled(true);
    EXPECT_FALSE(source->isPlaying());
}

// Starting is put off until the next frame, so a clip and flags set after add() still count.
TEST_F(AudioSourceTest, PlayOnStartPlaysWhenTheSourceStarts) {
    SceneObject& o = world.create("engine");
    auto& engine = o.add<AudioSource>();
    engine.clip = clipOf(0.5f);
    engine.loop = true;
    engine.playOnStart = true;
    EXPECT_FALSE(engine.isPlaying());
    world.runFrame(kDt);
    EXPECT_TRUE(engine.isPlaying());
}

TEST_F(AudioSourceTest, VolumeIsKeptAsSetAndHeardClamped) {
    source->loop = true;
    source->play();
    struct Case {
        float volume;
        bool mute;
        float heard;
    };
    // The heard gain is limited to 0..1: 10 becomes 1, while -0.6 and NaN become 0. Mute wins over
    // any volume.
    const Case cases[] = {{0.5f, false, 0.5f}, {10, false, 1}, {-0.6f, false, 0}, {10, true, 0}, {NAN, false, 0}};
    for (const Case& c : cases) {
        source->volume = c.volume;
        source->mute = c.mute;
        world.runFrame(kDt);
        // NaN is not equal to itself, so comparing the stored volume would fail for that case.
        if (!std::isnan(c.volume)) {
            EXPECT_EQ(source->volume, c.volume);
        }
        EXPECT_FLOAT_EQ(source->heardGain(), c.heard) << c.volume;
        EXPECT_TRUE(source->isPlaying());
    }
}

TEST_F(AudioSourceTest, NoListenerHearsNothing) {
    source->loop = true;
    source->play();
    // The gain is worked out during a frame, so a change of listener shows after the next
    // runFrame.
    listener->setEnabled(false);
    world.runFrame(kDt);
    EXPECT_EQ(source->heardGain(), 0);
    listener->setEnabled(true);
    world.runFrame(kDt);
    EXPECT_EQ(source->heardGain(), 1);
}

// Each step changes which listeners exist or are enabled; the heard gain of a flat source is the
// volume of the listener that hears (0 with none), so it names that listener.
TEST_F(AudioSourceTest, OneListenerHearsUntilItGoesThenTheNextInLine) {
    AudioSystem& audio = world.system<AudioSystem>();
    source->loop = true;
    source->play();
    listener->volume = 1.0f;
    AudioListener& second = world.create("second camera").add<AudioListener>();
    second.volume = 0.25f;
    // Filled in by a later step; the lambdas capture it by reference.
    AudioListener* third = nullptr;
    struct Case {
        const char* what;
        std::function<void()> change;
        float heard;
    };
    // The steps build on each other and must keep their order. A listener that is disabled loses
    // its turn: when the first returns it waits behind the second, and it hears again only when
    // the second's object is deactivated.
    const Case cases[] = {
        {"a second listener joins", [] {}, 1.0f},
        {"the first is disabled", [&] { listener->setEnabled(false); }, 0.25f},
        {"the first is enabled again: the second keeps hearing", [&] { listener->setEnabled(true); }, 0.25f},
        {"the second's object is deactivated", [&] { second.object().setActive(false); }, 1.0f},
        {"the first is destroyed", [&] { world.destroy(listener->object()); }, 0.0f},
        {"the second's object comes back", [&] { second.object().setActive(true); }, 0.25f},
        {"a third is added at run time", [&] {
             third = &world.create("third camera").add<AudioListener>();
             third->volume = 0.5f;
         }, 0.25f},
        {"the second is destroyed", [&] { world.destroy(second.object()); }, 0.5f},
    };
    for (const Case& c : cases) {
        c.change();
        world.runFrame(kDt);
        world.runFrame(kDt);  // a destroy takes effect at the end of a frame
        EXPECT_FLOAT_EQ(source->heardGain(), c.heard) << c.what;
        AudioListener* hearing = audio.activeListener();
        EXPECT_EQ(hearing ? hearing->volume : 0.0f, c.heard) << c.what;
    }
}

TEST(AudioRolloff, CurvesByDistance) {
    AudioSource s;
    s.minDistance = 2;
    s.maxDistance = 50;
    struct Case {
        Rolloff mode;
        float distance;
        float gain;
    };
    // Logarithmic gain is minDistance / distance, 2 / 8 = 0.25, and stays at 2 / 50 = 0.04 beyond
    // maxDistance. Linear falls from 1 at 2 to 0 at 50, so 26 gives 24 / 48 = 0.5.
    const Case cases[] = {
        {Rolloff::Logarithmic, 0, 1},    {Rolloff::Logarithmic, 2, 1},  {Rolloff::Logarithmic, 8, 0.25f},
        {Rolloff::Logarithmic, 500, 0.04f}, {Rolloff::Linear, 1, 1},    {Rolloff::Linear, 26, 0.5f},
        {Rolloff::Linear, 80, 0},        {Rolloff::Custom, 0, 1},       {Rolloff::Custom, 15, 0.75f},
        {Rolloff::Custom, 35, 0.25f},     {Rolloff::Custom, 99, 0},
    };
    // Values between keys are interpolated: 15 lies halfway between 1 and 0.5 and gives 0.75. Past
    // the last key the last value holds.
    s.rolloffCurve = {{0, 1}, {10, 1}, {20, 0.5f}, {50, 0}};
    for (const Case& c : cases) {
        s.rolloff = c.mode;
        EXPECT_NEAR(s.distanceGain(c.distance), c.gain, 1e-5f) << static_cast<int>(c.mode) << " at " << c.distance;
    }
    // The last case left the mode at Custom, so this asks an empty curve, which means no loss at
    // all.
    s.rolloffCurve.clear();
    EXPECT_EQ(s.distanceGain(30), 1);
}

TEST_F(AudioSourceTest, SpatialBlendAndDoppler) {
    source->loop = true;
    source->maxDistance = 50;
    source->rolloff = Rolloff::Linear;
    // Chosen for a linear gain of one half: (50 - 25.5) / (50 - 1), with a minDistance of 1.
    source->object().setPosition({0, 0, 25.5f});
    source->play();
    world.runFrame(kDt);
    EXPECT_FLOAT_EQ(source->heardGain(), 1);  // flat sound ignores distance
    source->spatialBlend = 1;
    world.runFrame(kDt);
    EXPECT_NEAR(source->heardGain(), 0.5f, 1e-4f);
    // Halfway between the flat gain 1 and the positional gain 0.5 lies 0.75.
    source->spatialBlend = 0.5f;
    world.runFrame(kDt);
    EXPECT_NEAR(source->heardGain(), 0.75f, 1e-4f);

    // Coming closer at 30 m/s raises the pitch; going away lowers it; a teleport does nothing.
    source->spatialBlend = 1;
    source->dopplerLevel = 1;
    Vec3 p = source->object().position();
    source->object().setPosition(p - Vec3{0, 0, 30 * kDt});
    world.runFrame(kDt);
    EXPECT_NEAR(source->heardPitch(), 343.3f / (343.3f - 30), 1e-3f);
    source->object().setPosition(source->object().position() + Vec3{0, 0, 30 * kDt});
    world.runFrame(kDt);
    EXPECT_LT(source->heardPitch(), 1);
    // From 25.5 to 49 in one 0.05 s frame would be 470 m/s, faster than sound, so it is taken as a
    // jump and not as motion.
    source->object().setPosition({0, 0, 49});
    world.runFrame(kDt);
    EXPECT_FLOAT_EQ(source->heardPitch(), 1);
    source->dopplerLevel = 0;
    source->object().setPosition({0, 0, 48});
    world.runFrame(kDt);
    EXPECT_FLOAT_EQ(source->heardPitch(), 1);
}

TEST_F(AudioSourceTest, OneShotAtAPointRemovesItself) {
    AudioSystem& audio = world.system<AudioSystem>();
    Ref<AudioSource> shot = audio.playAt(clipOf(0.2f), {3, 0, 4}, 0.5f);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->isPlaying());
    EXPECT_EQ(shot->spatialBlend, 1);
    // The clip lasts four frames. After three the shot is still there; after five its object is
    // gone, and the Ref turns false instead of dangling.
    world.advance(3, kDt);
    EXPECT_TRUE(shot);
    world.advance(2, kDt);
    EXPECT_FALSE(shot);
    EXPECT_EQ(audio.playAt(nullptr, {}, 1), nullptr);
}

} // namespace
} // namespace vel
