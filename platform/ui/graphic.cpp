/*
 * Clamps colours for drawing and turns NaN channels into 0, leaving the stored tint as it was.
 */
#include "platform/ui/graphic.h"

#include <cmath>

namespace vel {

Color Graphic::clampColor(Color c) {
    auto c01 = [](float v) { return std::isnan(v) ? 0.0f : math::clamp01(v); };
    return {c01(c.r), c01(c.g), c01(c.b), c01(c.a)};
}

Color Graphic::drawColor() const { return clampColor(color); }

} // namespace vel
