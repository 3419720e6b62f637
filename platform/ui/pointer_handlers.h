// Forwards the pointer events of its object to listeners, so a scene can wire a widget's
// down/drag/up/click to any operation (pedals, on-screen controls) without a new component.
// Raised by the UI system in its input phase.
#pragma once

#include "platform/core/component.h"
#include "platform/core/input.h"
#include "platform/ui/listeners.h"

namespace vel {

class PointerHandlers : public Component {
public:
    Listeners<const PointerEvent&> onDown;
    Listeners<const PointerEvent&> onDrag;
    Listeners<const PointerEvent&> onUp;
    Listeners<const PointerEvent&> onClick;

protected:
    void onPointerDown(const PointerEvent& e) override { onDown.invoke(e); }
    void onPointerDrag(const PointerEvent& e) override { onDrag.invoke(e); }
    void onPointerUp(const PointerEvent& e) override { onUp.invoke(e); }
    void onPointerClick(const PointerEvent& e) override { onClick.invoke(e); }
};

} // namespace vel
