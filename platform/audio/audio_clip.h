// A sound: mono PCM samples (-1..1) at a sample rate, shared by the sources that play it.
// Clips are made by our own code (ClipGenerator) and never change after creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vel {

class AudioClip {
public:
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 192000;

    // The rate is clamped to kMinSampleRate..kMaxSampleRate; samples are clamped to -1..1 and
    // NaN becomes silence.
    AudioClip(std::string name, int sampleRate, std::vector<float> samples);
    static std::shared_ptr<AudioClip> make(std::string name, int sampleRate, std::vector<float> samples);

    const std::string& name() const { return name_; }
    int sampleRate() const { return sampleRate_; }
    const std::vector<float>& samples() const { return samples_; }
    size_t sampleCount() const { return samples_.size(); }
    // Seconds at pitch 1.
    float length() const;
    // Unique in the process (device buffer caches).
    uint64_t id() const { return id_; }
    // Root mean square of the samples (0 for silence).
    float rms() const;

private:
    std::string name_;
    int sampleRate_;
    std::vector<float> samples_;
    uint64_t id_;
};

} // namespace vel
