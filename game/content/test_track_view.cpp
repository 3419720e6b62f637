#include "game/content/test_track_view.h"

#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace game {

// A fixed overview until the chase camera and dashboard are placed here.
void buildTestTrackView(vel::World& world, vel::SceneObject& car) {
    vel::SceneObject& eye = world.create("Main Camera");
    eye.setTag(vel::Camera::kMainCameraTag);
    eye.setPosition(car.position() + vel::Vec3{0.0f, 4.0f, -9.0f});
    eye.setRotation(vel::Quat::euler(15.0f, 0.0f, 0.0f));
    eye.add<vel::Camera>().farClip = 1500.0f;
}

} // namespace game
