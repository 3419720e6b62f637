// Desktop keyboard for the on-screen car controls (the player's key bindings): each frame it
// presses and releases the bound CarControlButtons as their keys are held and let go, so a key does exactly what a
// touch on the button does. While the on-screen steering wheel is shown, the steer keys turn it
// instead of pressing the (hidden) steer buttons. The camera keys (G, R, E, C) belong to
// VehicleCamera itself.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/input.h"
#include "platform/core/ref.h"

namespace game {

class CarControlButton;
class KeyBindings;
class UISteerController;

class KeyboardCarControls : public vel::Component {
public:
    struct Binding {
        vel::Key key = vel::Key::None;
        vel::Ref<CarControlButton> button;
        bool pressed = false;  // this key holds the button now
    };
    std::vector<Binding> bindings;  // a key may appear once per button
    vel::Ref<UISteerController> steerWheel;  // turned by the steer keys while it is shown

    void bind(vel::Key key, CarControlButton* button);
    // Up/W and Down/S the pedals, Left/A and Right/D the steer buttons, Space the hand brake,
    // either Shift the boost. Null buttons are skipped.
    void bindDefaults(CarControlButton* accelForward, CarControlButton* accelBack, CarControlButton* steerLeft,
                      CarControlButton* steerRight, CarControlButton* handBrake, CarControlButton* boost);
    // The same buttons with the player's keys.
    void bindFrom(const KeyBindings& keys, CarControlButton* accelForward, CarControlButton* accelBack,
                  CarControlButton* steerLeft, CarControlButton* steerRight, CarControlButton* handBrake,
                  CarControlButton* boost);

protected:
    void onFrame() override;
    void onDisable() override;
};

} // namespace game
