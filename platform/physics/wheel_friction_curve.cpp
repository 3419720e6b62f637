#include "platform/physics/wheel_friction_curve.h"

#include <algorithm>
#include <cmath>

namespace vel {

float WheelFrictionCurve::evaluate(float slip) const {
    float s = std::fabs(slip);
    if (!std::isfinite(s)) s = std::isnan(slip) ? 0.0f : 1e30f;
    float es = std::isfinite(extremumSlip) ? std::max(extremumSlip, 1e-6f) : 1.0f;
    float ev = std::isfinite(extremumValue) ? std::max(extremumValue, 0.0f) : 0.0f;
    float as = std::isfinite(asymptoteSlip) ? asymptoteSlip : es;
    float av = std::isfinite(asymptoteValue) ? std::max(asymptoteValue, 0.0f) : 0.0f;
    if (s < es) {
        // Rises from 0 with slope 2·ev/es and meets the extremum with zero slope.
        float u = s / es;
        return ev * u * (2.0f - u);
    }
    if (s >= as) return av;
    float t = (s - es) / (as - es);
    return ev + (av - ev) * t * t * (3.0f - 2.0f * t);
}

} // namespace vel
