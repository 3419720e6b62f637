/*
 * Computes frames from the root down: a canvas or the window gives the first frame, and each rect
 * places its pivot in its parent's frame and adds its own turn and scale. Nothing is cached, so
 * frameOf walks the parents again on every call.
 */
#include "platform/ui/ui_layout.h"

#include "platform/core/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_rect.h"

namespace vel {

UiFrame UiLayout::canvasFrame(const Canvas& canvas) {
    float s = canvas.scaleFactor();
    Vec2 size = canvas.size();
    return {UiTransform{{s, 0}, {0, s}, {0, 0}}, Rect{0, 0, size.x, size.y}};
}

UiFrame UiLayout::screenFrame(const SceneObject& anyObject) {
    const Application& app = anyObject.world().app();
    return {UiTransform{}, Rect{0, 0, static_cast<float>(app.screenWidth), static_cast<float>(app.screenHeight)}};
}

UiFrame UiLayout::childFrame(const UiFrame& parent, const UiRect& rect) {
    const Rect& p = parent.local;
    Vec2 aMin{p.x + p.width * rect.anchorMin.x, p.y + p.height * rect.anchorMin.y};
    Vec2 aMax{p.x + p.width * rect.anchorMax.x, p.y + p.height * rect.anchorMax.y};
    // With equal anchors the span is zero and size is the plain width and height. With anchors 0
    // and 1 in a 200-wide parent, a size of -24 gives 176.
    Vec2 span = aMax - aMin;
    float w = span.x + rect.size.x;
    float h = span.y + rect.size.y;
    Vec2 reference{aMin.x + span.x * rect.pivot.x, aMin.y + span.y * rect.pivot.y};
    Vec2 pivotAt = reference + rect.position;

    // The object's local turn and scale, projected onto the screen plane.
    const SceneObject& o = rect.object();
    Quat q = o.localRotation();
    Vec3 s = o.localScale();
    Vec3 x = q * Vec3{1, 0, 0};
    Vec3 y = q * Vec3{0, 1, 0};
    UiTransform local{Vec2{x.x, x.y} * s.x, Vec2{y.x, y.y} * s.y, pivotAt};

    return {parent.toScreen.then(local), Rect{-rect.pivot.x * w, -rect.pivot.y * h, w, h}};
}

UiFrame UiLayout::frameOf(const SceneObject& object) {
    // A canvas ends the walk, so a UiRect on the same object does not affect the frame.
    if (auto* c = object.get<Canvas>()) return canvasFrame(*c);
    auto* r = object.get<UiRect>();
    SceneObject* parent = object.parent();
    if (!r) return parent ? frameOf(*parent) : screenFrame(object);
    return childFrame(parent ? frameOf(*parent) : screenFrame(object), *r);
}

} // namespace vel
