// What each map carries of the world, the settings and the way out: the day-night cycle over
// the map's sun, sky and reflection probe (a clock that makes a day last about 20 minutes), the
// settings applier over the camera and the steer controls, and the pause panel with its on-screen button (resume, restart, home), online and offline.
// Called by the map builders only, after the game scene.
#pragma once

#include <string_view>

namespace vel {
class World;
}

namespace game {

class DayNightController;

namespace map {
inline constexpr std::string_view kDayNight = "DayNight";
inline constexpr std::string_view kReflectionProbe = "ReflectionProbe";
inline constexpr std::string_view kStreetLamp = "StreetLamp";  // a map's lamp light, switched by the clock
inline constexpr std::string_view kSettingsApplier = "SettingsApplyer";  // object name: scenes and tests find it by this spelling
inline constexpr std::string_view kCtlButtons = "ctlButtons";
inline constexpr std::string_view kPauseCanvas = "PauseCanvas";
inline constexpr std::string_view kPauseMenu = "PauseMenu";
inline constexpr std::string_view kPausePanel = "pausePanel";
inline constexpr std::string_view kBtnPause = "btnPause";
inline constexpr std::string_view kBtnResume = "btnResume";
inline constexpr std::string_view kBtnRestart = "btnRestart";
inline constexpr std::string_view kBtnHome = "btnHome";
} // namespace map

// Hours per physics step (50 steps a second) that make a day last 20 minutes.
inline constexpr float kDayNightSpeed = 24.0f / (20.0f * 60.0f * 50.0f);

struct MapWorldLook {
    float sunAngleOffset = 105.0f;  // degrees: the sun rises at 7 and stands highest at 13
    float sunIntensity = 2.0f;      // the sun's strength by day
};

// The map's day-night controller over the sun and sky of mapSunAndSky and the map's street
// lamps (lights on objects named kStreetLamp), its settings applier and its pause panel.
DayNightController& buildMapWorld(vel::World& world, const MapWorldLook& look);

} // namespace game
