// The tyre's implicit impulse against a fine scan of the equation it solves: across curves that
// fall, rise or stay flat after their peak and stiffnesses from a crash's loose grip to the
// near-infinite one of a car's first steps, the impulse is the root with the least slip left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/wheel_solver.h"

namespace {

using vel::WheelFrictionCurve;
using vel::WheelSolver;

constexpr float kDt = 0.02f;

WheelFrictionCurve curve(float es, float ev, float as, float av, float stiffness = 1.0f) {
    WheelFrictionCurve c;
    c.extremumSlip = es;
    c.extremumValue = ev;
    c.asymptoteSlip = as;
    c.asymptoteValue = av;
    c.stiffness = stiffness;
    return c;
}

// The largest impulse P in [0, hi] with dt·K·g((a - c·P) / scale) >= P, found on a fine grid:
// the root with the least slip left.
float scanned(float a, float c, float scale, const WheelFrictionCurve& g, float k, float hi) {
    const int n = 200000;
    for (int i = n; i >= 0; --i) {
        const double p = static_cast<double>(hi) * i / n;
        if (kDt * k * g.evaluate(static_cast<float>((a - c * p) / scale)) >= p) return static_cast<float>(p);
    }
    return 0.0f;
}

TEST(WheelSolver, TyreImpulseIsTheRootWithTheLeastSlipLeft) {
    const WheelFrictionCurve curves[] = {
        curve(2.0f, 6000.0f, 20.0f, 5000.0f),   // the cars' forward curve
        curve(0.2f, 9000.0f, 2.0f, 7500.0f),    // the cars' sideways curve
        curve(1.0f, 6000.0f, 1.5f, 500.0f),     // a steep fall after the peak
        curve(1.0f, 3000.0f, 4.0f, 8000.0f),    // rising again after the peak
        curve(1.0f, 6000.0f, 0.5f, 4000.0f),    // asymptote before the extremum: flat after the peak
    };
    const float stiffnesses[] = {0.17f, 1.33f, 2.0f, 40.0f, 1.0e4f};
    struct Slip { float a, c, scale, cap; };
    const Slip slips[] = {
        {0.5f, 1.0f / 400.0f, 1.0f, 1e9f},    // a little forward slip, no load bound
        {6.0f, 1.0f / 400.0f, 1.0f, 1e9f},    // wheel spin
        {30.0f, 1.0f / 900.0f, 1.0f, 120.0f}, // a locked wheel at speed, bounded by the load
        {1.5f, 1.0f / 600.0f, 20.0f, 1e9f},   // sideways slip at 20 m/s
        {12.0f, 1.0f / 600.0f, 8.0f, 150.0f}, // a slide
    };
    for (const WheelFrictionCurve& base : curves)
        for (float k : stiffnesses)
            for (const Slip& s : slips) {
                WheelFrictionCurve g = base;
                g.stiffness = k;
                const float hi = std::min(s.a / s.c, s.cap);
                const float want = scanned(s.a, s.c, s.scale, g, k, hi);
                const float got = WheelSolver::tyreImpulse(s.a, s.c, s.scale, g.shape(), k, kDt, s.cap);
                SCOPED_TRACE(::testing::Message() << "curve " << base.extremumSlip << "/" << base.extremumValue << "/"
                                                  << base.asymptoteSlip << "/" << base.asymptoteValue << ", stiffness "
                                                  << k << ", slip " << s.a << " in units of " << s.scale);
                EXPECT_GE(got, 0.0f);
                EXPECT_LE(got, hi);
                EXPECT_NEAR(got, want, 1e-4f * hi + 1e-4f);
            }
}

TEST(WheelSolver, TyreImpulseEdges) {
    const WheelFrictionCurve::Shape g = curve(2.0f, 6000.0f, 20.0f, 5000.0f).shape();
    // No slip, no response or no stiffness: nothing; a creep below the static threshold: stopped.
    EXPECT_EQ(WheelSolver::tyreImpulse(0.0f, 0.01f, 1.0f, g, 1.0f, kDt, 1e9f), 0.0f);
    EXPECT_EQ(WheelSolver::tyreImpulse(3.0f, 0.0f, 1.0f, g, 1.0f, kDt, 1e9f), 0.0f);
    EXPECT_EQ(WheelSolver::tyreImpulse(3.0f, 0.01f, 1.0f, g, 0.0f, kDt, 1e9f), 0.0f);
    EXPECT_FLOAT_EQ(WheelSolver::tyreImpulse(0.01f, 0.01f, 1.0f, g, 1.0f, kDt, 1e9f), 1.0f);
    // A near-infinite stiffness stops the slip, or gives the load's bound when that is less.
    EXPECT_NEAR(WheelSolver::tyreImpulse(3.0f, 0.01f, 1.0f, g, 1e6f, kDt, 1e9f), 300.0f, 0.01f);
    EXPECT_FLOAT_EQ(WheelSolver::tyreImpulse(3.0f, 0.01f, 1.0f, g, 1e6f, kDt, 50.0f), 50.0f);
    // A non-finite slip gets the bound, never a NaN.
    EXPECT_FLOAT_EQ(WheelSolver::tyreImpulse(INFINITY, 0.01f, 1.0f, g, 1.0f, kDt, 50.0f), 50.0f);
}

} // namespace
