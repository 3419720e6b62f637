// An on/off switch: a click flips it; its check mark object is shown while it is on. Pointer
// events come from the UI system; listeners run after every change of the state.
#pragma once

#include "platform/core/ref.h"
#include "platform/ui/listeners.h"
#include "platform/ui/selectable.h"

namespace vel {

class SceneObject;

class Toggle : public Selectable {
public:
    Ref<SceneObject> checkMark;   // shown while on; optional
    Listeners<bool> onValueChanged;

    bool isOn() const { return on_; }
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);

protected:
    void onStart() override;
    void onPointerClick(const PointerEvent&) override;

private:
    void showState();
    bool on_ = false;
};

} // namespace vel
