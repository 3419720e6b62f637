// The game's sounds, synthesised by our own code: engine loops that pitch cleanly, tyre
// squeal, boost, gear click, crash, sirens, the pick-up chime and the wheels' ground sounds.
// Deterministic: the same call gives the same samples.
#pragma once

#include <cstdint>
#include <memory>

namespace vel {

class AudioClip;

class ClipGenerator {
public:
    static constexpr int kSampleRate = 22050;

    // Engine loops: whole periods of the firing frequency, so they loop without a click and
    // follow the source's pitch. Idle is low and soft, high is bright.
    static std::shared_ptr<AudioClip> engineHum(float firingHz = 55.0f, float brightness = 0.5f);
    static std::shared_ptr<AudioClip> engineIdle();
    static std::shared_ptr<AudioClip> engineLow();
    static std::shared_ptr<AudioClip> engineHigh();
    static std::shared_ptr<AudioClip> tyreSqueal();   // loop
    static std::shared_ptr<AudioClip> boost();        // loop: a rushing hiss
    static std::shared_ptr<AudioClip> gearClick();    // short one-shot
    static std::shared_ptr<AudioClip> crash(uint32_t variant = 0);  // one-shot, variants differ
    static std::shared_ptr<AudioClip> siren(int variant = 0);       // loop: 0 wail, 1 yelp, 2 hi-lo
    static std::shared_ptr<AudioClip> pickupChime();  // one-shot
    // Rolling noise of a surface (loops).
    static std::shared_ptr<AudioClip> asphaltRoll();
    static std::shared_ptr<AudioClip> grassRoll();
    static std::shared_ptr<AudioClip> dirtRoll();
};

} // namespace vel
