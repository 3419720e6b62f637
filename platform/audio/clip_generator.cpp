/*
 * Synthesises the game's sound effects as mono clips from sines, filtered noise and decaying
 * envelopes. Each generator fills a float buffer, scales it to a set peak and wraps it in a clip.
 * Noise seeds are fixed, so the same call gives the same samples. Looping sounds either fit whole
 * cycles into their length or render a little extra that closeLoop() blends into the start, while
 * one-shots fade at both edges instead.
 */
#include "platform/audio/clip_generator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/math.h"

namespace vel {

namespace {

constexpr float kRate = static_cast<float>(ClipGenerator::kSampleRate);
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kPeak = 0.8f;           // normalised peak: headroom for mixing
constexpr float kLoopCrossfade = 0.05f; // seconds blended across a noise loop's seam

// Small deterministic noise source (xorshift32).
class Noise {
public:
    // A zero state would stay zero forever under xorshift, so a zero seed is replaced.
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
    float next() {  // -1..1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t state_;
};

// One-pole low-pass filter.
class LowPass {
public:
    // The coefficient is the share of the gap to the input closed per sample, between 0 and 1 for
    // a positive cutoff; a higher cutoff follows faster. The output is remembered between calls,
    // so each signal needs its own filter.
    explicit LowPass(float cutoffHz) : a_(1.0f - std::exp(-kTwoPi * cutoffHz / kRate)) {}
    float operator()(float x) { return y_ += a_ * (x - y_); }

private:
    float a_;
    float y_ = 0;
};

size_t samplesFor(float seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); }

void normalise(std::vector<float>& s, float peak = kPeak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    // Silence has no peak to scale by and would divide by zero.
    if (m <= 0) return;
    for (float& v : s) v *= peak / m;
}

// A loop from a longer buffer: its tail is blended into its head so the seam does not click.
std::vector<float> closeLoop(std::vector<float> s, size_t fade) {
    // Too short to blend: the buffer is returned whole, extra tail included.
    if (s.size() <= 2 * fade) return s;
    size_t n = s.size() - fade;
    for (size_t i = 0; i < fade; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(fade);
        // At i = 0 the head is exactly s[n], the sample that followed s[n - 1] in the longer
        // buffer, so the jump from end to start continues the original sound. The weight then
        // shifts to the head's own samples. The weights add up to 1, so the blend cannot exceed
        // the peak set before it.
        s[i] = s[i] * t + s[n + i] * (1 - t);
    }
    s.resize(n);
    return s;
}

// A short fade in and out, so one-shots start and end at silence.
void softEdges(std::vector<float>& s, float seconds = 0.003f) {
    // At most half the buffer, so the two fades never overlap. The outermost samples become
    // exactly 0.
    size_t n = std::min(samplesFor(seconds), s.size() / 2);
    for (size_t i = 0; i < n; ++i) {
        float g = static_cast<float>(i) / static_cast<float>(n);
        s[i] *= g;
        s[s.size() - 1 - i] *= g;
    }
}

std::shared_ptr<AudioClip> clip(const char* name, std::vector<float> s) {
    return AudioClip::make(name, ClipGenerator::kSampleRate, std::move(s));
}

// A tone whose frequency follows `hz(t)` over `seconds`, nudged so that the phase closes: the
// loop then repeats without a jump.
std::vector<float> sweptLoop(float seconds, float (*hz)(float), float squareness) {
    size_t n = samplesFor(seconds);
    std::vector<float> inc(n);
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        inc[i] = kTwoPi * hz(static_cast<float>(i) / kRate) / kRate;
        total += inc[i];
    }
    // Rounds the sweep to whole cycles, then scales each step by the same small factor. If the
    // steps add up to 1730.3 cycles, `fix` is 1730 / 1730.3 and the sample after the last would
    // land on phase 0 again.
    double cycles = std::max(1.0, std::round(total / kTwoPi));
    float fix = static_cast<float>(cycles * kTwoPi / total);
    std::vector<float> s(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        float p = static_cast<float>(phase);
        // Adds the third and fifth harmonics at the strengths they have in a square wave; 0 leaves
        // a pure sine.
        s[i] = std::sin(p) + squareness * (std::sin(3 * p) / 3 + std::sin(5 * p) / 5);
        phase += inc[i] * fix;
    }
    normalise(s);
    return s;
}

} // namespace

std::shared_ptr<AudioClip> ClipGenerator::engineHum(float firingHz, float brightness) {
    firingHz = math::clamp(std::isfinite(firingHz) ? firingHz : 55.0f, 10.0f, 1000.0f);
    brightness = math::clamp01(std::isfinite(brightness) ? brightness : 0.5f);
    // An even number of firing cycles in about a second: the half-rate rumble closes too.
    int cycles = std::max(2, static_cast<int>(std::lround(firingHz)) & ~1);
    size_t n = samplesFor(static_cast<float>(cycles) / firingHz);
    // The length was rounded to whole samples, so the frequency is recomputed to fit the cycles
    // exactly into `n`.
    float f = static_cast<float>(cycles) * kRate / static_cast<float>(n);
    constexpr int kHarmonics = 12;
    // The exponent by which harmonics weaken: 2.0 at brightness 0 for a dull hum, 0.8 at 1 for a
    // harsh one.
    float rolloff = 2.0f - 1.2f * brightness;
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        float v = 0.35f * std::sin(kTwoPi * 0.5f * f * t);  // uneven firing: the rumble
        for (int k = 1; k <= kHarmonics; ++k)
            v += std::sin(kTwoPi * k * f * t + 0.7f * k) / std::pow(static_cast<float>(k), rolloff);
        s[i] = v;
    }
    normalise(s);
    return clip("engine hum", std::move(s));
}

std::shared_ptr<AudioClip> ClipGenerator::engineIdle() { return engineHum(36, 0.25f); }
std::shared_ptr<AudioClip> ClipGenerator::engineLow() { return engineHum(55, 0.5f); }
std::shared_ptr<AudioClip> ClipGenerator::engineHigh() { return engineHum(80, 0.85f); }

std::shared_ptr<AudioClip> ClipGenerator::tyreSqueal() {
    // Whole seconds with whole-hertz tones and vibrato: the loop closes by itself.
    size_t n = samplesFor(1.0f);
    Noise noise(0x5ee1);
    LowPass hiss(4000);
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / kRate;
        // The vibrato swings the phase by 18 radians 6 times a second, which moves the pitch by 18
        // * 6 = 108 Hz either side of 1100 Hz.
        float phase = kTwoPi * 1100 * t + 18.0f * std::sin(kTwoPi * 6 * t);
        float wobble = 0.75f + 0.25f * std::sin(kTwoPi * 3 * t);
        s[i] = wobble * (std::sin(phase) + 0.4f * std::sin(2 * phase)) + 0.25f * hiss(noise.next());
    }
    normalise(s, 0.7f);
    return clip("tyre squeal", std::move(s));
}

std::shared_ptr<AudioClip> ClipGenerator::boost() {
    Noise noise(0xb005);
    LowPass body(2500), rumble(180);
    size_t fade = samplesFor(kLoopCrossfade);
    // The extra `fade` samples are used up by closeLoop(), which leaves a 1.2 s loop.
    std::vector<float> s(samplesFor(1.2f) + fade);
    for (size_t i = 0; i < s.size(); ++i) {
        float w = noise.next();
        float high = w - body(w);  // rushing air: what the low-pass leaves out
        s[i] = 0.8f * high + 1.6f * rumble(w);
    }
    normalise(s);
    return clip("boost", closeLoop(std::move(s), fade));
}

std::shared_ptr<AudioClip> ClipGenerator::gearClick() {
    Noise noise(0xc11c);
    std::vector<float> s(samplesFor(0.07f));
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // Two clicks: a noisy one that dies away within a few milliseconds, then a weaker, lower
        // one 28 ms later.
        float first = std::exp(-t / 0.006f) * (std::sin(kTwoPi * 2300 * t) + 0.5f * noise.next());
        float t2 = t - 0.028f;
        float second = t2 > 0 ? 0.6f * std::exp(-t2 / 0.005f) * std::sin(kTwoPi * 1700 * t2) : 0.0f;
        s[i] = first + second;
    }
    normalise(s);
    softEdges(s, 0.001f);
    return clip("gear click", std::move(s));
}

std::shared_ptr<AudioClip> ClipGenerator::crash(uint32_t variant) {
    Noise noise(0xc4a5 + variant * 7919u);
    // The cutoff runs from 1800 to 3400 Hz in five steps. Variants 0 and 5 share one but still
    // differ through their noise seed.
    LowPass crunch(1800 + static_cast<float>(variant % 5) * 400);
    std::vector<float> s(samplesFor(1.1f));
    // A few metallic partials that ring after the hit, different for each variant.
    float partials[3];
    // Maps noise in -1..1 to 400..2200 Hz. These draws come before the loop, so the partials stay
    // fixed for the whole clip.
    for (float& p : partials) p = 400 + (noise.next() + 1) * 900;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        // The three layers fade at different rates: the crunch first, then the 55 Hz thud, and the
        // metallic ring last.
        float hit = std::exp(-t / 0.09f) * crunch(noise.next());
        float thud = std::exp(-t / 0.12f) * std::sin(kTwoPi * 55 * t);
        float ring = 0;
        for (float p : partials) ring += std::sin(kTwoPi * p * t);
        ring *= 0.15f * std::exp(-t / 0.35f);
        s[i] = 1.5f * hit + thud + ring;
    }
    normalise(s);
    softEdges(s, 0.001f);
    return clip("crash", std::move(s));
}

std::shared_ptr<AudioClip> ClipGenerator::siren(int variant) {
    switch (variant) {
        case 1:  // yelp: quick rising sweeps
            // Eight sweeps from 700 to 1500 Hz in 2 s. The lambdas here must capture nothing,
            // because sweptLoop() takes a plain function pointer.
            return clip("siren yelp", sweptLoop(2.0f, [](float t) {
                float u = std::fmod(t, 0.25f) / 0.25f;
                return 700.0f + 800.0f * u;
            }, 0.6f));
        case 2:  // hi-lo: two alternating tones
            return clip("siren hi-lo", sweptLoop(2.0f, [](float t) {
                return std::fmod(t, 1.0f) < 0.5f ? 960.0f : 770.0f;
            }, 0.4f));
        default:  // wail: slow rise and fall
            return clip("siren wail", sweptLoop(4.0f, [](float t) {
                // Starts at 650 Hz, peaks at 1500 Hz after 2 s and returns to 650 Hz at 4 s, so
                // the pitch as well as the phase meets at the seam.
                return 1075.0f - 425.0f * std::cos(kTwoPi * t / 4.0f);
            }, 0.5f));
    }
}

std::shared_ptr<AudioClip> ClipGenerator::pickupChime() {
    constexpr float kNotes[] = {1318.5f, 1975.5f};  // a rising fifth
    constexpr float kNoteStart[] = {0.0f, 0.09f};
    std::vector<float> s(samplesFor(0.7f));
    for (size_t i = 0; i < s.size(); ++i) {
        float t = static_cast<float>(i) / kRate;
        float v = 0;
        for (int k = 0; k < 2; ++k) {
            float u = t - kNoteStart[k];
            // The second note has not begun yet; a negative time would make its envelope grow
            // instead of decay.
            if (u < 0) continue;
            float env = std::exp(-u / 0.18f);
            v += env * (std::sin(kTwoPi * kNotes[k] * u) + 0.3f * std::sin(kTwoPi * 2 * kNotes[k] * u));
        }
        s[i] = v;
    }
    normalise(s);
    softEdges(s, 0.002f);
    return clip("pick-up chime", std::move(s));
}

std::shared_ptr<AudioClip> ClipGenerator::asphaltRoll() {
    Noise noise(0xa5fa);
    LowPass low(220), lower(90);
    size_t fade = samplesFor(kLoopCrossfade);
    std::vector<float> s(samplesFor(1.5f) + fade);
    for (size_t i = 0; i < s.size(); ++i) {
        float w = noise.next();
        // Two filters in a row cut the highs more steeply than one, leaving a deep rumble; a trace
        // of raw noise adds some hiss.
        s[i] = lower(low(w)) + 0.02f * w;
    }
    normalise(s, 0.6f);
    return clip("asphalt roll", closeLoop(std::move(s), fade));
}

std::shared_ptr<AudioClip> ClipGenerator::grassRoll() {
    Noise noise(0x6a55), gusts(0x6a56);
    LowPass body(3000), swell(3);
    size_t fade = samplesFor(kLoopCrossfade);
    std::vector<float> s(samplesFor(1.5f) + fade);
    for (size_t i = 0; i < s.size(); ++i) {
        float w = noise.next();
        // Takes away only part of the low end, so the rustle keeps some body.
        float rustle = w - body(w) * 0.6f;
        // A 3 Hz filter leaves very little of the noise, hence the large factor. The level never
        // falls below 0.5, so gusts swell over a steady rustle.
        float level = 0.5f + 4.0f * std::fabs(swell(gusts.next()));
        s[i] = rustle * level;
    }
    normalise(s, 0.5f);
    return clip("grass roll", closeLoop(std::move(s), fade));
}

std::shared_ptr<AudioClip> ClipGenerator::dirtRoll() {
    Noise noise(0xd127), crackle(0xd128);
    LowPass low(600);
    size_t fade = samplesFor(kLoopCrossfade);
    std::vector<float> s(samplesFor(1.5f) + fade);
    float grit = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Random small stones: short decaying ticks on top of a low crunch.
        if (crackle.next() > 0.997f) grit = 1.0f;
        grit *= 0.96f;
        s[i] = low(noise.next()) + 0.35f * grit * noise.next();
    }
    normalise(s, 0.6f);
    return clip("dirt roll", closeLoop(std::move(s), fade));
}

} // namespace vel
