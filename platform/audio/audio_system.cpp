/*
 * Runs the sound of a world once per frame. advance() moves each registered source along its clip
 * and computes the gain and pitch the listener gets, then removes finished one-shots, and
 * feedDevice() passes the loudest sources to the device. Without a device the first two steps
 * still run, so play state and timing behave the same in a silent game. Sources and listeners are
 * held as plain pointers, which they withdraw themselves before they die.
 */
#include "platform/audio/audio_system.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/audio/audio_clip.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"

namespace vel {

namespace {

// A jump faster than this between frames is a teleport (spawn, reset), not motion: no doppler.
constexpr float kTeleportSpeed = 400.0f;
// Device buffers of clips nobody holds are freed this often (frames).
constexpr int64_t kCollectInterval = 300;

// Metres per second from two positions. At 60 frames a second, a 10 m jump is 600 m/s and counts
// as a teleport, while 1 m is 60 m/s and counts as motion. With no earlier position or no elapsed
// time the result is zero.
Vec3 velocityOf(Vec3 now, Vec3 before, bool hasBefore, float dt) {
    if (!hasBefore || dt <= 0) return {};
    Vec3 v = (now - before) / dt;
    return v.length() > kTeleportSpeed ? Vec3{} : v;
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

AudioSystem::AudioSystem(World& world) : world_(world) {
    if (world_.config().headless) return;
    std::string error;
    device_ = AudioDevice::openDefault(error);
    if (!device_) world_.log().warn("Audio: " + error + "; the game goes on without sound");
}

AudioSystem::~AudioSystem() {
    // Sources and listeners may outlive the system; clearing their pointers keeps their
    // destructors from calling back into it.
    for (AudioSource* s : sources_) s->system_ = nullptr;
    for (AudioListener* l : listeners_) l->system_ = nullptr;
}

bool AudioSystem::hasDevice() const { return device_ != nullptr; }

void AudioSystem::add(AudioSource& s) {
    if (std::find(sources_.begin(), sources_.end(), &s) == sources_.end()) sources_.push_back(&s);
}

// Fills the gap with the last entry, so source order is not kept. It must not run while advance()
// is looping over sources_.
void AudioSystem::remove(AudioSource& s) {
    auto it = std::find(sources_.begin(), sources_.end(), &s);
    if (it == sources_.end()) return;
    *it = sources_.back();
    sources_.pop_back();
}

void AudioSystem::addListener(AudioListener& l) {
    if (l.system_) return;
    l.system_ = this;
    listeners_.push_back(&l);
}

void AudioSystem::removeListener(AudioListener& l) {
    // Keeps the order: the next listener in line takes over.
    auto it = std::find(listeners_.begin(), listeners_.end(), &l);
    if (it != listeners_.end()) listeners_.erase(it);
    l.system_ = nullptr;
}

AudioListener* AudioSystem::activeListener() const {
    for (AudioListener* l : listeners_)
        if (l->isActiveAndEnabled()) return l;
    return nullptr;
}

// The position is set before play() so that the first frame already hears the sound from the right
// place. Null or empty clips create no object.
AudioSource* AudioSystem::playAt(std::shared_ptr<AudioClip> clip, Vec3 position, float volume) {
    if (!clip || clip->sampleCount() == 0) return nullptr;
    SceneObject& o = world_.create("One-shot audio");
    o.setPosition(position);
    AudioSource& s = o.add<AudioSource>();
    s.clip = std::move(clip);
    s.volume = volume;
    s.spatialBlend = 1;
    s.play();
    oneShots_.push_back(&s);
    return &s;
}

void AudioSystem::sceneUnloading(int) {}

void AudioSystem::endFrame() { advance(world_.time().frameDelta); }

void AudioSystem::advance(float dt) {
    AudioListener* listener = activeListener();
    Vec3 ears = listener ? listener->object().position() : Vec3{};
    // Without a listener the stored position is marked invalid below, so one that appears later
    // starts with zero velocity instead of a jump from the origin.
    Vec3 earsVelocity = velocityOf(ears, lastListenerPosition_, hasListenerPosition_ && listener, dt);
    lastListenerPosition_ = ears;
    hasListenerPosition_ = listener != nullptr;
    float earsGain = listener ? math::clamp01(finiteOr(listener->volume, 0)) : 0.0f;
    float master = math::clamp01(finiteOr(masterVolume, 0));

    for (AudioSource* s : sources_) {
        Vec3 at = s->object().position();
        Vec3 velocity = velocityOf(at, s->lastPosition_, s->hasLastPosition_, dt);
        s->lastPosition_ = at;
        s->hasLastPosition_ = true;

        if (s->playing_ && !s->paused_ && s->clip) {
            float rate = std::max(0.0f, finiteOr(s->pitch, 0));
            // Game time drives the position, scaled by the source's own pitch but not by doppler.
            // A pitch of 0 or less, or a non-finite one, holds it still.
            s->time_ += dt * rate;
            float length = s->clip->length();
            if (s->time_ >= length) {
                if (s->loop && length > 0) {
                    // Keeps the overshoot: in a 2 s clip, 2.2 s becomes 0.2 s. The serial is left
                    // alone, since the device loops by itself and a new serial would restart the
                    // voice.
                    s->time_ = std::fmod(s->time_, length);
                } else {
                    s->playing_ = false;
                    s->time_ = 0;
                }
            }
        }
        if (!s->playing_ || !s->clip) {
            s->heardGain_ = 0;
            s->heardPitch_ = 1;
            continue;
        }

        float blend = math::clamp01(finiteOr(s->spatialBlend, 0));
        Vec3 offset = at - ears;
        float distance = offset.length();
        // Blends between full gain and the roll-off: a blend of 0.5 with a roll-off of 0.25 gives
        // 0.625. Paused sources get a gain too, because they keep their device voice.
        float positional = 1 - blend + blend * s->distanceGain(distance);
        float volume = math::clamp01(finiteOr(s->volume, 0));
        s->heardGain_ = s->mute ? 0.0f : volume * positional * earsGain * master;

        float doppler = 1;
        float level = std::max(0.0f, finiteOr(s->dopplerLevel, 0)) * blend;
        if (level > 0 && distance > kEpsilon) {
            Vec3 toSource = offset / distance;
            // Both speeds are positive when the gap closes. A source approaching a still listener
            // at 34.33 m/s gives 343.3 / 308.97, a pitch about 1.11 times higher.
            float earsToward = Vec3::dot(earsVelocity, toSource);
            float sourceToward = -Vec3::dot(velocity, toSource);
            float c = kSpeedOfSound;
            float num = c + level * earsToward;
            // The floor keeps the divisor positive when a source approaches at or above the speed
            // of sound.
            float den = std::max(c * 0.1f, c - level * sourceToward);
            doppler = math::clamp(num / den, kMinDopplerFactor, kMaxDopplerFactor);
        }
        s->heardPitch_ = std::max(0.0f, finiteOr(s->pitch, 0)) * doppler;
    }

    // One-shots remove themselves when done.
    for (auto it = oneShots_.begin(); it != oneShots_.end();) {
        AudioSource* s = it->get();
        if (s && s->isPlaying()) {
            ++it;
            continue;
        }
        if (s && !s->object().pendingDestroy()) world_.destroy(s->object());
        it = oneShots_.erase(it);
    }

    if (device_) feedDevice(listener);
}

void AudioSystem::feedDevice(AudioListener* listener) {
    Vec3 ears = listener ? listener->object().position() : Vec3{};
    Quat toEars = listener ? listener->object().rotation().inverse() : Quat{};

    std::vector<AudioSource*> playing;
    // A source held at pitch 0 is left out, which frees its voice; when the pitch rises again, a
    // new voice starts at time_.
    for (AudioSource* s : sources_)
        if (s->playing_ && s->clip && s->heardPitch_ > 0) playing.push_back(s);
    if (playing.size() > static_cast<size_t>(kMaxVoices)) {
        // Only the first kMaxVoices places need sorting. Sources that miss out keep advancing, so
        // they can come back later at the right position.
        std::partial_sort(playing.begin(), playing.begin() + kMaxVoices, playing.end(),
                          [](AudioSource* a, AudioSource* b) { return a->heardGain_ > b->heardGain_; });
        playing.resize(kMaxVoices);
    }
    std::unordered_map<uint64_t, AudioDevice::VoiceState> voices;
    for (AudioSource* s : playing) {
        AudioDevice::VoiceState v;
        v.clip = s->clip.get();
        v.playSerial = s->playSerial_;
        v.offset = s->time_;
        v.paused = s->paused_;
        v.loop = s->loop;
        v.gain = s->heardGain_;
        v.pitch = s->heardPitch_;
        // Flat sound comes from straight ahead; positional sound from its direction, by the blend.
        float blend = math::clamp01(finiteOr(s->spatialBlend, 0));
        // Turns the world offset into the listener's own axes. A source exactly at the ears has no
        // direction and is treated as straight ahead.
        Vec3 local = toEars * (s->object().position() - ears);
        Vec3 dir = local.normalized();
        if (dir == Vec3{}) dir = Vec3::forward();
        v.direction = Vec3::forward() * (1 - blend) + dir * blend;
        // The address identifies the voice. Should a new source reuse an old address, its
        // different serial still restarts the voice.
        voices[reinterpret_cast<uintptr_t>(s)] = v;
    }
    device_->sync(voices);

    if (++framesSinceCollect_ >= kCollectInterval) {
        framesSinceCollect_ = 0;
        std::vector<uint64_t> live;
        // Clips of silent sources count as live too, which avoids uploading them again at the next
        // play.
        for (AudioSource* s : sources_)
            if (s->clip) live.push_back(s->clip->id());
        device_->collectBuffers(live);
    }
}

bool AudioSystem::openLoopback(int sampleRate) {
    // The old device must go before the new one opens: its destructor clears the current context,
    // which would otherwise be the new one.
    device_.reset();
    std::string error;
    device_ = AudioDevice::openLoopback(sampleRate, error);
    if (!device_) world_.log().warn("Audio: " + error);
    return device_ != nullptr;
}

std::vector<float> AudioSystem::render(int frames) {
    if (!device_) return std::vector<float>(static_cast<size_t>(std::max(0, frames)) * 2, 0.0f);
    return device_->render(frames);
}

} // namespace vel
