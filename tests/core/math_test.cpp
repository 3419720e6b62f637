/*
 * Checks rotations, scalar helpers, damping and interpolation against values worked out by hand,
 * with angles in degrees. Rotations are judged by a vector they turn, the angle between them or
 * the Euler angles read back, not by raw quaternion components.
 */
#include <gtest/gtest.h>

#include "platform/core/math.h"

using namespace vel;

static void expectVec(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Math, RotationConvention) {
    // A positive yaw turns right (forward goes to +X); positive pitch looks down.
    expectVec(Quat::euler(0, 90, 0) * Vec3::forward(), Vec3::right());
    expectVec(Quat::euler(90, 0, 0) * Vec3::forward(), Vec3::down());
    expectVec(Quat::euler(0, 0, 90) * Vec3::right(), Vec3::up());
    // Yaw is outermost: roll then pitch then yaw.
    Quat q = Quat::euler(30, 40, 50);
    Quat composed = Quat::euler(0, 40, 0) * Quat::euler(30, 0, 0) * Quat::euler(0, 0, 50);
    expectVec(q * Vec3(1, 2, 3), composed * Vec3(1, 2, 3));
}

TEST(Math, EulerAnglesReadBackInZeroTo360) {
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{30, 40, 50}, {30, 40, 50}},   {{-10, -20, -30}, {350, 340, 330}}, {{0, 370, 0}, {0, 10, 0}},
        {{0, 0, 0}, {0, 0, 0}},         {{10, 180, 0}, {10, 180, 0}},
    };
    for (auto& c : cases) {
        Vec3 e = Quat::euler(c.in).eulerAngles();
        SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
        // Looser than the default tolerance, since these are degrees that went through a
        // quaternion and back.
        expectVec(e, c.out, 2e-3f);
        EXPECT_GE(e.x, 0);
        EXPECT_LT(e.y, 360);
    }
}

TEST(Math, ScalarHelpers) {
    EXPECT_EQ(math::stepToward(0, 1, 0.07f), 0.07f);
    // 0.98 + 0.07 would pass the target, so the step must land on exactly 1.
    EXPECT_EQ(math::stepToward(0.98f, 1, 0.07f), 1.0f);
    EXPECT_EQ(math::stepToward(0, -1, 0.2f), -0.2f);
    EXPECT_EQ(math::blend(0, 10, 2), 10);
    EXPECT_EQ(math::blend(0, 10, -1), 0);
    EXPECT_FLOAT_EQ(math::blend(1, 5, 0.02f), 1.08f);
    EXPECT_EQ(math::wrap360(-30), 330);
    // The range is half open: a full turn gives 0, not 360.
    EXPECT_EQ(math::wrap360(720), 0);
    EXPECT_FLOAT_EQ(math::wrap360(361), 1);
}

TEST(Math, SmoothDampAngleTakesTheShortWayAndNeverOvershoots) {
    float vel = 0;
    float a = math::smoothDampAngle(350, 10, vel, 0.3f, 0.02f);
    EXPECT_GT(a, 350);  // heads up through 360, not down through 180
    float x = 0;
    // The velocity is carried from call to call through this variable, so the second run must
    // start from rest.
    vel = 0;
    for (int i = 0; i < 500; ++i) {
        x = math::smoothDamp(x, 1, vel, 0.1f, 0.02f);
        EXPECT_LE(x, 1.0f);
    }
    EXPECT_NEAR(x, 1.0f, 1e-4f);
}

TEST(Math, QuaternionInterpolation) {
    Quat a = Quat::identity(), b = Quat::euler(0, 90, 0);
    EXPECT_NEAR(Quat::angle(a, Quat::slerp(a, b, 0.5f)), 45, 1e-3);
    EXPECT_NEAR(Quat::angle(a, Quat::nlerp(a, b, 2.0f)), 90, 1e-3);  // fraction clamped
    // Negating all four components leaves the rotation the same. Without a sign flip inside slerp,
    // halfway to negB would be 135 degrees from a instead of 45.
    Quat negB{-b.x, -b.y, -b.z, -b.w};
    EXPECT_NEAR(Quat::angle(a, Quat::slerp(a, negB, 0.5f)), 45, 1e-3);  // shorter arc
    EXPECT_EQ(Quat::angle(a, a), 0.0f);
    expectVec(Vec3::slerp(Vec3::forward(), Vec3::right(), 0.5f), Vec3(0.70710678f, 0, 0.70710678f));
    expectVec(Quat::lookRotation(Vec3::right()) * Vec3::forward(), Vec3::right());
}
