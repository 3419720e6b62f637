/*
 * Keeps the play state of one sound and works out its roll-off; it makes no device calls itself.
 * The methods here only set flags, the clip time and a serial, which the audio system reads and
 * advances at the end of each frame. A source registers with the system when enabled, started or
 * played, and stays registered while disabled, until it is destroyed.
 */
#include "platform/audio/audio_source.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_system.h"
#include "platform/core/world.h"

namespace vel {

namespace {
// Unique across sources, so a device voice can tell a new play() from an old one.
std::atomic<uint64_t> nextPlaySerial{1};
constexpr float kMinRolloffDistance = 1e-3f;  // metres: keeps the logarithmic roll-off finite
} // namespace

AudioSource::AudioSource() = default;

AudioSource::~AudioSource() { detach(); }

void AudioSource::attach() {
    if (system_) return;
    system_ = &world().system<AudioSystem>();
    system_->add(*this);
}

// Safe to repeat: onDestroy() and the destructor both come here, and the audio system clears
// system_ if it goes first.
void AudioSource::detach() {
    if (!system_) return;
    system_->remove(*this);
    system_ = nullptr;
}

void AudioSource::play() {
    // A source on an inactive object stays silent, as it would after being switched off.
    if (!clip || clip->sampleCount() == 0 || destroyed() || !isActiveAndEnabled()) return;
    attach();
    playing_ = true;
    paused_ = false;
    time_ = 0;
    playSerial_ = nextPlaySerial++;
}

void AudioSource::stop() {
    playing_ = false;
    paused_ = false;
    time_ = 0;
}

void AudioSource::pause() {
    if (playing_) paused_ = true;
}

// The serial stays the same, so the device resumes its paused voice instead of restarting it.
void AudioSource::unPause() { paused_ = false; }

bool AudioSource::isPlaying() const { return playing_ && !paused_; }

void AudioSource::setTime(float seconds) {
    if (std::isnan(seconds)) return;
    float length = clip ? clip->length() : 0.0f;
    time_ = math::clamp(seconds, 0.0f, length);
    if (playing_) playSerial_ = nextPlaySerial++;  // the device seeks by restarting the voice
}

// With distances 1 and 500, the logarithmic gain at 4 m is 1/4, and past 500 m it stays at 1/500
// rather than reaching 0. A NaN distance counts as 0.
float AudioSource::distanceGain(float distance) const {
    float d = std::isnan(distance) ? 0.0f : std::max(0.0f, distance);
    float lo = std::max(minDistance, kMinRolloffDistance);
    float hi = std::max(maxDistance, lo);
    switch (rolloff) {
        case Rolloff::Logarithmic: return lo / math::clamp(d, lo, hi);
        case Rolloff::Linear:
            // An empty range would divide by zero, so it becomes a step at `lo`.
            if (hi <= lo) return d <= lo ? 1.0f : 0.0f;
            return 1.0f - (math::clamp(d, lo, hi) - lo) / (hi - lo);
        case Rolloff::Custom: {
            if (rolloffCurve.empty()) return 1.0f;
            const RolloffPoint* prev = &rolloffCurve.front();
            if (d <= prev->distance) return math::clamp01(prev->gain);
            // Finds the first point at or beyond `d` and blends from the one before it. With
            // points (0 m, 1) and (10 m, 0.5), 4 m gives t = 0.4 and a gain of 0.8. Past the last
            // point its gain holds.
            for (const RolloffPoint& p : rolloffCurve) {
                if (d <= p.distance) {
                    float span = p.distance - prev->distance;
                    float t = span > 0 ? (d - prev->distance) / span : 1.0f;
                    return math::clamp01(prev->gain + (p.gain - prev->gain) * t);
                }
                prev = &p;
            }
            return math::clamp01(rolloffCurve.back().gain);
        }
    }
    return 1.0f;
}

void AudioSource::onStart() {
    attach();
    if (playOnStart) play();
}

void AudioSource::onEnable() {
    attach();
    // Until the source has started, this only registers it and leaves the first play to onStart().
    if (started() && playOnStart) play();
}

void AudioSource::onDisable() { stop(); }

void AudioSource::onDestroy() {
    stop();
    detach();
}

} // namespace vel
