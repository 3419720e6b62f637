/*
 * Turns a label's projected height and distance into a drawn size, opacity and visibility.
 */
#include "platform/render/text_label_3d.h"

#include <algorithm>
#include <cmath>

namespace vel {

TextLabel3D::Look TextLabel3D::lookAt(float projectedPixels, float distance) const {
    Look look;
    // Negated so that a NaN distance is rejected too.
    if (!(distance > 0.0f) || distance > maxDistance || !std::isfinite(projectedPixels)) return look;
    const float lo = std::max(1.0f, minPixels), hi = std::max(lo, maxPixels);
    look.pixels = std::clamp(projectedPixels, lo, hi);
    const float from = std::clamp(fadeFrom, 0.0f, 1.0f) * maxDistance;
    // With the default fields, 150 m gives (200 - 150) / (200 - 100) = 0.5.
    look.alpha = distance <= from ? 1.0f : std::clamp((maxDistance - distance) / std::max(1e-3f, maxDistance - from), 0.0f, 1.0f);
    look.visible = look.alpha > 0.01f;
    return look;
}

} // namespace vel
