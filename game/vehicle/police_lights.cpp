/*
 * Runs a looping light pattern and its siren from a countdown. Each frame, update either silences
 * and darkens everything or advances the timer, moves to the next step when it reaches zero, and
 * applies what redAt and blueAt say for that step.
 */
#include "game/vehicle/police_lights.h"

#include "platform/audio/audio_source.h"
#include "platform/core/math.h"
#include "platform/core/random.h"
#include "platform/core/world.h"
#include "platform/render/light.h"

namespace game {

namespace {

void apply(std::vector<vel::Ref<vel::Light>>& lights, PoliceLights::Lamp lamp) {
    if (lamp == PoliceLights::Lamp::Keep) return;
    for (auto& l : lights)
        if (vel::Light* light = l.get()) light->setEnabled(lamp == PoliceLights::Lamp::On);
}

} // namespace

PoliceLights::Lamp PoliceLights::redAt(int32_t step) {
    if (step == 1 || step == 3) return Lamp::On;
    if (step == 2 || (step >= 4 && step <= 8)) return Lamp::Off;
    return Lamp::Keep;
}

// Steps 5 and 7 are tested first, so the range check below catches only 1 to 4, 6 and 8.
PoliceLights::Lamp PoliceLights::blueAt(int32_t step) {
    if (step == 5 || step == 7) return Lamp::On;
    if (step >= 1 && step <= 8) return Lamp::Off;
    return Lamp::Keep;
}

void PoliceLights::pickClip() {
    vel::AudioSource* siren = policeAudioSource.get();
    if (!siren || policeAudioClips.empty()) return;
    const int n = static_cast<int>(policeAudioClips.size());
    siren->clip = policeAudioClips[static_cast<size_t>(world().random().range(0, n))];
}

void PoliceLights::onCreate() {
    if (policeAudioClips.empty()) return;
    pickClip();
    if (vel::AudioSource* siren = policeAudioSource.get()) siren->play();
}

void PoliceLights::onFrame() { update(world().time().delta()); }

void PoliceLights::update(float dt) {
    vel::AudioSource* siren = policeAudioSource.get();
    if (!activeLight) {
        // The mute flag marks the switch-off as handled, so a new clip is picked once per
        // switch-off and not every frame.
        if (siren && !siren->mute) {
            pickClip();
            siren->mute = true;
        }
        apply(RedLights, Lamp::Off);
        apply(BlueLights, Lamp::Off);
        return;
    }
    // With time at 20 and a 0.02 s frame the timer drops by 0.4, so a step lasts three frames: 1,
    // 0.6, 0.2, 0. A long frame still advances one step at most. The exact test for zero needs
    // stepToward to stop at its target.
    timer = vel::math::stepToward(timer, 0.0f, dt * time);
    if (timer == 0.0f) {
        timer = 1.0f;
        lightNum += 1;
        if (lightNum == kSteps + 1) lightNum = 1;
    }
    if (siren) {
        siren->mute = false;
        if (!siren->isPlaying()) siren->play();
    }
    apply(RedLights, redAt(lightNum));
    apply(BlueLights, blueAt(lightNum));
}

} // namespace game
