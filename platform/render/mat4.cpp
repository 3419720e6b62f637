/*
 * Builds and combines 4x4 transforms for column vectors: in A * B, B acts first, and the
 * translation sits in column 3. Builders such as scale and perspective start from the identity
 * that a default Mat4 holds and write only the entries that differ. Points are multiplied with w =
 * 1 and then divided by the resulting w, while directions use w = 0 and so ignore translation.
 */
#include "platform/render/mat4.h"

#include <cmath>

namespace vel {

Mat4 Mat4::translation(Vec3 t) {
    Mat4 r;
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

Mat4 Mat4::scale(Vec3 s) {
    Mat4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
}

Mat4 Mat4::rotation(Quat q) {
    Mat4 r;
    // The columns of a rotation matrix are the rotated unit axes, so turning the three axes gives
    // the whole upper 3x3 block.
    Vec3 cx = q * Vec3::right(), cy = q * Vec3::up(), cz = q * Vec3::forward();
    for (int i = 0; i < 3; ++i) {
        r.at(i, 0) = cx[i];
        r.at(i, 1) = cy[i];
        r.at(i, 2) = cz[i];
    }
    return r;
}

Mat4 Mat4::trs(Vec3 t, Quat q, Vec3 s) {
    Mat4 r = rotation(q);
    for (int i = 0; i < 3; ++i) {
        // Scaling column i by component i equals multiplying by a scale matrix on the right. The
        // scale therefore acts along the object's own axes, before the rotation, and no full
        // matrix product is needed.
        r.at(i, 0) *= s.x;
        r.at(i, 1) *= s.y;
        r.at(i, 2) *= s.z;
    }
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
}

Mat4 Mat4::perspective(float fovDeg, float aspect, float n, float f) {
    Mat4 r;
    // Cotangent of half the vertical angle: 90 degrees gives 1, so a point at y = 5, z = 5 lands
    // on the upper edge (5 / 5 = 1).
    float t = 1.0f / std::tan(fovDeg * kDeg2Rad * 0.5f);
    r.at(0, 0) = t / aspect;
    r.at(1, 1) = t;
    // Left-handed: view-space +z is in front; clip w = z.
    r.at(2, 2) = (f + n) / (f - n);
    // With n = 1 and f = 3 this row computes 2z - 3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3
    // = 1. The two distances must differ, or the divisor is 0.
    r.at(2, 3) = -2.0f * f * n / (f - n);
    r.at(3, 2) = 1.0f;
    // Clears the 1 left from the identity; otherwise w would be z + 1.
    r.at(3, 3) = 0.0f;
    return r;
}

Mat4 Mat4::orthographic(float halfHeight, float aspect, float n, float f) {
    Mat4 r;
    r.at(0, 0) = 1.0f / (halfHeight * aspect);
    r.at(1, 1) = 1.0f / halfHeight;
    // Depth is linear here: n = 1 and f = 3 give z - 2, so 1 maps to -1 and 3 to 1. The last row
    // stays that of the identity, so w is 1 and size does not change with distance.
    r.at(2, 2) = 2.0f / (f - n);
    r.at(2, 3) = -(f + n) / (f - n);
    return r;
}

Mat4 Mat4::view(Vec3 position, Quat rotation) {
    Quat inv = rotation.inverse();
    // The eye is moved to the origin first and its rotation undone second; in the other order the
    // offset would be taken along the wrong axes.
    return Mat4::rotation(inv) * translation(-position);
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
            r.at(row, col) = s;
        }
    return r;
}

Vec4 Mat4::operator*(Vec4 v) const {
    float in[4] = {v.x, v.y, v.z, v.w}, out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = at(row, 0) * in[0] + at(row, 1) * in[1] + at(row, 2) * in[2] + at(row, 3) * in[3];
    return {out[0], out[1], out[2], out[3]};
}

Vec3 Mat4::transformPoint(Vec3 p) const {
    Vec4 r = *this * Vec4{p.x, p.y, p.z, 1.0f};
    // A w within 1e-12 of zero, as for a point in the eye's plane under perspective, is replaced
    // to avoid dividing by zero.
    float w = std::fabs(r.w) > 1e-12f ? r.w : 1e-12f;
    return {r.x / w, r.y / w, r.z / w};
}

Vec3 Mat4::transformDirection(Vec3 d) const {
    Vec4 r = *this * Vec4{d.x, d.y, d.z, 0.0f};
    return {r.x, r.y, r.z};
}

Mat4 Mat4::transposed() const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.at(row, col) = at(col, row);
    return r;
}

Mat4 Mat4::inverse() const {
    // Cofactor expansion (works on the raw array; the result is the inverse in the same layout).
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Reuses the cofactors just computed, so inv must be complete before this.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 r;
    // r is still the identity at this point. The limit is absolute: a uniform scale of 1e-7 has
    // determinant 1e-21 and already counts as singular.
    if (std::fabs(det) < 1e-20f) return r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
}

} // namespace vel
