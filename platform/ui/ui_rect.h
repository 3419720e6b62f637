// The rectangle of a widget, laid out against its parent's rectangle (or the canvas) in
// reference units. Every widget object carries one; layout is computed on demand from the
// hierarchy, the object's local rotation about Z and its local scale (x, y).
#pragma once

#include <array>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/ui/rect.h"
#include "platform/ui/ui_transform.h"

namespace vel {

class Canvas;

class UiRect : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};  // lower-left anchor, fraction of the parent rect; 0..1, default centre
    Vec2 anchorMax{0.5f, 0.5f};  // upper-right anchor, fraction of the parent rect; 0..1, default centre
    Vec2 pivot{0.5f, 0.5f};      // point of this rect that `position` places and turns about; 0..1
    Vec2 position{0, 0};         // reference units: pivot's offset from the anchors' reference point
    Vec2 size{100, 100};         // reference units: width and height, added to the anchors' span
    bool pointerTarget = false;  // receives pointer input even without a graphic or widget

    // Convenience: anchors 0..1, size 0, position 0: fills the parent.
    void stretch();
    // Anchors and pivot at one point of the parent (e.g. {0, 1} = top-left).
    void anchorAt(Vec2 point);

    // The canvas this rect belongs to (nearest ancestor with a Canvas), or null.
    Canvas* canvas() const;
    // Pixels per reference unit of that canvas (1 without a canvas).
    float scaleFactor() const;

    // This rect in its own frame, reference units, relative to the pivot.
    Rect localRect() const;
    // Own frame (reference units from the pivot) to screen pixels.
    UiTransform toScreen() const;
    // Screen corners, pixels, origin bottom-left: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec2, 4> screenCorners() const;
    // Axis-aligned bounds of the screen corners (the rect itself when not turned).
    Rect screenRect() const;
    Vec2 screenCenter() const;
    // Turn on screen, degrees, counter-clockwise positive (the object's Z turns up the chain).
    float screenRotation() const;

    // A screen point (pixels) in this rect's own frame: reference units from the pivot,
    // along the rect's turned axes.
    Vec2 screenToLocal(Vec2 screenPixels) const;
    // Same, from the rect's lower-left corner (0..size inside the rect).
    Vec2 screenToCorner(Vec2 screenPixels) const;
    bool containsScreenPoint(Vec2 screenPixels) const;
};

} // namespace vel
