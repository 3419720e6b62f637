/*
 * Chooses the main camera and converts between world space and window pixels. Both conversions use
 * the same projection and view matrices, built from the draw pose, so picking agrees with what is
 * drawn.
 */
#include "platform/render/camera.h"

#include "platform/core/world.h"
#include "platform/render/draw_pose.h"

namespace vel {

namespace {
constexpr float kMinFov = 1.0f, kMaxFov = 179.0f;
constexpr float kMinNear = 0.001f;
} // namespace

Camera* Camera::main(World& w) {
    Camera* best = nullptr;
    for (Camera* c : w.findAll<Camera>()) {
        if (!c->enabled()) continue;
        if (c->object().tag() == kMainCameraTag) return c;
        // The strict comparison keeps the first camera found when depths are equal.
        if (!best || c->depth < best->depth) best = c;
    }
    return best;
}

float Camera::aspect(int screenWidth, int screenHeight) const {
    // At least one pixel each way, so an empty viewport or window cannot cause a division by zero.
    float w = std::max(1.0f, viewport.width * static_cast<float>(screenWidth));
    float h = std::max(1.0f, viewport.height * static_cast<float>(screenHeight));
    return w / h;
}

Mat4 Camera::viewMatrix() const {
    DrawPose p = DrawPose::of(object());
    return Mat4::view(p.position, p.rotation);
}

Mat4 Camera::projectionMatrix(float aspectRatio) const {
    float n = std::max(kMinNear, nearClip);
    // Keeps the far plane beyond the near one, since equal planes would make the projection divide
    // by zero.
    float f = std::max(n * 1.001f, farClip);
    if (orthographic) return Mat4::orthographic(std::max(kEpsilon, orthographicSize), aspectRatio, n, f);
    return Mat4::perspective(math::clamp(fieldOfView, kMinFov, kMaxFov), aspectRatio, n, f);
}

Vec3 Camera::worldToScreenPoint(Vec3 p) const {
    const Application& app = world().app();
    Mat4 vp = projectionMatrix(aspect(app.screenWidth, app.screenHeight)) * viewMatrix();
    Vec4 clip = vp * Vec4{p.x, p.y, p.z, 1.0f};
    float distance = viewMatrix().transformPoint(p).z;
    // A point level with the eye has w near zero, so a tiny value stands in for the divisor.
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    float nx = clip.x / w * 0.5f + 0.5f, ny = clip.y / w * 0.5f + 0.5f;
    // A centred point has nx = 0.5; with viewport x 0.75, width 0.25 and a 1000 pixel screen it
    // lands at 875.
    float sx = (viewport.x + nx * viewport.width) * static_cast<float>(app.screenWidth);
    float sy = (viewport.y + ny * viewport.height) * static_cast<float>(app.screenHeight);
    return {sx, sy, distance};
}

Ray Camera::screenPointToRay(Vec2 s) const {
    const Application& app = world().app();
    float nx = (s.x / std::max(1, app.screenWidth) - viewport.x) / std::max(kEpsilon, viewport.width);
    float ny = (s.y / std::max(1, app.screenHeight) - viewport.y) / std::max(kEpsilon, viewport.height);
    Mat4 inv = (projectionMatrix(aspect(app.screenWidth, app.screenHeight)) * viewMatrix()).inverse();
    // Unprojects the pixel on the near (-1) and far (1) planes, which serves perspective and
    // orthographic views alike; the ray starts on the near plane, not at the eye.
    Vec3 a = inv.transformPoint({nx * 2 - 1, ny * 2 - 1, -1});
    Vec3 b = inv.transformPoint({nx * 2 - 1, ny * 2 - 1, 1});
    return {a, (b - a).normalized()};
}

} // namespace vel
