// A wheel collider's ground contact as of the last physics step.
#pragma once

#include "platform/core/math.h"

namespace vel {

class Collider;

struct WheelHit {
    Vec3 point;                     // world contact point on the ground, m
    Vec3 normal;                    // world unit ground normal
    Vec3 forwardDir;                // world unit rolling direction of the tyre on the ground
    Vec3 sidewaysDir;               // world unit direction to the tyre's right on the ground
    float force = 0;                // N, suspension force pushing the body up (the tyre's load)
    float forwardSlip = 0;          // m/s, tyre surface speed minus ground speed along forwardDir (+ spins)
    float sidewaysSlip = 0;         // ratio, sideways over rolling speed (+ slides right); 0.4 starts a slide
    Collider* collider = nullptr;   // the ground collider touched
};

} // namespace vel
