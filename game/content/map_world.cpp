#include "game/content/map_world.h"

#include <cmath>
#include <string>

#include "game/content/menu_widgets.h"
#include "game/content/ui_theme.h"
#include "game/entry/launch.h"
#include "game/entry/pause_menu.h"
#include "game/vehicle/steer_control_selector.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/settings_applier.h"
#include "game/world/day_night_controller.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/render/light.h"
#include "platform/render/reflection_probe.h"
#include "platform/render/render_settings.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;

namespace {

using menu_ui::button;

constexpr Color kPauseButton{0.10f, 0.12f, 0.16f, 0.75f};

// Above every other canvas of the map, so the open panel takes the clicks.
void buildPausePanel(vel::World& w) {
    vel::Canvas& canvas = UiFactory::canvas(w, std::string(map::kPauseCanvas));
    canvas.sortOrder = 20;
    SceneObject& root = canvas.object();
    PauseMenu& menu = w.create(std::string(map::kPauseMenu)).add<PauseMenu>();
    vel::Ref<PauseMenu> rmenu(&menu);

    // The on-screen pause button, top right under the action row and left of the mini-map: clear
    // of the online group's CHAT and PLAYERS (beside the ping box it covered CHAT) and of the
    // banner advertisement's place.
    vel::Button& pause = button(root, map::kBtnPause, "II", {0, 0}, {64, 52}, kPauseButton, 24);
    vel::UiRect& pr = *pause.object().get<vel::UiRect>();
    pr.anchorAt({1, 1});
    pr.position = {-240, -96};
    pause.onClick.add([rmenu] { if (rmenu) rmenu->PauseGame(); });

    vel::Image& layer = UiFactory::panel(root, std::string(map::kPausePanel), theme::kPauseOverlay, {0, 0}, 0);
    layer.object().get<vel::UiRect>()->stretch();
    vel::Image& box = UiFactory::panel(layer.object(), "Box", theme::kMenuPanel, {460, 420}, theme::kBoxRadius);
    menu_ui::label(box.object(), "Title", "Paused", {0, 150}, {400, 60}, 44, theme::kTitle).fontStyle =
        vel::FontStyle::Bold;
    vel::Button& resume = button(box.object(), map::kBtnResume, "Resume", {0, 60}, {320, 64}, theme::kGo, 28);
    resume.padBack = true;  // B on a game controller
    vel::Button& restart = button(box.object(), map::kBtnRestart, "Restart", {0, -20}, {320, 64}, theme::kAccent, 28);
    vel::Button& home = button(box.object(), map::kBtnHome, "Home", {0, -100}, {320, 64}, theme::kLeave, 28);
    resume.onClick.add([rmenu] { if (rmenu) rmenu->ResumeGame(); });
    restart.onClick.add([rmenu] { if (rmenu) rmenu->RestartGame(); });
    home.onClick.add([rmenu] { if (rmenu) rmenu->ReturnToHome(); });
    layer.object().setActive(false);
    menu.pausePanel = &layer.object();
}

// The settings applier over the car HUD's steer controls: the two steer buttons go into a
// group of their own, so that one object stands for the buttons against the wheel.
void buildSettingsApplyer(vel::World& w) {
    SettingsApplier& applier = w.create(std::string(map::kSettingsApplier)).add<SettingsApplier>();
    SteerControlSelector* steer = w.findFirst<SteerControlSelector>(true);
    if (!steer) return;
    if (UISteerController* wheel = steer->wheel.get()) applier.ctlSteer = &wheel->object();
    CarControlButton* left = steer->steerLeft.get();
    CarControlButton* right = steer->steerRight.get();
    if (!left || !right || !left->object().parent()) return;
    SceneObject& group = UiFactory::rect(*left->object().parent(), std::string(map::kCtlButtons)).object();
    group.get<vel::UiRect>()->stretch();
    left->object().setParent(&group, false);
    right->object().setParent(&group, false);
    applier.ctlButtons = &group;
}

} // namespace

DayNightController& buildMapWorld(vel::World& w, const MapWorldLook& look) {
    auto& render = w.system<vel::RenderSettings>();
    vel::ReflectionProbe& probe = w.create(std::string(map::kReflectionProbe)).add<vel::ReflectionProbe>();
    render.probe = &probe;

    vel::SceneObject& o = w.create(std::string(map::kDayNight));
    o.add<vel::NetworkView>().setViewId(DayNightController::kViewId);
    DayNightController& dn = o.add<DayNightController>();
    dn.sky = render.sky;
    dn.sun = render.sun;
    dn.reflectionProbe = &probe;
    dn.speed = kDayNightSpeed;
    dn.sunAngleOffset = look.sunAngleOffset;
    dn.sunIntensity = look.sunIntensity;
    const float hour = launchOptions(w).timeOfDay;
    if (std::isfinite(hour) && hour >= 0.0f && hour <= DayNightController::kHoursPerDay) dn.startTime = hour;
    for (vel::Light* l : w.findAll<vel::Light>(true))
        if (l->object().name() == map::kStreetLamp) dn.streetLamps.push_back(l);
    buildSettingsApplyer(w);
    buildPausePanel(w);
    return dn;
}

} // namespace game
