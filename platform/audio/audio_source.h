// Plays a clip from its object: volume, pitch, mute, loop, and 3D distance and doppler effects
// toward the active listener. The audio system advances its play state after each frame;
// deactivating the object (or disabling the source) stops it, re-activating restarts a
// play-on-start source.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class AudioClip;
class AudioSystem;

enum class Rolloff {
    Logarithmic,  // minDistance / distance, distance clamped to min..max
    Linear,       // 1 at minDistance down to 0 at maxDistance
    Custom,       // rolloffCurve, linear between its points
};

struct RolloffPoint {
    float distance = 0;  // metres
    float gain = 1;      // 0..1
};

class AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    std::shared_ptr<AudioClip> clip;     // what play() plays; default none
    float volume = 1;                    // kept as set (may leave 0..1); the device gets it clamped to 0..1
    float pitch = 1;                     // playback rate, 1 = as made; <= 0 holds the sound
    bool mute = false;                   // silent but still playing; default false
    bool loop = false;                   // default false
    bool playOnStart = false;            // plays when the source starts and when re-enabled; default false
    float spatialBlend = 0;              // 0 = flat (2D), 1 = fully positional; 0..1
    float minDistance = 1;               // metres: full volume up to here; default 1
    float maxDistance = 500;             // metres: roll-off ends here; default 500
    float dopplerLevel = 1;              // scales the doppler pitch shift; 0 = none; default 1
    Rolloff rolloff = Rolloff::Logarithmic;
    std::vector<RolloffPoint> rolloffCurve;  // for Rolloff::Custom, by rising distance; empty = 1

    // From the start of the clip (from the kept time after pause()). No clip: nothing happens.
    void play();
    void stop();
    void pause();
    void unPause();
    // Started and not stopped, paused or ended (a non-looping clip ends after length / pitch).
    bool isPlaying() const;
    bool isPaused() const { return paused_; }
    // Position in the clip, seconds (0..length).
    float time() const { return time_; }
    void setTime(float seconds);

    // Roll-off gain at a distance (metres), before volume and spatial blend.
    float distanceGain(float distance) const;
    // What the listener got at the end of the last frame: gain after mute, volume (clamped),
    // roll-off and spatial blend, and pitch with doppler (1 when not playing).
    float heardGain() const { return heardGain_; }
    float heardPitch() const { return heardPitch_; }

protected:
    void onStart() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class AudioSystem;
    void attach();
    void detach();

    AudioSystem* system_ = nullptr;
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0;
    uint64_t playSerial_ = 0;   // bumped by each play(): the device restarts the voice
    float heardGain_ = 0;
    float heardPitch_ = 1;
    Vec3 lastPosition_{};
    bool hasLastPosition_ = false;
};

} // namespace vel
