/*
 * Composes affine maps and inverts them by determinants; axes are mapped as directions, so the
 * outer translation enters once, through the inner origin.
 */
#include "platform/ui/ui_transform.h"

#include <cmath>

namespace vel {

UiTransform UiTransform::then(const UiTransform& inner) const {
    return {applyDirection(inner.xAxis), applyDirection(inner.yAxis), apply(inner.origin)};
}

Vec2 UiTransform::inverseApply(Vec2 p) const {
    float det = xAxis.x * yAxis.y - yAxis.x * xAxis.y;
    if (std::fabs(det) < 1e-12f) return {};
    Vec2 d = p - origin;
    return {(d.x * yAxis.y - yAxis.x * d.y) / det, (xAxis.x * d.y - d.x * xAxis.y) / det};
}

} // namespace vel
