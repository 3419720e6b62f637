#include "game/content/map_world.h"

#include <cmath>
#include <string>

#include "game/entry/launch.h"
#include "game/world/day_night_controller.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/render/reflection_probe.h"
#include "platform/render/render_settings.h"

namespace game {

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
    return dn;
}

} // namespace game
