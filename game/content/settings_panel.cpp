#include "game/content/settings_panel.h"

#include <cmath>
#include <string>
#include <vector>

#include "game/content/menu_widgets.h"
#include "game/content/ui_theme.h"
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

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

using namespace menu_ui;

void at(SceneObject& o, Vec2 p) { place(o, p); }

// A caption, a slider over the setting's range and its value in metres beside it.
vel::Slider& sliderRow(SceneObject& box, std::string_view name, std::string caption, float y, const SettingRange& r) {
    label(box, std::string(name) + "Caption", std::move(caption), {-215, y}, {220, 36}, 22, Color::white(),
          vel::HAlign::Left);
    vel::Slider& s = UiFactory::slider(box, std::string(name), r.min, r.max, {300, 26});
    at(s.object(), {55, y});
    s.setWholeNumbers(true);
    vel::Label& value = label(box, std::string(name) + "Value", "", {265, y}, {100, 36}, 22, theme::kMuted, vel::HAlign::Left);
    vel::Ref<vel::Label> rv(&value);
    auto show = [rv](float v) {
        if (rv) rv->text = std::to_string(static_cast<int>(std::lround(v))) + " m";
    };
    s.onValueChanged.add(show);
    s.setValue(r.def);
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
    SceneObject& layerObj = modal(canvas, menu::kSettingsPanel, {760, 600}, boxPtr);
    SceneObject& box = *boxPtr;
    vel::Label& title = label(box, "Caption", "Settings", {0, 255}, {600, 56}, 38, theme::kTitle);
    title.fontStyle = vel::FontStyle::Bold;

    sm.settingsPanel = &layerObj;
    sm.cameraDistance = &sliderRow(box, "cameraDistance", "View Distance", 185, kCameraDistanceRange);
    sm.realtimeLightsRange = &sliderRow(box, "realtimeLightsRange", "Head Lights Range", 130, kLightsRangeRange);
    sm.cameraDistanceFromVehicle =
        &sliderRow(box, "cameraDistanceFromVehicle", "Camera Distance", 75, kFollowDistanceRange);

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

    vel::Button& reset = button(box, menu::kBtnResetSettings, "Defaults", {-230, -240}, {200, 56}, theme::kNeutral, 24);
    vel::Button& cancel = button(box, menu::kBtnCancelSettings, "Cancel", {0, -240}, {200, 56}, theme::kNeutral, 24);
    cancel.padBack = true;  // B on a game controller
    vel::Button& save = button(box, menu::kBtnSaveSettings, "Save", {230, -240}, {200, 56}, theme::kGo, 24);
    vel::Ref<SceneObject> rpanel(&layerObj);
    open.onClick.add([rsm, rpanel] {
        if (rsm) rsm->LoadSettingsPanel();
        if (rpanel) rpanel->setActive(true);
    });
    save.onClick.add([rsm, rpanel] {
        if (rsm) rsm->SaveAndClose();
        if (rpanel) rpanel->setActive(false);
    });
    cancel.onClick.add([rsm, rpanel] {
        if (rsm) rsm->CancelAndClose();
        if (rpanel) rpanel->setActive(false);
    });
    reset.onClick.add([rsm] { if (rsm) rsm->ResetToDefaults(); });
    layerObj.setActive(false);
    return sm;
}

} // namespace game
