// The few audio operations the car's feedback uses, each safe on a missing source, so the
// controller reads the same whether or not a car template supplies a given sound.
#pragma once

#include <memory>

#include "platform/audio/audio_source.h"
#include "platform/core/scene_object.h"

namespace game::audio {

inline float volume(const vel::AudioSource* a) { return a ? a->volume : 0.0f; }
inline void setVolume(vel::AudioSource* a, float v) { if (a) a->volume = v; }
inline void setPitch(vel::AudioSource* a, float p) { if (a) a->pitch = p; }
inline bool isPlaying(const vel::AudioSource* a) { return a && a->isPlaying(); }
inline void play(vel::AudioSource* a) { if (a) a->play(); }
inline void stop(vel::AudioSource* a) { if (a) a->stop(); }
inline bool hasClip(const vel::AudioSource* a, const std::shared_ptr<vel::AudioClip>& c) { return a && a->clip == c; }
inline void setClip(vel::AudioSource* a, std::shared_ptr<vel::AudioClip> c) { if (a) a->clip = std::move(c); }
inline vel::AudioSource* sourceOn(vel::SceneObject& o) { return o.get<vel::AudioSource>(); }
// The ground-sound source of a wheel particle object: positional, audible up to 50 m.
inline void addWheelSource(vel::SceneObject& o) {
    vel::AudioSource& a = o.add<vel::AudioSource>();
    a.maxDistance = 50.0f;
    a.spatialBlend = 1.0f;
    a.dopplerLevel = 5.0f;
    a.rolloff = vel::Rolloff::Custom;
    // Tyre noise is a near sound: it falls off quickly and is gone at the 50 m limit.
    a.rolloffCurve = {{0.0f, 1.0f}, {8.0f, 0.6f}, {25.0f, 0.2f}, {50.0f, 0.0f}};
}

} // namespace game::audio
