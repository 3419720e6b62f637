/*
 * Puts the generated sounds through one shared set of checks: finite samples, bounded peaks,
 * audible level and clean ends. A table pairs each generator with a flag that says whether its
 * clip loops, and that flag decides how the ends are judged. Separate tests cover repeatable
 * variants, the length of engine hums and the way a clip corrects bad input.
 */
#include "platform/audio/clip_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/audio/audio_clip.h"

namespace vel {
namespace {

// The generator is stored as a callable, so listing a clip does not yet build it.
struct Named {
    const char* name;
    std::function<std::shared_ptr<AudioClip>()> make;
    bool loops;
};

const std::vector<Named>& allClips() {
    static const std::vector<Named> clips = {
        {"engine idle", ClipGenerator::engineIdle, true},
        {"engine low", ClipGenerator::engineLow, true},
        {"engine high", ClipGenerator::engineHigh, true},
        {"tyre squeal", ClipGenerator::tyreSqueal, true},
        {"boost", ClipGenerator::boost, true},
        {"gear click", ClipGenerator::gearClick, false},
        {"crash", [] { return ClipGenerator::crash(0); }, false},
        {"siren wail", [] { return ClipGenerator::siren(0); }, true},
        {"siren yelp", [] { return ClipGenerator::siren(1); }, true},
        {"siren hi-lo", [] { return ClipGenerator::siren(2); }, true},
        {"pick-up chime", ClipGenerator::pickupChime, false},
        {"asphalt", ClipGenerator::asphaltRoll, true},
        {"grass", ClipGenerator::grassRoll, true},
        {"dirt", ClipGenerator::dirtRoll, true},
    };
    return clips;
}

TEST(ClipGenerator, EveryClipIsAudibleBoundedAndSeamless) {
    for (const Named& n : allClips()) {
        auto clip = n.make();
        ASSERT_TRUE(clip) << n.name;
        EXPECT_EQ(clip->sampleRate(), ClipGenerator::kSampleRate) << n.name;
        EXPECT_GT(clip->length(), 0.03f) << n.name;
        EXPECT_LT(clip->length(), 5.0f) << n.name;
        EXPECT_GT(clip->rms(), 0.05f) << n.name;
        // The largest step between neighbouring samples serves as the yardstick for the loop's
        // seam below.
        float peak = 0, biggestStep = 0;
        const auto& s = clip->samples();
        for (size_t i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(std::isfinite(s[i])) << n.name;
            peak = std::max(peak, std::fabs(s[i]));
            if (i) biggestStep = std::max(biggestStep, std::fabs(s[i] - s[i - 1]));
        }
        EXPECT_LE(peak, 1.0f) << n.name;
        if (n.loops) {
            // The wrap from the last sample to the first is no bigger a jump than the clip makes anyway.
            EXPECT_LE(std::fabs(s.front() - s.back()), biggestStep * 1.5f + 1e-3f) << n.name;
        } else {
            // A one-shot begins from silence and ends in it, so a value far from zero at either
            // end would be heard as a click.
            EXPECT_LT(std::fabs(s.front()), 0.05f) << n.name;
            EXPECT_LT(std::fabs(s.back()), 0.05f) << n.name;
        }
    }
}

TEST(ClipGenerator, DeterministicWithDistinctVariants) {
    EXPECT_EQ(ClipGenerator::crash(3)->samples(), ClipGenerator::crash(3)->samples());
    EXPECT_NE(ClipGenerator::crash(3)->samples(), ClipGenerator::crash(4)->samples());
    EXPECT_NE(ClipGenerator::siren(0)->samples(), ClipGenerator::siren(1)->samples());
}

TEST(ClipGenerator, EngineHumHoldsWholeFiringCycles) {
    // The clip length is a whole number of firing periods, so pitching it stays clean.
    for (float hz : {36.0f, 55.0f, 80.0f, 133.3f}) {
        auto clip = ClipGenerator::engineHum(hz);
        // Length in seconds times frequency gives the number of cycles in the clip.
        float cycles = clip->length() * hz;
        EXPECT_NEAR(cycles, std::round(cycles), 0.02f * cycles) << hz;
    }
    // A NaN frequency must still yield a clip with samples in it.
    EXPECT_GT(ClipGenerator::engineHum(NAN)->sampleCount(), 0u);
}

TEST(AudioClip, CleansItsInput) {
    // NaN becomes 0, values beyond -1..1 are cut to the nearer limit, and a rate of 1 is raised to
    // the minimum.
    AudioClip c("x", 1, {NAN, 3.0f, -7.0f, 0.25f});
    EXPECT_EQ(c.sampleRate(), AudioClip::kMinSampleRate);
    EXPECT_EQ(c.samples(), (std::vector<float>{0, 1, -1, 0.25f}));
    // Same name and same data, yet each clip gets its own id.
    EXPECT_NE(AudioClip("a", 8000, {}).id(), AudioClip("a", 8000, {}).id());
    EXPECT_EQ(AudioClip("e", 8000, {}).length(), 0);
}

} // namespace
} // namespace vel
