#include "game/content/test_track_view.h"

#include "game/content/car_hud.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/settings_ranges.h"
#include "platform/audio/audio_listener.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace game {

// The chase camera on the main camera, following the car, with the dashboard and controls.
void buildTestTrackView(vel::World& world, vel::SceneObject& car) {
    vel::SceneObject& eye = world.create("Main Camera");
    eye.setTag(vel::Camera::kMainCameraTag);
    eye.setPose(car.position() + car.rotation() * vel::Vec3{0.0f, 3.0f, -8.0f}, car.rotation());
    eye.add<vel::Camera>().farClip = storedSetting(world.prefs(), keys::CameraDistance, kCameraDistanceRange);
    eye.add<vel::AudioListener>();
    VehicleCamera& chase = eye.add<VehicleCamera>();
    chase.target = &car;
    // The map scenes' settings applier sets these; the test track has none.
    chase.distance = storedSetting(world.prefs(), keys::CameraDistanceFromVehicle, kFollowDistanceRange);
    chase.lineOfSightMask = 1u << 0;  // the track's walls and ramp are on the default layer
    buildCarHud(world, chase).driver->drive(&car);
}

} // namespace game
