/*
 * Keeps a value inside a range and mirrors it in the anchors of the fill and handle. Setters and
 * pointer events all end in apply(), which clamps, stores, moves the parts and then tells
 * listeners. Pointer positions first become a 0..1 fraction along the slider's axis.
 */
#include "platform/ui/slider.h"

#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/ui/ui_rect.h"

namespace vel {

float Slider::clampValue(float v) const {
    // The range may run backwards, with the minimum above the maximum.
    float lo = std::min(min_, max_), hi = std::max(min_, max_);
    v = math::clamp(v, lo, hi);
    // Rounding can leave the range, so it is clamped again to whole bounds: in 0..2.6, 2.6 rounds
    // to 3 and comes back to 2.
    if (whole_) v = math::clamp(std::round(v), std::ceil(lo), std::floor(hi));
    return v;
}

void Slider::apply(float v, bool notify) {
    if (std::isnan(v)) return;
    float next = clampValue(v);
    bool changed = next != value_;
    value_ = next;
    // Runs even when the value is unchanged, because a new range moves its position; it precedes
    // the listeners, so they find the parts already moved.
    updateParts();
    if (changed && notify) onValueChanged.invoke(value_);
}

void Slider::setValue(float v) { apply(v, true); }
void Slider::setValueWithoutNotify(float v) { apply(v, false); }

void Slider::setMinValue(float v) { setRange(v, max_); }
void Slider::setMaxValue(float v) { setRange(min_, v); }

void Slider::setRange(float minValue, float maxValue) {
    if (std::isnan(minValue) || std::isnan(maxValue)) return;
    min_ = minValue;
    max_ = maxValue;
    apply(value_, true);
}

void Slider::setWholeNumbers(bool whole) {
    whole_ = whole;
    apply(value_, true);
}

float Slider::normalizedValue() const {
    float span = max_ - min_;
    if (std::fabs(span) < kEpsilon) return 0;
    // Works for a backwards range too: from 10 to 0, value 7 gives -3 / -10 = 0.3.
    return math::clamp01((value_ - min_) / span);
}

void Slider::setNormalizedValue(float t) {
    if (std::isnan(t)) return;
    setValue(min_ + (max_ - min_) * math::clamp01(t));
}

void Slider::onStart() { updateParts(); }

void Slider::onPointerDown(const PointerEvent& e) {
    Selectable::onPointerDown(e);
    followPointer(e.position);
}

void Slider::onPointerDrag(const PointerEvent& e) { followPointer(e.position); }

void Slider::followPointer(Vec2 screenPixels) {
    if (!isInteractable()) return;
    auto* rect = object().get<UiRect>();
    if (!rect) return;
    Rect local = rect->localRect();
    Vec2 p = rect->screenToCorner(screenPixels);
    bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    float extent = horizontal ? local.width : local.height;
    if (extent <= 0) return;
    float t = (horizontal ? p.x : p.y) / extent;
    // The fraction is measured from the left or bottom corner, so directions starting at the
    // opposite end flip it.
    if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom) t = 1 - t;
    setNormalizedValue(t);
}

void Slider::updateParts() {
    float t = normalizedValue();
    bool horizontal = direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    auto axis = [horizontal](Vec2& v) -> float& { return horizontal ? v.x : v.y; };
    if (UiRect* fill = fillRect.get()) {
        // At t = 0.25 the fill spans 0..0.25, or 0.75..1 when reversed; the cross axis is left
        // alone.
        axis(fill->anchorMin) = reversed ? 1 - t : 0;
        axis(fill->anchorMax) = reversed ? 1 : t;
    }
    if (UiRect* handle = handleRect.get()) {
        float at = reversed ? 1 - t : t;
        axis(handle->anchorMin) = at;
        axis(handle->anchorMax) = at;
    }
}

} // namespace vel
