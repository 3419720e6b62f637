// The audio layer's per-world service (world.system<AudioSystem>()). After each frame it
// advances every source's play state on game time and, with a device, plays the sources
// through it (3D position, pitch, doppler). Headless worlds never open a device; a failed open
// makes the game silent, said once in the log. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/world.h"

namespace vel {

class AudioClip;
class AudioDevice;
class AudioListener;
class AudioSource;

class AudioSystem : public Subsystem {
public:
    // Speed of sound for doppler, metres per second.
    static constexpr float kSpeedOfSound = 343.3f;
    // Doppler pitch factor limits (keeps a crossing car from screeching to infinity).
    static constexpr float kMinDopplerFactor = 0.25f;
    static constexpr float kMaxDopplerFactor = 4.0f;
    // Voices the device plays at once; the loudest sources win.
    static constexpr int kMaxVoices = 64;

    explicit AudioSystem(World& world);
    ~AudioSystem() override;

    void endFrame() override;
    void sceneUnloading(int buildIndex) override;

    // A device plays the sources (false when headless or the open failed).
    bool hasDevice() const;
    float masterVolume = 1;  // 0..1, everything heard; default 1

    // The listener that hears now, or null: the earliest enabled of the registered listeners.
    AudioListener* activeListener() const;
    // A one-shot at a world position: a temporary fully positional source that removes itself
    // when the clip ends. Returns the source (valid until then).
    AudioSource* playAt(std::shared_ptr<AudioClip> clip, Vec3 position, float volume = 1);

    // Tests: replaces the device with an in-memory (loopback) device of `sampleRate`; false
    // when it cannot be made. Then render() mixes `frames` stereo frames of what plays now.
    bool openLoopback(int sampleRate = 44100);
    std::vector<float> render(int frames);

    // Sources known to the system (registered when they start playing or are enabled).
    size_t sourceCount() const { return sources_.size(); }

private:
    friend class AudioSource;
    friend class AudioListener;
    void add(AudioSource& s);
    void remove(AudioSource& s);
    void addListener(AudioListener& l);
    void removeListener(AudioListener& l);
    void advance(float dt);

    void feedDevice(AudioListener* listener);

    World& world_;
    std::vector<AudioSource*> sources_;
    std::vector<AudioListener*> listeners_;  // enabled listeners, in the order they were enabled
    std::vector<Ref<AudioSource>> oneShots_;
    std::unique_ptr<AudioDevice> device_;
    Vec3 lastListenerPosition_{};
    bool hasListenerPosition_ = false;
    int64_t framesSinceCollect_ = 0;
};

} // namespace vel
