/*
 * Tracks whether the pointer holds the widget and picks its tint from that; disabling clears the
 * press, so it does not return pressed.
 */
#include "platform/ui/selectable.h"

namespace vel {

bool Selectable::isInteractable() const { return interactable && isActiveAndEnabled(); }

Color Selectable::tint() const {
    if (!interactable) return disabledTint;
    return pressed_ ? pressedTint : normalTint;
}

void Selectable::onPointerDown(const PointerEvent&) { pressed_ = interactable; }

void Selectable::onPointerUp(const PointerEvent&) { pressed_ = false; }

void Selectable::onDisable() { pressed_ = false; }

} // namespace vel
