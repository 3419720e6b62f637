// The menu's settings: a button in the top left corner beside the garage's that opens the settings panel (view
// distance, lights range and follow distance sliders, speed effect and shadow toggles, quality
// and control drop-downs, text size; save, cancel, defaults, and the key panel: a row per action
// with its two keys, each a button that takes the next key pressed; slot buttons are named
// after the action's stored key and the slot, "KeyGas1"). Called by the menu builder only.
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
inline constexpr std::string_view kTextScale = "textScale";
inline constexpr std::string_view kBtnKeys = "btnKeys";
inline constexpr std::string_view kKeysPanel = "keysPanel";
inline constexpr std::string_view kKeysMessage = "keysMessage";
inline constexpr std::string_view kBtnKeysDefaults = "btnKeysDefaults";
inline constexpr std::string_view kBtnKeysDone = "btnKeysDone";
} // namespace menu

SettingsManager& buildMenuSettings(vel::World& world, vel::SceneObject& canvas);

} // namespace game
