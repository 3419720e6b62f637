// A slider: a value between a minimum and a maximum, set by code or by dragging the pointer
// along it. It moves its optional fill and handle parts to show the value. Pointer events come
// from the UI system; the parts are laid out when the value changes.
#pragma once

#include "platform/core/ref.h"
#include "platform/ui/listeners.h"
#include "platform/ui/selectable.h"

namespace vel {

class UiRect;

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Slider : public Selectable {
public:
    SliderDirection direction = SliderDirection::LeftToRight;
    Ref<UiRect> fillRect;    // stretched from the start to the value; optional
    Ref<UiRect> handleRect;  // placed at the value; optional
    Listeners<float> onValueChanged;  // after the value changed (by code or drag)

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    bool wholeNumbers() const { return whole_; }
    // Each re-clamps the value (listeners run when it changes).
    void setMinValue(float v);
    void setMaxValue(float v);
    void setRange(float minValue, float maxValue);
    void setWholeNumbers(bool whole);

    float value() const { return value_; }
    // Clamped to the range (rounded with whole numbers); NaN is ignored. Listeners run on change.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    // Value as 0..1 of the range (0 for an empty range).
    float normalizedValue() const;
    void setNormalizedValue(float t);

protected:
    void onStart() override;
    void onPointerDown(const PointerEvent& e) override;
    void onPointerDrag(const PointerEvent& e) override;

private:
    float clampValue(float v) const;
    void apply(float v, bool notify);
    void followPointer(Vec2 screenPixels);
    void updateParts();

    float min_ = 0, max_ = 1;
    float value_ = 0;
    bool whole_ = false;
};

} // namespace vel
