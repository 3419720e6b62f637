// A 4x4 column-major matrix for projections and poses (column-major so it uploads to GL as is).
#pragma once

#include "platform/core/math.h"

namespace vel {

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    static Mat4 identity() { return {}; }
    static Mat4 translation(Vec3 t);
    static Mat4 scale(Vec3 s);
    static Mat4 rotation(Quat q);
    // Translation * rotation * scale.
    static Mat4 trs(Vec3 t, Quat q, Vec3 s);
    // Left-handed, +Z into the screen, depth mapped to -1..1 (GL clip space).
    static Mat4 perspective(float verticalFovDeg, float aspect, float nearClip, float farClip);
    static Mat4 orthographic(float halfHeight, float aspect, float nearClip, float farClip);
    // View matrix of an eye at `position` looking along rotation's forward.
    static Mat4 view(Vec3 position, Quat rotation);

    Mat4 operator*(const Mat4& o) const;
    Vec4 operator*(Vec4 v) const;
    Vec3 transformPoint(Vec3 p) const;      // w = 1, divided by the resulting w
    Vec3 transformDirection(Vec3 d) const;  // w = 0
    Mat4 inverse() const;                   // general inverse; identity for a singular matrix
    Mat4 transposed() const;
};

} // namespace vel
