#include "game/progression/garage_camera_rotation.h"

#include "platform/core/input.h"
#include "platform/core/world.h"

namespace game {

void GarageCameraRotation::onFrame() {
    const vel::Input& in = world().input();
    float yaw = currentRotation.x;
    float pitch = currentRotation.y;
    if (in.pointerHeld(0) && isAllowed) {
        // A touch lands where it lands: the jump from the last pointer position is no drag.
        if (!in.pointerDown(0)) {
            yaw += in.axis("Mouse X") * sensitivity;
            pitch -= in.axis("Mouse Y") * sensitivity;
        }
    } else {
        yaw += Yspeed;
    }
    yaw = vel::math::wrap360(yaw);
    pitch = vel::math::clamp(pitch, -maxYAngle, maxYAngle);
    currentRotation = {yaw, pitch};
    object().setLocalRotation(vel::Quat::euler(pitch, yaw, 0.0f));
}

} // namespace game
