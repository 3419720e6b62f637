/*
 * Derives the drawn fill amount and picture rectangle on request, without altering the stored
 * fields.
 */
#include "platform/ui/image.h"

#include <cmath>

#include "platform/ui/sprite.h"

namespace vel {

float Image::drawFillAmount() const { return std::isnan(fillAmount) ? 0.0f : math::clamp01(fillAmount); }

Rect Image::fittedRect(const Rect& rect) const {
    if (!preserveAspect || !sprite || sprite->width() <= 0 || sprite->height() <= 0 || rect.width <= 0 ||
        rect.height <= 0)
        return rect;
    float aspect = static_cast<float>(sprite->width()) / static_cast<float>(sprite->height());
    float w = rect.width, h = rect.height;
    // The tighter side decides: a square sprite in a 200 by 100 rectangle becomes 100 by 100,
    // shifted 50 to the right to stay centred.
    if (w / h > aspect)
        w = h * aspect;
    else
        h = w / aspect;
    return {rect.x + (rect.width - w) * 0.5f, rect.y + (rect.height - h) * 0.5f, w, h};
}

} // namespace vel
