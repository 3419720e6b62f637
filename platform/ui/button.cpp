/*
 * Sends pointer and scripted clicks through one interactability check before listeners run.
 */
#include "platform/ui/button.h"

namespace vel {

void Button::click() {
    if (isInteractable()) onClick.invoke();
}

void Button::onPointerClick(const PointerEvent&) { click(); }

} // namespace vel
