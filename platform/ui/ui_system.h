// The UI layer's per-world service (world.system<UiSystem>()). In beginFrame it hit-tests the
// pointers (the mouse and every finger, each on its own) against the widgets of the active
// canvases and raises pointer down / drag / up / click on the components of the widget each
// pressed, feeds typed text to the focused input field, and gives the renderer the widgets to
// draw in order. Main thread only.
#pragma once

#include <array>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/ref.h"
#include "platform/core/world.h"
#include "platform/ui/rect.h"

namespace vel {

class Canvas;
class Graphic;
class InputField;
class UiRect;

// One graphic to draw, in draw order (later items on top).
struct UiDrawItem {
    const Graphic* graphic = nullptr;     // an Image or a Label
    const UiRect* rect = nullptr;
    std::array<Vec2, 4> corners{};        // screen pixels: bottom-left, top-left, top-right, bottom-right
    Rect bounds;                          // axis-aligned bounds of the corners
    float rotation = 0;                   // degrees, counter-clockwise
    float scale = 1;                      // pixels per reference unit (font sizes, radii)
    Color tint = Color::white();          // the object's widget look (pressed, disabled), multiply in
};

class UiSystem : public Subsystem {
public:
    // Primary pointer button: the one widgets react to.
    static constexpr int kPointerButton = 0;

    explicit UiSystem(World& world);

    void beginFrame() override;

    // Active canvases, bottom first (sort order, then creation order).
    std::vector<Canvas*> canvases() const;
    // The topmost active pointer target under a screen point (pixels), or null. A target is an
    // object with a UiRect under an active canvas that has a graphic taking the pointer, a
    // widget, or a UiRect marked as pointer target.
    SceneObject* hitTest(Vec2 screenPixels) const;
    // Everything to draw this frame, canvas by canvas, hierarchy order.
    std::vector<UiDrawItem> drawList() const;

    // --- direct presses (tests, scripts): positions in screen pixels; the centre when omitted.
    // Each raises the event on every component of `target` (and of the widget it belongs to).
    void pointerDown(SceneObject& target, Vec2 screenPixels, int pointer = kMousePointer);
    void pointerDrag(SceneObject& target, Vec2 screenPixels, int pointer = kMousePointer);
    // With click set, a click follows the up (the pointer was released over the target).
    void pointerUp(SceneObject& target, Vec2 screenPixels, bool click = true, int pointer = kMousePointer);
    // Down, up and click at the centre of the target's rect.
    void click(SceneObject& target);

    // The object a pointer (the mouse, a finger) pressed and still holds, or null.
    SceneObject* pressedObject(int pointer = kMousePointer) const;
    InputField* focusedField() const;
    void setFocus(InputField* field);

    // --- game controllers: the d-pad or the left stick moves a focus among the widgets a tap
    // can reach now (the nearest in that direction), A presses the focused one (left and right
    // move a focused slider), B presses the reachable back widget (Selectable::padBack). The
    // focus shows only after the pad moved it; a tap or a click hides it again.
    bool padNavigation = true;  // the game turns it off while the pad drives a car

    // The player's text size on top of the window's scale: the renderer draws every label's
    // text this much larger, as far as the label's rect has room for it.
    static constexpr float kMinTextScale = 0.85f;
    static constexpr float kMaxTextScale = 1.5f;
    float textScale = 1.0f;
    SceneObject* padFocus() const;
    void setPadFocus(SceneObject* o);
    // The widgets a tap can reach now (not covered by another layer), in hierarchy order.
    std::vector<SceneObject*> reachableWidgets() const;

    // A screen point in a widget's own frame (reference units from its pivot).
    static Vec2 toLocal(const UiRect& rect, Vec2 screenPixels);

private:
    SceneObject* receiverFor(SceneObject& hit) const;
    void raise(SceneObject& target, int kind, const PointerEvent& e);
    // `fed` counts the bytes of the frame's typed text already given to the focused field.
    void handlePointer(size_t& fed);
    // Gives the focused field the typed text from `fed` up to byte `upTo`.
    void feedTyping(size_t& fed, size_t upTo);
    void handleTyping();
    void handlePad();
    void movePadFocus(Vec2 direction);

    // What one pointer pressed and holds, and where it was at its last event.
    struct Press {
        int pointer = kMousePointer;
        Ref<SceneObject> object;
        Vec2 last;
    };
    Press* pressOf(int pointer);
    void drag(Press& p, Vec2 position);

    World& world_;
    std::vector<Press> presses_;
    Ref<SceneObject> padFocus_;
    Vec2 stickWas_{};  // the left stick's direction in the last frame (-1, 0 or 1 each)
    Ref<InputField> focused_;
};

} // namespace vel
