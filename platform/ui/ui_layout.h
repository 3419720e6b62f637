// Layout of widget rects: the frame (own units to screen pixels, and the rect in own units) of
// a canvas, of a rect inside its parent's frame, and of any object by walking up to its canvas.
#pragma once

#include "platform/ui/rect.h"
#include "platform/ui/ui_transform.h"

namespace vel {

class Canvas;
class SceneObject;
class UiRect;

struct UiFrame {
    UiTransform toScreen;  // own units (from the pivot) to screen pixels
    Rect local;            // the rect in own units, relative to the pivot
};

class UiLayout {
public:
    static UiFrame canvasFrame(const Canvas& canvas);
    // The whole window at one pixel per unit (rects outside any canvas).
    static UiFrame screenFrame(const SceneObject& anyObject);
    static UiFrame childFrame(const UiFrame& parent, const UiRect& rect);
    // The frame of an object: its canvas's, its rect's, or (no rect) its parent's.
    static UiFrame frameOf(const SceneObject& object);
};

} // namespace vel
