/*
 * Reads the stored preferences once at start and writes them to the main camera, the UI, the
 * application and the two steer controls. A missing camera skips only the camera's settings.
 */
#include "game/vehicle/settings_applier.h"

#include "game/entry/player_prefs.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/settings_ranges.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"

namespace game {

void SettingsApplier::onStart() {
    vel::World& w = world();
    const vel::Prefs& prefs = w.prefs();
    if (vel::Camera* cam = vel::Camera::main(w)) {
        cam->renderShadows = prefs.getInt(keys::RealTimeShadows, 1) != 0;
        cam->farClip = storedSetting(prefs, keys::CameraDistance, kCameraDistanceRange);
        if (VehicleCamera* chase = cam->object().get<VehicleCamera>())
            chase->distance = storedSetting(prefs, keys::CameraDistanceFromVehicle, kFollowDistanceRange);
    } else {
        w.log().warn("SettingsApplier: no main camera; view and follow distance not applied");
    }
    w.system<vel::UiSystem>().textScale = storedSetting(prefs, keys::TextScale, kTextScaleRange);
    vel::Application& app = w.app();
    // Width and height fall back to the display's own size separately when nothing is stored.
    app.setResolution(prefs.getInt(keys::ScreenW, app.nativeWidth), prefs.getInt(keys::ScreenH, app.nativeHeight), true);
    // Any value but 0 selects the wheel; with nothing stored the buttons show. Exactly one of the
    // two objects is made active.
    const bool wheel = prefs.getInt(keys::ControlType, 0) != 0;
    if (ctlButtons) ctlButtons->setActive(!wheel);
    if (ctlSteer) ctlSteer->setActive(wheel);
}

} // namespace game
