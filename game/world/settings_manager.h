// The settings panel: loads the stored graphics, camera and control settings into its widgets
// when it opens and writes them back, with the quality level, when the player saves. Its
// operations are bound to the panel's buttons by the scene; the widgets hold the unsaved values.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Dropdown;
class SceneObject;
class Slider;
class Toggle;
} // namespace vel

namespace game {

class KeyBindingsPanel;

class SettingsManager : public vel::Component {
public:
    // Entries of dropdownQuality: 0, 1, 2 are the quality levels 0, 1 and 3; the entry after
    // them leaves the level to the adaptive quality (the default until the player picks one).
    static constexpr int kQualityLevels[] = {0, 1, 3};
    static constexpr int kQualityAuto = 3;
    static constexpr int kControlButtons = 0;
    static constexpr int kControlWheel = 1;

    vel::Ref<vel::SceneObject> settingsPanel;         // the panel (shown and hidden by the scene)
    vel::Ref<vel::Slider> cameraDistance;             // view distance, m
    vel::Ref<vel::Slider> realtimeLightsRange;        // head lights' range, m
    vel::Ref<vel::Toggle> realTimeShadows;
    vel::Ref<vel::Slider> cameraDistanceFromVehicle;  // follow distance, m
    vel::Ref<vel::Toggle> speedEffect;
    vel::Ref<vel::Dropdown> dropdownQuality;
    vel::Ref<vel::Dropdown> dropdownControl;          // 0 buttons, 1 steering wheel
    vel::Ref<vel::Slider> textScale;                  // text size, percent (85..150)
    vel::Ref<KeyBindingsPanel> keysPanel;             // the keys being edited

    void LoadSettingsPanel();
    void SaveAndClose();
    // Puts the defaults into the widgets (stored only by a save).
    void ResetToDefaults();
    void CancelAndClose() {}

    // The entry that shows a quality level: 0 -> 0, 1 -> 1, 3 -> 2, any other -> 1.
    static int qualityEntry(int level);
};

} // namespace game
