// The OpenAL path: a null device, the loopback device rendering into memory, and a failed open.
// The backend list is read once per process, so each case sets it before any audio call; ctest
// runs every case in its own process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"

namespace vel {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Root mean square over both channels together. The sum is a double so that thousands of small
// squares keep their precision, and an empty block gives 0 instead of dividing by zero.
float rmsOf(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += static_cast<double>(v) * v;
    return s.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(s.size())));
}


// A default world is headless and has no audio device, so the device tests must turn that off.
WorldConfig withDevice() {
    WorldConfig c;
    c.headless = false;
    return c;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    // The last argument overwrites a value inherited from the environment.
    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 1); }
};

TEST_F(AudioDeviceTest, LoopbackRendersWhatPlaysAndMuteSilencesIt) {
    World world(withDevice());
    WorldScope scope(world);
    AudioSystem& audio = world.system<AudioSystem>();
    if (!audio.openLoopback(44100)) GTEST_SKIP() << "no loopback device in this process";
    world.create("camera").add<AudioListener>();
    auto& engine = world.create("engine").add<AudioSource>();
    engine.clip = ClipGenerator::engineLow();
    engine.loop = true;
    engine.volume = 3;  // kept; the device gets 1
    engine.play();
    world.runFrame(kDt);
    audio.render(2048);  // OpenAL fades a voice in and gain changes over a short while
    float loud = rmsOf(audio.render(4096));
    EXPECT_GT(loud, 0.05f);

    // The heard gain drops from the clamped 1 to 0.25, so the level should fall to about a
    // quarter. The bound of half leaves room for where in the waveform each block happens to
    // begin.
    engine.volume = 0.25f;
    world.runFrame(kDt);
    audio.render(2048);
    float quiet = rmsOf(audio.render(4096));
    EXPECT_GT(quiet, 0.0f);
    EXPECT_LT(quiet, loud * 0.5f);

    engine.mute = true;
    world.runFrame(kDt);
    audio.render(2048);
    EXPECT_LT(rmsOf(audio.render(4096)), 1e-4f);
    // Mute acts on the gain and not on the play state, so the source still counts as playing.
    EXPECT_TRUE(engine.isPlaying());

    // Mute is lifted first, so the silence measured below has to come from the inactive object.
    engine.mute = false;
    engine.object().setActive(false);
    world.runFrame(kDt);
    audio.render(2048);
    EXPECT_LT(rmsOf(audio.render(4096)), 1e-4f);
}

TEST_F(AudioDeviceTest, PositionalSoundPansToItsSide) {
    World world(withDevice());
    WorldScope scope(world);
    AudioSystem& audio = world.system<AudioSystem>();
    if (!audio.openLoopback(44100)) GTEST_SKIP() << "no loopback device in this process";
    world.create("camera").add<AudioListener>();
    auto& siren = world.create("siren").add<AudioSource>();
    siren.object().setPosition({5, 0, 0});  // to the right
    siren.clip = ClipGenerator::siren(0);
    siren.loop = true;
    siren.spatialBlend = 1;
    // The siren is 5 units away, inside this distance, so rolloff takes nothing off and the
    // difference between the channels comes from panning.
    siren.minDistance = 10;
    siren.play();
    world.runFrame(kDt);
    auto frames = audio.render(8192);
    // Samples are interleaved left, right. The sums of squares are energies, so the factor of 2
    // asks for about 3 dB between the sides.
    double left = 0, right = 0;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        left += frames[i] * frames[i];
        right += frames[i + 1] * frames[i + 1];
    }
    EXPECT_GT(right, left * 2);
}

TEST_F(AudioDeviceTest, NullDeviceOpensForAWindowedWorld) {
    World world(withDevice());
    WorldScope scope(world);
    AudioSystem& audio = world.system<AudioSystem>();
    if (!audio.hasDevice()) GTEST_SKIP() << "audio was set up earlier in this process";
    auto& chime = world.create("chime").add<AudioSource>();
    chime.clip = ClipGenerator::pickupChime();
    chime.play();
    // The two checks bracket the chime's length: it still plays at 0.2 s and is over by 0.8 s.
    world.advanceSeconds(0.2);
    EXPECT_TRUE(chime.isPlaying());
    world.advanceSeconds(0.6);
    EXPECT_FALSE(chime.isPlaying());
}

TEST(AudioNoDevice, FailedOpenIsSilentAndSaidOnce) {
    setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
    World world(withDevice());
    WorldScope scope(world);
    // Capture starts before the audio system is first asked for, so that the warning of the failed
    // open is not missed.
    world.log().startCapture(LogLevel::Warn);
    AudioSystem& audio = world.system<AudioSystem>();
    if (audio.hasDevice()) GTEST_SKIP() << "audio was set up earlier in this process";
    auto& s = world.create("car").add<AudioSource>();
    s.clip = ClipGenerator::gearClick();
    s.play();
    EXPECT_TRUE(s.isPlaying());
    // Six frames of 1/60 s make 100 ms, enough to outlast the click.
    world.advance(6, kDt);
    EXPECT_FALSE(s.isPlaying());  // the click is 70 ms: the virtual state goes on without a device
    int lines = 0;
    for (const std::string& l : world.log().captured())
        if (l.find("without sound") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
}

TEST(AudioHeadless, NeverOpensADevice) {
    World world;  // headless
    AudioSystem& audio = world.system<AudioSystem>();
    EXPECT_FALSE(audio.hasDevice());
    // A frame holds two channels, so 16 frames are 32 floats. Without a device the block still has
    // its full size, filled with zeros.
    EXPECT_EQ(audio.render(16), std::vector<float>(32, 0.0f));
}

} // namespace
} // namespace vel
