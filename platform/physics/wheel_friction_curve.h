// A tyre friction curve: force against slip, rising to an extremum and settling on an asymptote.
// The wheel collider reads it every step (see docs/physics.md for the units and the curve's shape).
#pragma once

namespace vel {

struct WheelFrictionCurve {
    float extremumSlip = 1.0f;       // slip at the peak (forward: m/s; sideways: ratio), > 0
    float extremumValue = 6000.0f;   // N at the peak, >= 0
    float asymptoteSlip = 10.0f;     // slip from which the force stays at asymptoteValue
    float asymptoteValue = 4000.0f;  // N, >= 0
    float stiffness = 1.0f;          // multiplier on the whole curve, >= 0 (non-finite reads as very large)

    // The parameters made usable (non-finite or out-of-range ones replaced), so that a user of
    // the curve checks them once and not at each evaluation.
    struct Shape {
        float extremumSlip, extremumValue, asymptoteSlip, asymptoteValue;
        float value(float slip) const;  // as evaluate
    };
    Shape shape() const;

    // Curve force in N for a slip of either sign (the result is unsigned), before stiffness.
    float evaluate(float slip) const { return shape().value(slip); }
};

} // namespace vel
