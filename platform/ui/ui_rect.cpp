/*
 * Answers questions about a widget's place by asking UiLayout for a fresh frame and mapping points
 * through it. Corners and centres go from own units to pixels, while pointer positions go back
 * through the inverse map, which keeps the tests right for turned and scaled rects.
 */
#include "platform/ui/ui_rect.h"

#include <algorithm>
#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_layout.h"

namespace vel {

void UiRect::stretch() {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    size = {0, 0};
    position = {0, 0};
}

void UiRect::anchorAt(Vec2 point) {
    // With position zero, the rect's own point lands on the same point of the parent: {1, 0.5}
    // puts right edge on right edge.
    anchorMin = anchorMax = pivot = point;
}

Canvas* UiRect::canvas() const { return object().getInParent<Canvas>(); }

float UiRect::scaleFactor() const {
    Canvas* c = canvas();
    return c ? c->scaleFactor() : 1.0f;
}

Rect UiRect::localRect() const { return UiLayout::frameOf(object()).local; }

UiTransform UiRect::toScreen() const { return UiLayout::frameOf(object()).toScreen; }

std::array<Vec2, 4> UiRect::screenCorners() const {
    UiFrame f = UiLayout::frameOf(object());
    const Rect& r = f.local;
    return {f.toScreen.apply({r.x, r.y}), f.toScreen.apply({r.x, r.yMax()}),
            f.toScreen.apply({r.xMax(), r.yMax()}), f.toScreen.apply({r.xMax(), r.y})};
}

Rect UiRect::screenRect() const {
    auto c = screenCorners();
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vec2& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Vec2 UiRect::screenCenter() const {
    UiFrame f = UiLayout::frameOf(object());
    return f.toScreen.apply(f.local.center());
}

float UiRect::screenRotation() const {
    Vec2 x = toScreen().xAxis;
    // atan2 wraps the total turn into -180..180: two nested turns of 100 degrees read as -160.
    float deg = std::atan2(x.y, x.x) * kRad2Deg;
    return deg;
}

Vec2 UiRect::screenToLocal(Vec2 screenPixels) const { return toScreen().inverseApply(screenPixels); }

Vec2 UiRect::screenToCorner(Vec2 screenPixels) const {
    UiFrame f = UiLayout::frameOf(object());
    // The rect's minimum is minus pivot times size, so with a centred pivot and width 100, x = 0
    // becomes 50.
    return f.toScreen.inverseApply(screenPixels) - f.local.min();
}

bool UiRect::containsScreenPoint(Vec2 screenPixels) const {
    UiFrame f = UiLayout::frameOf(object());
    return f.local.contains(f.toScreen.inverseApply(screenPixels));
}

} // namespace vel
