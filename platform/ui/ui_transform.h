// A 2D affine map (rotation, scale, translation) from a widget's own frame to screen pixels.
#pragma once

#include "platform/core/math.h"

namespace vel {

struct UiTransform {
    // Columns: where the local x and y unit vectors go, then the image of the origin.
    Vec2 xAxis{1, 0};
    Vec2 yAxis{0, 1};
    Vec2 origin{0, 0};

    Vec2 apply(Vec2 p) const { return origin + xAxis * p.x + yAxis * p.y; }
    Vec2 applyDirection(Vec2 v) const { return xAxis * v.x + yAxis * v.y; }
    UiTransform then(const UiTransform& inner) const;  // this ∘ inner
    // Local point of a screen point; the origin for a degenerate (zero-area) map.
    Vec2 inverseApply(Vec2 p) const;
};

} // namespace vel
