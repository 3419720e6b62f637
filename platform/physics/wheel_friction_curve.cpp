/*
 * Makes friction curve parameters usable once, then evaluates the unsigned force from them: a
 * quadratic rise, a smooth step, then a flat tail.
 */
#include "platform/physics/wheel_friction_curve.h"

#include <algorithm>
#include <cmath>

namespace vel {

WheelFrictionCurve::Shape WheelFrictionCurve::shape() const {
    Shape s;
    // The positive floor keeps the division by extremumSlip in value() defined.
    s.extremumSlip = std::isfinite(extremumSlip) ? std::max(extremumSlip, 1e-6f) : 1.0f;
    s.extremumValue = std::isfinite(extremumValue) ? std::max(extremumValue, 0.0f) : 0.0f;
    s.asymptoteSlip = std::isfinite(asymptoteSlip) ? asymptoteSlip : s.extremumSlip;
    s.asymptoteValue = std::isfinite(asymptoteValue) ? std::max(asymptoteValue, 0.0f) : 0.0f;
    return s;
}

float WheelFrictionCurve::Shape::value(float slip) const {
    float s = std::fabs(slip);
    // NaN slip gives no force; infinite slip becomes a huge finite one.
    if (!std::isfinite(s)) s = std::isnan(slip) ? 0.0f : 1e30f;
    if (s < extremumSlip) {
        // Rises from 0 with slope 2·ev/es and meets the extremum with zero slope.
        float u = s / extremumSlip;
        return extremumValue * u * (2.0f - u);
    }
    // Tested before the division below, so an asymptoteSlip at or under extremumSlip never yields
    // a zero or negative divisor.
    if (s >= asymptoteSlip) return asymptoteValue;
    float t = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
    // With the default curve, slip 5.5 gives t = 0.5 and 5000 N, halfway between 6000 and 4000.
    return extremumValue + (asymptoteValue - extremumValue) * t * t * (3.0f - 2.0f * t);
}

} // namespace vel
