// Base of the widgets a player operates (buttons, sliders, toggles, drop-downs, input fields):
// an interactable flag and the pressed look. The UI system raises the pointer events on it;
// a derived widget that overrides a pointer handler calls the base one first.
#pragma once

#include "platform/core/component.h"
#include "platform/core/input.h"
#include "platform/core/math.h"

namespace vel {

class Selectable : public Component {
public:
    bool interactable = true;                          // takes clicks and drags; default true
    Color normalTint = Color::white();                 // multiplied into the object's graphics
    Color pressedTint{0.78f, 0.78f, 0.78f, 1.0f};      // while the pointer holds it
    Color disabledTint{0.78f, 0.78f, 0.78f, 0.5f};     // while not interactable
    // B on a game controller presses this widget while a tap can reach it (a panel's Cancel,
    // Close or Back); default false.
    bool padBack = false;

    bool pressed() const { return pressed_; }
    // Interactable, enabled and active in the hierarchy.
    bool isInteractable() const;
    // The tint the renderer multiplies into this object's graphics now.
    Color tint() const;

protected:
    void onPointerDown(const PointerEvent&) override;
    void onPointerUp(const PointerEvent&) override;
    void onDisable() override;

private:
    bool pressed_ = false;
};

} // namespace vel
