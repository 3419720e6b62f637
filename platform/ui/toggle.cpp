/*
 * Keeps the stored state and the check mark's active flag in step; the state is stored and shown
 * before listeners run, so they read the new value.
 */
#include "platform/ui/toggle.h"

#include "platform/core/scene_object.h"

namespace vel {

void Toggle::setIsOn(bool on) {
    bool changed = on != on_;
    on_ = on;
    showState();
    if (changed) onValueChanged.invoke(on_);
}

void Toggle::setIsOnWithoutNotify(bool on) {
    on_ = on;
    showState();
}

void Toggle::onStart() { showState(); }

void Toggle::onPointerClick(const PointerEvent&) {
    if (isInteractable()) setIsOn(!on_);
}

void Toggle::showState() {
    if (SceneObject* mark = checkMark.get()) mark->setActive(on_);
}

} // namespace vel
