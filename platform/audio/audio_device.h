// The sound device behind the audio system (OpenAL Soft, kept out of this header): voices that
// play clips with a gain, a pitch and a direction seen from the listener. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"

namespace vel {

class AudioClip;

class AudioDevice {
public:
    // What one voice should do this frame.
    struct VoiceState {
        const AudioClip* clip = nullptr;
        uint64_t playSerial = 0;  // a new value restarts the voice at `offset`
        float offset = 0;         // seconds into the clip (used on a restart)
        bool paused = false;
        bool loop = false;
        float gain = 0;           // 0..1
        float pitch = 1;          // > 0
        Vec3 direction{0, 0, 1};  // listener space (x right, y up, z ahead), length 0..1 = how positional
    };

    // The system's default device; null (and `error`) when there is none.
    static std::unique_ptr<AudioDevice> openDefault(std::string& error);
    // An in-memory device that renders float stereo on request (tests).
    static std::unique_ptr<AudioDevice> openLoopback(int sampleRate, std::string& error);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Brings every voice to its state; voices whose key is absent are stopped and freed.
    void sync(const std::unordered_map<uint64_t, VoiceState>& voices);
    void setMasterGain(float gain);
    // Loopback only: `frames` interleaved stereo frames of the current mix.
    std::vector<float> render(int frames);
    // Drops device buffers of clips that no longer exist.
    void collectBuffers(const std::vector<uint64_t>& liveClipIds);

private:
    struct Impl;
    explicit AudioDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
