// The map's day-night cycle: a clock in hours that advances every physics step and, from it,
// the sky's day/night blend, the sun's strength and turn, and the reflection probe's strength.
// A player entering a room that already has others asks the master client for its hour once;
// after that each device runs its own clock. The engine calls onCreate, onStart and onStep; the
// room service calls "WhatTimeIsIt" and "TimeIs" on the main thread during its dispatch.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Light;
class Material;
class NetworkView;
class ReflectionProbe;
struct NetMessageInfo;
} // namespace vel

namespace game {

class DayNightController : public vel::Component {
public:
    static constexpr int kViewId = 779;
    static constexpr std::string_view kWhatTimeIsIt = "WhatTimeIsIt";
    static constexpr std::string_view kTimeIs = "TimeIs";
    static constexpr std::string_view kBlend = "_Blend";
    static constexpr float kHoursPerDay = 24.0f;

    vel::Ref<vel::NetworkView> view;          // carries the two clock calls; default the object's own
    std::shared_ptr<vel::Material> sky;       // "_Blend": 0 day look, 1 night look
    vel::Ref<vel::Light> sun;
    float speed = 0.1f;                       // hours added per physics step
    float time = 0.0f;                        // hour of the day, 0..24; set to startTime at start
    float sunIntensity = 2.0f;                // factor on the sun's base strength (0..1)
    float sunAngleOffset = 0.0f;              // degrees taken off the sun's elevation
    vel::Ref<vel::ReflectionProbe> reflectionProbe;
    float RP_MaxIntensity = 2.0f;             // probe strength by day
    float RP_MinIntensity = 0.1f;             // probe strength by night
    float startTime = 7.5f;                   // hour the clock starts at (a developer's choice may differ)
    std::vector<vel::Ref<vel::Light>> streetLamps;  // on from dusk to dawn (see lampsLit)

    // Whether lamps shine at that hour: from the middle of dusk (the sky half night, 20:30) to
    // the middle of dawn (06:30). Street lamps and the cars' automatic head lamps follow it.
    static bool lampsLit(float hour);
    // lampsLit of the clock.
    bool lampsLit() const { return lampsLit(time); }

    // Applies the clock to the sky, the sun and the probe.
    void UpdateDayTime();

protected:
    void onCreate() override;
    void onStart() override;
    void onStep() override;

private:
    void WhatTimeIsIt(const vel::NetMessageInfo& info);
    void TimeIs(float _time, const vel::NetMessageInfo& info);
    bool online() const;
};

} // namespace game
