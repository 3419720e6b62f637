/*
 * Moves settings between their stored form and the panel's widgets. LoadSettingsPanel fills the
 * widgets, the player or ResetToDefaults changes them, and SaveAndClose reads them back, applies
 * quality, text scale and keys to the running game and writes the preferences. Each widget
 * reference is optional: a panel without one skips that setting on load and on save, leaving its
 * stored value alone.
 */
#include "game/world/settings_manager.h"

#include <cmath>

#include "game/entry/key_bindings.h"
#include "game/entry/player_prefs.h"
#include "game/world/key_bindings_panel.h"
#include "game/world/settings_ranges.h"
#include "platform/core/world.h"
#include "platform/render/adaptive_quality.h"
#include "platform/ui/dropdown.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_system.h"

namespace game {
namespace {
constexpr int kSpeedEffectDefault = 1;
constexpr int kShadowsDefault = 1;
} // namespace

int SettingsManager::qualityEntry(int level) {
    for (int i = 0; i < static_cast<int>(std::size(kQualityLevels)); ++i)
        if (kQualityLevels[i] == level) return i;
    // A level that is not in the table, such as 2, has no entry of its own and shows as entry 1.
    return 1;
}

void SettingsManager::LoadSettingsPanel() {
    vel::World& w = world();
    const vel::Prefs& prefs = w.prefs();
    if (cameraDistance) cameraDistance->setValue(storedSetting(prefs, keys::CameraDistance, kCameraDistanceRange));
    if (realtimeLightsRange)
        realtimeLightsRange->setValue(storedSetting(prefs, keys::RealTimeLightsRange, kLightsRangeRange));
    if (cameraDistanceFromVehicle)
        cameraDistanceFromVehicle->setValue(storedSetting(prefs, keys::CameraDistanceFromVehicle, kFollowDistanceRange));
    if (dropdownQuality) {
        const vel::AdaptiveQuality* adaptive = w.findSystem<vel::AdaptiveQuality>();
        // The automatic entry has index 3, so the dropdown needs at least four options before it
        // can be selected; with three, the current level is shown instead.
        const bool automatic = adaptive && adaptive->enabled && dropdownQuality->options().size() > kQualityAuto;
        dropdownQuality->setValue(automatic ? kQualityAuto : qualityEntry(w.app().qualityLevel));
    }
    if (dropdownControl)
        dropdownControl->setValue(prefs.getInt(keys::ControlType, kControlButtons) != 0 ? kControlWheel : kControlButtons);
    if (speedEffect) speedEffect->setIsOn(prefs.getInt(keys::SpeedEffect, kSpeedEffectDefault) != 0);
    if (realTimeShadows) realTimeShadows->setIsOn(prefs.getInt(keys::RealTimeShadows, kShadowsDefault) != 0);
    // The slider works in percent and the store in a factor: 1.1 becomes 110. Rounding removes the
    // small error the float product can leave beside the whole number.
    if (textScale) textScale->setValue(std::round(storedSetting(prefs, keys::TextScale, kTextScaleRange) * 100.0f));
    if (keysPanel) keysPanel->load(keyBindings(w));
}

void SettingsManager::SaveAndClose() {
    vel::World& w = world();
    vel::Prefs& prefs = w.prefs();
    if (cameraDistance) prefs.setFloat(keys::CameraDistance, cameraDistance->value());
    if (realtimeLightsRange) prefs.setFloat(keys::RealTimeLightsRange, realtimeLightsRange->value());
    if (cameraDistanceFromVehicle) prefs.setFloat(keys::CameraDistanceFromVehicle, cameraDistanceFromVehicle->value());
    if (dropdownQuality) {
        const int entry = dropdownQuality->value();
        vel::AdaptiveQuality* adaptive = w.findSystem<vel::AdaptiveQuality>();
        // Entries index the table, so entry 2 sets level 3. Entry 3 lies past its end and goes to
        // the branch below; a negative entry changes neither the level nor the adaptive switch.
        if (entry >= 0 && entry < static_cast<int>(std::size(kQualityLevels))) {
            w.app().qualityLevel = kQualityLevels[entry];
            // The player's pick holds: the measured frame time no longer moves it.
            if (adaptive) adaptive->enabled = false;
        } else if (entry == kQualityAuto && adaptive) {
            adaptive->enabled = true;
        }
    }
    if (dropdownControl)
        prefs.setInt(keys::ControlType, dropdownControl->value() == kControlWheel ? kControlWheel : kControlButtons);
    if (speedEffect) prefs.setInt(keys::SpeedEffect, speedEffect->isOn() ? 1 : 0);
    if (realTimeShadows) prefs.setInt(keys::RealTimeShadows, realTimeShadows->isOn() ? 1 : 0);
    if (textScale) {
        // Back from percent to factor, 110 to 1.1, and held within 0.85 to 1.5, so the store and
        // the running UI get the same value in range.
        const float scale = kTextScaleRange.clamp(textScale->value() / 100.0f);
        prefs.setFloat(keys::TextScale, scale);
        w.system<vel::UiSystem>().textScale = scale;  // the menu shows it at once
    }
    // Until this call the changed keys exist only in the panel's copy.
    if (keysPanel) w.system<KeyBindingsStore>().replace(keysPanel->edited());
    // A failed write is only logged; the quality level, text scale and keys applied above stay in
    // force.
    if (!prefs.save()) w.log().error("SettingsManager: the settings could not be written; they hold until the game ends");
}

void SettingsManager::ResetToDefaults() {
    if (cameraDistance) cameraDistance->setValue(kCameraDistanceRange.def);
    if (realtimeLightsRange) realtimeLightsRange->setValue(kLightsRangeRange.def);
    if (cameraDistanceFromVehicle) cameraDistanceFromVehicle->setValue(kFollowDistanceRange.def);
    if (dropdownControl) dropdownControl->setValue(kControlButtons);
    if (speedEffect) speedEffect->setIsOn(kSpeedEffectDefault != 0);
    if (realTimeShadows) realTimeShadows->setIsOn(kShadowsDefault != 0);
    // The range holds a factor, the slider percent: the default 1.0 is set as 100.
    if (textScale) textScale->setValue(kTextScaleRange.def * 100.0f);
    if (keysPanel) keysPanel->resetToDefaults();
}

} // namespace game
