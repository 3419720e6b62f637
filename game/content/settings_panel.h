// The menu's settings: a button in the top left corner beside the garage's that opens the settings panel (view
// distance, lights range and follow distance sliders, speed effect and shadow toggles, quality
// and control drop-downs; save, cancel, defaults). Called by the menu builder only.
#pragma once

#include <string_view>

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

class SettingsManager;

namespace menu {
inline constexpr std::string_view kBtnSettings = "btnSettings";
inline constexpr std::string_view kSettingsPanel = "settingsPanel";
inline constexpr std::string_view kSettingsManager = "SettingsManager";
inline constexpr std::string_view kBtnSaveSettings = "btnSaveSettings";
inline constexpr std::string_view kBtnCancelSettings = "btnCancelSettings";
inline constexpr std::string_view kBtnResetSettings = "btnResetSettings";
} // namespace menu

SettingsManager& buildMenuSettings(vel::World& world, vel::SceneObject& canvas);

} // namespace game
