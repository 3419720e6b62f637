/*
 * Implements the vector, colour, quaternion and angle operations too long for the header.
 * Near-zero, parallel and opposite inputs take their own branches, because a length, sine or cross
 * product that vanishes there gives no usable direction. The quaternion interpolators negate one
 * end when the dot product is negative, since q and -q are the same rotation and this picks the
 * shorter arc. Angles come in and go out in degrees and are radians only around the trigonometric
 * calls.
 */
#include "platform/core/math.h"

namespace vel {

Vec3 Vec3::blend(Vec3 a, Vec3 b, float t) {
    t = math::clamp01(t);
    return a + (b - a) * t;
}

Vec3 Vec3::stepToward(Vec3 a, Vec3 b, float maxDelta) {
    Vec3 d = b - a;
    float len = d.length();
    // The second test matters for a negative maxDelta: with a equal to b the first one fails and d
    // / len would divide by zero.
    if (len <= maxDelta || len == 0.0f) return b;
    return a + d / len * maxDelta;
}

float Vec3::angle(Vec3 a, Vec3 b) {
    float denom = std::sqrt(a.sqrLength() * b.sqrLength());
    if (denom < 1e-15f) return 0.0f;
    // Rounding can push the cosine slightly past 1, where acos returns NaN, hence the clamp.
    return std::acos(math::clamp(dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
}

Vec3 Vec3::slerp(Vec3 a, Vec3 b, float t) {
    t = math::clamp01(t);
    float la = a.length(), lb = b.length();
    if (la < kEpsilon || lb < kEpsilon) return blend(a, b, t);
    Vec3 ua = a / la, ub = b / lb;
    float c = math::clamp(dot(ua, ub), -1.0f, 1.0f);
    float theta = std::acos(c);
    float len = la + (lb - la) * t;
    // Below this angle the cross product is shorter than kEpsilon, so normalized() would return a
    // zero axis.
    if (theta < 1e-5f) return blend(ua, ub, t).normalized() * len;
    Vec3 axis = cross(ua, ub);
    if (axis.sqrLength() < 1e-12f) {
        // Opposite directions: any perpendicular axis gives a valid half turn.
        axis = cross(ua, std::fabs(ua.x) < 0.9f ? Vec3::right() : Vec3::up());
    }
    return Quat::angleAxis(theta * t * kRad2Deg, axis.normalized()) * ua * len;
}

Vec3 Vec3::project(Vec3 v, Vec3 n) {
    float s = n.sqrLength();
    if (s < 1e-15f) return {};
    return n * (dot(v, n) / s);
}

Color Color::blend(Color a, Color b, float t) {
    t = math::clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Quat Quat::angleAxis(float degrees, Vec3 axis) {
    Vec3 n = axis.normalized();
    // A quaternion stores half the turn: 90 degrees about Y gives y = sin 45 and w = cos 45, both
    // about 0.7071.
    float h = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quat Quat::euler(float xDeg, float yDeg, float zDeg) {
    Quat qx = angleAxis(xDeg, Vec3::right());
    Quat qy = angleAxis(yDeg, Vec3::up());
    Quat qz = angleAxis(zDeg, Vec3::forward());
    return qy * qx * qz;
}

Quat Quat::normalized() const {
    float l = std::sqrt(dot(*this, *this));
    if (l < 1e-12f) return identity();
    return {x / l, y / l, z / l, w / l};
}

Vec3 Quat::operator*(Vec3 v) const {
    // v + 2w(u x v) + 2u x (u x v), u the vector part.
    Vec3 u{x, y, z};
    Vec3 t = Vec3::cross(u, v) * 2.0f;
    return v + t * w + Vec3::cross(u, t);
}

Vec3 Quat::eulerAngles() const {
    Quat q = normalized();
    // Rotation matrix entries needed for R = Ry * Rx * Rz.
    float m02 = 2 * (q.x * q.z + q.w * q.y);
    float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    float m12 = 2 * (q.y * q.z - q.w * q.x);
    float m10 = 2 * (q.x * q.y + q.w * q.z);
    float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    // In this order m12 is -sin(pitch), m02 and m22 are the sine and cosine of yaw times
    // cos(pitch), and m10 and m11 the same for roll. atan2 cancels the shared factor, which works
    // only while cos(pitch) is not close to zero.
    float sp = math::clamp(-m12, -1.0f, 1.0f);
    float pitch = std::asin(sp);
    float yaw, roll;
    if (std::fabs(sp) < 0.99999f) {
        yaw = std::atan2(m02, m22);
        roll = std::atan2(m10, m11);
    } else {
        // Looking straight up or down: yaw and roll share one axis, give it all to yaw.
        float m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
        // With roll taken as 0, m00 is cos(yaw) and m20 is -sin(yaw).
        float m20 = 2 * (q.x * q.z - q.w * q.y);
        yaw = std::atan2(-m20, m00);
        roll = 0.0f;
    }
    auto wrap = [](float rad) {
        float d = math::wrap360(rad * kRad2Deg);
        // A tiny negative angle such as -0.000001 plus 360 rounds to 360 in a float, so that
        // result is folded to 0.
        return d >= 360.0f ? 0.0f : d;
    };
    return {wrap(pitch), wrap(yaw), wrap(roll)};
}

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    Vec3 f = forward.normalized();
    // normalized() gives length 1 or exactly zero, so 0.5 separates the two.
    if (f.sqrLength() < 0.5f) return identity();
    Vec3 r = Vec3::cross(up, f);
    // An up parallel to forward leaves no right vector, so another axis that cannot be parallel to
    // f stands in.
    if (r.sqrLength() < 1e-10f) r = Vec3::cross(std::fabs(f.y) < 0.9f ? Vec3::up() : Vec3::forward(), f);
    r = r.normalized();
    Vec3 u = Vec3::cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    // Each branch finds one component by square root, with s four times that component, and
    // divides by s for the rest; picking a large one keeps the divisor away from zero. A half turn
    // about Y has m11 = 1 and m00 = m22 = -1, so the trace is -1, the third branch gives s = 4 and
    // y = 1.
    float trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0) {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.normalized();
}

Quat Quat::fromToRotation(Vec3 a, Vec3 b) {
    Vec3 ua = a.normalized(), ub = b.normalized();
    float c = Vec3::dot(ua, ub);
    if (c > 0.999999f) return identity();
    if (c < -0.999999f) {
        Vec3 axis = Vec3::cross(ua, std::fabs(ua.x) < 0.9f ? Vec3::right() : Vec3::up()).normalized();
        return angleAxis(180.0f, axis);
    }
    Vec3 axis = Vec3::cross(ua, ub);
    // The cross product has length sin(angle), and (sin, 1 + cos) points the same way as (sin,
    // cos) of the half angle, so normalising is enough. At 180 degrees all four parts vanish,
    // which is why that case is handled above.
    Quat q{axis.x, axis.y, axis.z, 1.0f + c};
    return q.normalized();
}

float Quat::angle(Quat a, Quat b) {
    // The dot product is the cosine of half the angle between the rotations, hence the doubling
    // below.
    float k = std::min(std::fabs(dot(a, b)), 1.0f);
    return k > 0.999999f ? 0.0f : 2.0f * std::acos(k) * kRad2Deg;
}

Quat Quat::nlerp(Quat a, Quat b, float t) {
    t = math::clamp01(t);
    if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    return r.normalized();
}

Quat Quat::slerp(Quat a, Quat b, float t) { return slerpUnclamped(a, b, math::clamp01(t)); }

Quat Quat::slerpUnclamped(Quat a, Quat b, float t) {
    float c = dot(a, b);
    if (c < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    // Dividing by sin(theta) loses precision as the ends meet, and over so short an arc a
    // normalised linear blend is nearly identical.
    if (c > 0.9995f) {
        Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
        return r.normalized();
    }
    float theta = std::acos(std::min(c, 1.0f));
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    Quat r{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    return r.normalized();
}

Quat Quat::rotateTowards(Quat from, Quat to, float maxDegrees) {
    float a = angle(from, to);
    // angle() reports 0 for rotations less than about 0.16 degrees apart, so those snap to `to`.
    // Otherwise 90 degrees apart with maxDegrees 30 gives t = 1/3.
    if (a == 0.0f) return to;
    return slerpUnclamped(from, to, std::min(1.0f, maxDegrees / a));
}

namespace math {

float deltaAngle(float a, float b) {
    // From 350 to 10 the wrapped difference is 20; from 10 to 350 it is 340, which becomes -20.
    float d = wrap360(b - a);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

float smoothDamp(float current, float goal, float& velocity, float smoothTime, float dt, float maxSpeed) {
    float T = std::max(0.0001f, smoothTime);
    float omega = 2.0f / T;
    float x = omega * dt;
    // Approximates exp(-x) and stays between 0 and 1 for non-negative x, so a long frame cannot
    // make the motion blow up.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float c = current - goal;
    float maxChange = maxSpeed * T;
    // Limiting the distance treated as remaining limits the speed; the default infinite maxSpeed
    // leaves it unchanged.
    c = clamp(c, -maxChange, maxChange);
    float target = current - c;
    float q = (velocity + omega * c) * dt;
    velocity = (velocity - omega * q) * e;
    float result = target + (c + q) * e;
    // True when the step has passed the goal from either side; it then stops there with no
    // velocity left to swing back.
    if ((goal - current > 0.0f) == (result > goal)) {
        result = goal;
        velocity = 0.0f;
    }
    return result;
}

float smoothDampAngle(float current, float wanted, float& velocity, float smoothTime, float dt) {
    float delta = wrap360(wanted - current);
    if (delta > 180.0f) delta -= 360.0f;
    // The target is unwrapped, so 350 toward 10 heads for 370 and the result may leave 0..360.
    return smoothDamp(current, current + delta, velocity, smoothTime, dt);
}

} // namespace math
} // namespace vel
