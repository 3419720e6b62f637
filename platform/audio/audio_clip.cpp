/*
 * Builds sound clips whose constructor bounds rate and samples once, so length() never divides by
 * zero and rms() stays within 0..1.
 */
#include "platform/audio/audio_clip.h"

#include <atomic>
#include <cmath>

#include "platform/core/math.h"

namespace vel {

namespace {
std::atomic<uint64_t> nextClipId{1};
}

AudioClip::AudioClip(std::string name, int sampleRate, std::vector<float> samples)
    : name_(std::move(name)),
      sampleRate_(math::clamp(sampleRate, kMinSampleRate, kMaxSampleRate)),
      samples_(std::move(samples)),
      id_(nextClipId++) {
    // NaN is tested first because comparisons with it are false, so clamping may not remove it.
    for (float& s : samples_) s = std::isnan(s) ? 0.0f : math::clamp(s, -1.0f, 1.0f);
}

std::shared_ptr<AudioClip> AudioClip::make(std::string name, int sampleRate, std::vector<float> samples) {
    return std::make_shared<AudioClip>(std::move(name), sampleRate, std::move(samples));
}

// 24000 samples at 48000 Hz give 0.5 s.
float AudioClip::length() const { return static_cast<float>(samples_.size()) / static_cast<float>(sampleRate_); }

float AudioClip::rms() const {
    if (samples_.empty()) return 0;
    double sum = 0;
    for (float s : samples_) sum += static_cast<double>(s) * s;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples_.size())));
}

} // namespace vel
