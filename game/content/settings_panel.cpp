#include "game/content/settings_panel.h"

#include <cmath>
#include <string>
#include <vector>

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

constexpr Color kOverlay{0, 0, 0, 0.72f};
constexpr Color kBox{0.12f, 0.15f, 0.23f, 0.98f};
constexpr Color kTitle{1.0f, 0.80f, 0.20f, 1};
constexpr Color kMuted{0.70f, 0.74f, 0.82f, 1};
constexpr Color kSave{0.16f, 0.62f, 0.36f, 1};
constexpr Color kNeutral{0.36f, 0.40f, 0.50f, 1};

void at(SceneObject& o, Vec2 p) { o.get<vel::UiRect>()->position = p; }

vel::Label& text(SceneObject& parent, std::string name, std::string value, Vec2 p, Vec2 size, float fontSize,
                 Color color, vel::HAlign align) {
    vel::Label& l = UiFactory::label(parent, std::move(name), std::move(value), size, fontSize);
    at(l.object(), p);
    l.color = color;
    l.hAlign = align;
    l.vAlign = vel::VAlign::Middle;
    return l;
}

vel::Button& styled(SceneObject& parent, std::string_view name, std::string caption, Vec2 p, Vec2 size, Color c) {
    vel::Button& b = UiFactory::button(parent, std::string(name), std::move(caption), size);
    at(b.object(), p);
    if (auto* img = b.object().get<vel::Image>()) {
        img->color = c;
        img->cornerRadius = 10;
    }
    if (SceneObject* t = b.object().findChild("Text"))
        if (auto* l = t->get<vel::Label>()) l->fontStyle = vel::FontStyle::Bold;
    return b;
}

// A caption, a slider over the setting's range and its value in metres beside it.
vel::Slider& sliderRow(SceneObject& box, std::string_view name, std::string caption, float y, const SettingRange& r) {
    text(box, std::string(name) + "Caption", std::move(caption), {-215, y}, {220, 36}, 22, Color::white(),
         vel::HAlign::Left);
    vel::Slider& s = UiFactory::slider(box, std::string(name), r.min, r.max, {300, 26});
    at(s.object(), {55, y});
    s.setWholeNumbers(true);
    vel::Label& value = text(box, std::string(name) + "Value", "", {265, y}, {100, 36}, 22, kMuted, vel::HAlign::Left);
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
    vel::Button& open = styled(canvas, menu::kBtnSettings, "Settings", {0, 0}, {170, 56}, kNeutral);
    open.object().get<vel::UiRect>()->anchorAt({0, 1});
    at(open.object(), {240, -24});

    vel::Image& layer = UiFactory::panel(canvas, std::string(menu::kSettingsPanel), kOverlay, {0, 0}, 0);
    layer.object().get<vel::UiRect>()->stretch();
    vel::Image& boxImage = UiFactory::panel(layer.object(), "Box", kBox, {760, 600}, 16);
    SceneObject& box = boxImage.object();
    vel::Label& title = text(box, "Caption", "Settings", {0, 255}, {600, 56}, 38, kTitle, vel::HAlign::Center);
    title.fontStyle = vel::FontStyle::Bold;

    sm.settingsPanel = &layer.object();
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

    text(box, "QualityCaption", "Graphics Quality", {-170, -50}, {300, 32}, 20, kMuted, vel::HAlign::Center);
    vel::Dropdown& quality = UiFactory::dropdown(box, "dropdownQuality", {"Fast", "Balanced", "Best", "Auto"}, {300, 44});
    at(quality.object(), {-170, -90});
    text(box, "ControlCaption", "Drive With", {170, -50}, {300, 32}, 20, kMuted, vel::HAlign::Center);
    vel::Dropdown& control = UiFactory::dropdown(box, "dropdownControl", {"Buttons", "Steering Wheel"}, {300, 44});
    at(control.object(), {170, -90});
    sm.dropdownQuality = &quality;
    sm.dropdownControl = &control;

    vel::Button& reset = styled(box, menu::kBtnResetSettings, "Defaults", {-230, -240}, {200, 56}, kNeutral);
    vel::Button& cancel = styled(box, menu::kBtnCancelSettings, "Cancel", {0, -240}, {200, 56}, kNeutral);
    vel::Button& save = styled(box, menu::kBtnSaveSettings, "Save", {230, -240}, {200, 56}, kSave);
    vel::Ref<SceneObject> rpanel(&layer.object());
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
    layer.object().setActive(false);
    return sm;
}

} // namespace game
