/*
 * Builds the menu's settings window and a separate window for the keys, and wires both to one
 * SettingsManager. Widgets are made first and their addresses stored in the manager's fields; the
 * button handlers then call the manager and show or hide the layers. Opening loads the values
 * before the window appears, and Save and Cancel let the manager finish before it goes. Both
 * layers are built active and hidden once their contents are in place. The stored text scale is
 * applied to the UI during the build, without the window being opened.
 */
#include "game/content/settings_panel.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/content/menu_widgets.h"
#include "game/content/ui_theme.h"
#include "game/entry/key_bindings.h"
#include "game/entry/player_prefs.h"
#include "game/world/key_bindings_panel.h"
#include "game/world/settings_manager.h"
#include "game/world/settings_ranges.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/dropdown.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

using namespace menu_ui;

void at(SceneObject& o, Vec2 p) { place(o, p); }

// A caption, a slider over the setting's range and its value beside it (`unit` after it; the
// value times `shownAs`).
vel::Slider& sliderRow(SceneObject& box, std::string_view name, std::string caption, float y, const SettingRange& r,
                       std::string unit = " m", float shownAs = 1.0f) {
    // Positions are middles, so the row's three parts sit side by side: the caption from -325 to
    // -105, the slider from -95 to 205 and the value from 225 to 325. Widening one means moving
    // its neighbours.
    label(box, std::string(name) + "Caption", std::move(caption), {-215, y}, {220, 36}, 22, Color::white(),
          vel::HAlign::Left);
    // The slider holds the scaled number, not the setting's own: with shownAs 100 a range minimum
    // of 0.5 would become 50. Whole steps then mean steps of 0.01 in the setting.
    vel::Slider& s = UiFactory::slider(box, std::string(name), r.min * shownAs, r.max * shownAs, {300, 26});
    at(s.object(), {55, y});
    s.setWholeNumbers(true);
    // Clear of the handle at the slider's far end.
    vel::Label& value = label(box, std::string(name) + "Value", "", {275, y}, {100, 36}, 22, theme::kMuted, vel::HAlign::Left);
    vel::Ref<vel::Label> rv(&value);
    // The slider keeps this function after the call returns, so the ref and the unit are captured
    // by value. Rounding matters for scaled values: a product that lands at 109.99 shows 110,
    // where a plain cast would show 109.
    auto show = [rv, unit](float v) {
        if (rv) rv->text = std::to_string(static_cast<int>(std::lround(v))) + unit;
    };
    s.onValueChanged.add(show);
    s.setValue(r.def * shownAs);
    // Fills the text directly, without relying on setValue to notify when the default equals the
    // value the slider already had.
    show(s.value());
    return s;
}

} // namespace

SettingsManager& buildMenuSettings(vel::World& world, SceneObject& canvas) {
    SettingsManager& sm = world.create(std::string(menu::kSettingsManager)).add<SettingsManager>();
    vel::Ref<SettingsManager> rsm(&sm);

    // Top left, beside the garage button.
    vel::Button& open = button(canvas, menu::kBtnSettings, "Settings", {0, 0}, {170, 56}, theme::kNeutral, 24);
    open.object().get<vel::UiRect>()->anchorAt({0, 1});
    at(open.object(), {230, -24});  // ends left of the banner advertisement's place

    SceneObject* boxPtr = nullptr;
    // The returned layer is what gets shown and hidden, while the widgets go into the box handed
    // back through boxPtr. The pointer is used untested, so modal has to set it.
    SceneObject& layerObj = modal(canvas, menu::kSettingsPanel, {760, 600}, boxPtr);
    SceneObject& box = *boxPtr;
    vel::Label& title = label(box, "Caption", "Settings", {0, 255}, {600, 56}, 38, theme::kTitle);
    title.fontStyle = vel::FontStyle::Bold;

    sm.settingsPanel = &layerObj;
    sm.cameraDistance = &sliderRow(box, "cameraDistance", "View Distance", 185, kCameraDistanceRange);
    sm.realtimeLightsRange = &sliderRow(box, "realtimeLightsRange", "Head Lights Range", 130, kLightsRangeRange);
    sm.cameraDistanceFromVehicle =
        &sliderRow(box, "cameraDistanceFromVehicle", "Camera Distance", 75, kFollowDistanceRange);

    // Toggles and dropdowns share two columns at -170 and 170; at 300 wide they leave a gap of 40
    // in the middle.
    vel::Toggle& speed = UiFactory::toggle(box, "speedEffect", "Speed Effect", {300, 40});
    at(speed.object(), {-170, 10});
    vel::Toggle& shadows = UiFactory::toggle(box, "realTimeShadows", "Real-Time Shadows", {300, 40});
    at(shadows.object(), {170, 10});
    sm.speedEffect = &speed;
    sm.realTimeShadows = &shadows;

    label(box, "QualityCaption", "Graphics Quality", {-170, -50}, {300, 32}, 20, theme::kMuted);
    vel::Dropdown& quality = UiFactory::dropdown(box, "dropdownQuality", {"Fast", "Balanced", "Best", "Auto"}, {300, 44});
    at(quality.object(), {-170, -90});
    label(box, "ControlCaption", "Drive With", {170, -50}, {300, 32}, 20, theme::kMuted);
    vel::Dropdown& control = UiFactory::dropdown(box, "dropdownControl", {"Buttons", "Steering Wheel"}, {300, 44});
    at(control.object(), {170, -90});
    sm.dropdownQuality = &quality;
    sm.dropdownControl = &control;

    // This slider works in percent, while the stored text scale read further down is in the
    // range's own unit, so a value taken from here must be divided by 100 before it is stored or
    // applied.
    sm.textScale = &sliderRow(box, menu::kTextScale, "Text Size", -160, kTextScaleRange, " %", 100.0f);

    // The four buttons are 170 wide and 180 apart, which leaves 10 between them and fills -355 to
    // 355 of the box's -380 to 380.
    vel::Button& reset = button(box, menu::kBtnResetSettings, "Defaults", {-270, -240}, {170, 56}, theme::kNeutral, 24);
    vel::Button& keysOpen = button(box, menu::kBtnKeys, "Keys", {-90, -240}, {170, 56}, theme::kNeutral, 24);
    vel::Button& cancel = button(box, menu::kBtnCancelSettings, "Cancel", {90, -240}, {170, 56}, theme::kNeutral, 24);
    cancel.padBack = true;  // B on a game controller
    vel::Button& save = button(box, menu::kBtnSaveSettings, "Save", {270, -240}, {170, 56}, theme::kGo, 24);

    // The keys: a panel of its own over the settings, a row per action with its two keys.
    SceneObject* keysBoxPtr = nullptr;
    SceneObject& keysLayer = modal(canvas, menu::kKeysPanel, {760, 600}, keysBoxPtr);
    SceneObject& keysBox = *keysBoxPtr;
    label(keysBox, "Caption", "Keys", {0, 255}, {600, 56}, 38, theme::kTitle).fontStyle = vel::FontStyle::Bold;
    KeyBindingsPanel& keyPanel = keysLayer.add<KeyBindingsPanel>();
    vel::Ref<KeyBindingsPanel> rkeys(&keyPanel);
    const auto& actions = KeyBindings::actions();
    for (size_t i = 0; i < actions.size(); ++i) {
        // Rows go down 36 at a time from 200. The eleventh lies at -160, still clear of the
        // message line at -200; a twelfth at -196 would cover it, so more actions need a tighter
        // step or a taller box.
        const float y = 200.0f - 36.0f * static_cast<float>(i);
        const std::string row(actions[i].storeKey);
        label(keysBox, row + "Caption", std::string(actions[i].caption), {-190, y}, {260, 32}, 20, Color::white(),
              vel::HAlign::Left);
        std::array<vel::Ref<vel::Label>, KeyBindings::kSlots> captions;
        for (int slot = 0; slot < KeyBindings::kSlots; ++slot) {
            // Object names are the store key plus the slot counted from 1. Slots 0 and 1 lie at x
            // 60 and 240; a third at 420 would fall outside the box, whose half width is 380.
            vel::Button& b = button(keysBox, row + std::to_string(slot + 1), "", {60.0f + 180.0f * slot, y}, {160, 32},
                                    theme::kNeutral, 18);
            // Keeps the label inside the button, so the key panel can rewrite the caption; the
            // button itself is created with an empty one.
            captions[static_cast<size_t>(slot)] = b.object().getInChildren<vel::Label>();
            const KeyAction action = actions[i].action;
            b.onClick.add([rkeys, action, slot] { if (rkeys) rkeys->waitFor(action, slot); });
        }
        // Pushed once per action in the order of KeyBindings::actions(), so an index into
        // slotLabels is also the action's index there. Skipping a row would shift all the later
        // ones.
        keyPanel.slotLabels.push_back(captions);
    }
    keyPanel.message = &label(keysBox, menu::kKeysMessage, "", {0, -200}, {700, 30}, 18, theme::kMuted);
    vel::Button& keysDefaults = button(keysBox, menu::kBtnKeysDefaults, "Defaults", {-120, -255}, {200, 48}, theme::kNeutral, 22);
    vel::Button& keysDone = button(keysBox, menu::kBtnKeysDone, "Done", {120, -255}, {200, 48}, theme::kGo, 22);
    keysDone.padBack = true;
    vel::Ref<SceneObject> rkeysLayer(&keysLayer);
    keysDefaults.onClick.add([rkeys] { if (rkeys) rkeys->resetToDefaults(); });
    // Done and Keys only switch the layer; neither handler tells the key panel that it is being
    // closed or opened.
    keysDone.onClick.add([rkeysLayer] { if (rkeysLayer) rkeysLayer->setActive(false); });
    keysOpen.onClick.add([rkeysLayer] { if (rkeysLayer) rkeysLayer->setActive(true); });
    keysLayer.setActive(false);
    sm.keysPanel = &keyPanel;
    // Without this the UI would not get the saved text size here, since the slider above only
    // starts at the range's default.
    world.system<vel::UiSystem>().textScale = storedSetting(world.prefs(), keys::TextScale, kTextScaleRange);
    vel::Ref<SceneObject> rpanel(&layerObj);
    // Loading comes before showing, so the widgets carry the manager's values and not the defaults
    // set during the build when the window appears.
    open.onClick.add([rsm, rpanel] {
        if (rsm) rsm->LoadSettingsPanel();
        if (rpanel) rpanel->setActive(true);
    });
    save.onClick.add([rsm, rpanel] {
        if (rsm) rsm->SaveAndClose();
        if (rpanel) rpanel->setActive(false);
    });
    // The keys layer is made under the canvas, not inside the settings layer, so hiding the
    // settings would leave it open; Cancel therefore hides both.
    cancel.onClick.add([rsm, rpanel, rkeysLayer] {
        if (rsm) rsm->CancelAndClose();
        if (rpanel) rpanel->setActive(false);
        if (rkeysLayer) rkeysLayer->setActive(false);
    });
    reset.onClick.add([rsm] { if (rsm) rsm->ResetToDefaults(); });
    layerObj.setActive(false);
    return sm;
}

} // namespace game
