// A push button: calls its click listeners when the pointer goes down and up on it (or a test
// or script clicks it through the UI system). Called by the UI system in its input phase.
#pragma once

#include "platform/ui/listeners.h"
#include "platform/ui/selectable.h"

namespace vel {

class Button : public Selectable {
public:
    Listeners<> onClick;  // run on each click while interactable

    // Clicks it from code: the listeners run when it is interactable.
    void click();

protected:
    void onPointerClick(const PointerEvent&) override;
};

} // namespace vel
