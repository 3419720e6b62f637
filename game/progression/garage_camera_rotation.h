// The garage's camera rig: on the pivot whose child is the camera, it turns slowly around the
// car on its own, and while orbiting is allowed a drag with the primary pointer turns it
// around the car and tilts it within a limit. The engine calls onFrame once per frame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace game {

class GarageCameraRotation : public vel::Component {
public:
    bool isAllowed = false;      // a drag turns the rig; default false
    float speed = 2.0f;          // unused; default 2
    float Yspeed = 0.5f;         // steady turn, degrees per frame (not per second); default 0.5
    float downLimit = 0.0f;      // unused; default 0
    float sensitivity = 10.0f;   // degrees per unit of "Mouse X"/"Mouse Y"; default 10
    float maxYAngle = 80.0f;     // tilt limit up and down, degrees; default 80
    vel::Vec2 currentRotation{}; // x yaw 0..360, y pitch -maxYAngle..maxYAngle, degrees

    void SetAllowed(bool _isAllowed) { isAllowed = _isAllowed; }

protected:
    void onFrame() override;
};

} // namespace game
