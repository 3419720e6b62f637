// The suspension of a wheel collider: a spring with a damper around a rest point of the travel.
#pragma once

namespace vel {

struct SuspensionSpring {
    float spring = 35000.0f;        // N/m, >= 0: force per metre of compression beyond the rest point
    float damper = 4500.0f;         // N·s/m, >= 0: force per m/s of compression speed
    float targetPosition = 0.5f;    // 0..1: rest point along the travel (0 fully extended, 1 fully compressed)
};

} // namespace vel
