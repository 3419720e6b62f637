// A police car's red and blue lights flashing in a fixed twelve-step pattern (two red flashes,
// two blue, then a pause), with a siren. The police-light key switches them on this device only;
// switched off the siren is muted (it keeps running) and every light goes dark, switched on the
// cycle resumes where it stood.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/vehicle/car_light_switches.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class AudioClip;
class AudioSource;
class Light;
} // namespace vel

namespace game {

class PoliceLights : public vel::Component, public PoliceLightsSwitch {
public:
    static constexpr int32_t kSteps = 12;

    bool activeLight = true;                                   // flashing and siren on
    float time = 20.0f;                                        // flash steps per second
    vel::Ref<vel::AudioSource> policeAudioSource;              // the siren
    std::vector<std::shared_ptr<vel::AudioClip>> policeAudioClips;
    std::vector<vel::Ref<vel::Light>> RedLights;
    std::vector<vel::Ref<vel::Light>> BlueLights;
    float timer = 0.0f;                                        // time left in the step, 1 down to 0
    int32_t lightNum = 0;                                      // current step, 1..12 once running

    void setActiveLight(bool on) override { activeLight = on; }
    // The lights of a step: red on at 1 and 3, blue on at 5 and 7, both off at 2, 4, 6 and 8,
    // left as they are at 9..12 (and before the first step).
    enum class Lamp { On, Off, Keep };
    static Lamp redAt(int32_t step);
    static Lamp blueAt(int32_t step);
    // One frame of `dt` seconds (the frame handler's work).
    void update(float dt);

protected:
    void onCreate() override;
    void onFrame() override;

private:
    void pickClip();
};

} // namespace game
