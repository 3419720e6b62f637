#include "game/progression/garage_camera_rotation.h"

#include "platform/core/input.h"
#include "platform/core/world.h"

namespace game {

void GarageCameraRotation::onFrame() {
    const vel::Input& in = world().input();
    float yaw = currentRotation.x;
    float pitch = currentRotation.y;
    // On a touch screen the first finger turns the view as the mouse does.
    const vel::Touch* finger = in.touches().empty() ? nullptr : &in.touches().front();
    if (in.pointerHeld(0) && isAllowed) {
        // A touch lands where it lands: the jump from the last pointer position is no drag.
        if (!in.pointerDown(0)) {
            yaw += in.axis("Mouse X") * sensitivity;
            pitch -= in.axis("Mouse Y") * sensitivity;
        }
    } else if (finger && isAllowed) {
        yaw += finger->delta.x * vel::Input::kMouseScale * sensitivity;
        pitch -= finger->delta.y * vel::Input::kMouseScale * sensitivity;
    } else {
        yaw += Yspeed;
    }
    yaw = vel::math::wrap360(yaw);
    pitch = vel::math::clamp(pitch, -maxYAngle, maxYAngle);
    currentRotation = {yaw, pitch};
    object().setLocalRotation(vel::Quat::euler(pitch, yaw, 0.0f));
}

} // namespace game
