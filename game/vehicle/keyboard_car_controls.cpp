/*
 * Compares each binding's key with its pressed flag every frame and calls press or release only
 * when the two differ, with the key's number as the source. Steer keys are diverted to the wheel's
 * keySteer while the wheel is shown. Disabling the component releases whatever it still holds.
 */
#include "game/vehicle/keyboard_car_controls.h"

#include "game/entry/key_bindings.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/vehicle_camera.h"
#include "platform/core/world.h"

namespace game {

void KeyboardCarControls::bind(vel::Key key, CarControlButton* button) {
    // None stands for an unused slot in the key bindings, so it makes no binding.
    if (!button || key == vel::Key::None) return;
    bindings.push_back({key, button, false});
}

void KeyboardCarControls::bindDefaults(CarControlButton* accelForward, CarControlButton* accelBack,
                                       CarControlButton* steerLeft, CarControlButton* steerRight,
                                       CarControlButton* handBrake, CarControlButton* boost) {
    bindFrom(KeyBindings{}, accelForward, accelBack, steerLeft, steerRight, handBrake, boost);
}

// Appends to bindings without removing earlier ones. Each action gets one binding per filled key
// slot.
void KeyboardCarControls::bindFrom(const KeyBindings& keys, CarControlButton* accelForward,
                                   CarControlButton* accelBack, CarControlButton* steerLeft,
                                   CarControlButton* steerRight, CarControlButton* handBrake, CarControlButton* boost) {
    const std::pair<KeyAction, CarControlButton*> all[] = {
        {KeyAction::Gas, accelForward},        {KeyAction::Brake, accelBack},         {KeyAction::SteerLeft, steerLeft},
        {KeyAction::SteerRight, steerRight},   {KeyAction::HandBrake, handBrake},     {KeyAction::Boost, boost}};
    for (const auto& [action, button] : all)
        for (int slot = 0; slot < KeyBindings::kSlots; ++slot) bind(keys.key(action, slot), button);
}

void KeyboardCarControls::onFrame() {
    const vel::Input& in = world().input();
    // While text is being typed every key counts as up, so a pedal held when typing starts is
    // released on this frame.
    const bool typing = VehicleCamera::typingText(world());
    UISteerController* wheel = steerWheel.get();
    const bool wheelShown = wheel && wheel->isActiveAndEnabled();
    float keySteer = 0.0f;
    for (Binding& b : bindings) {
        CarControlButton* button = b.button.get();
        if (!button) continue;
        // Held state rather than edges: a key already down when the car appears still drives it.
        bool down = !typing && in.keyHeld(b.key);
        const bool steer = button->control == CarControl::SteerLeft || button->control == CarControl::SteerRight;
        if (steer && wheelShown) {
            // The later binding wins when both directions are held. bindFrom lists left before
            // right, so with its order that is right.
            if (down) keySteer = button->control == CarControl::SteerLeft ? -1.0f : 1.0f;
            // This also releases a steer button that was still pressed when the wheel appeared,
            // through the comparison below.
            down = false;  // one steer source at a time: the wheel
        }
        if (down == b.pressed) continue;
        b.pressed = down;
        if (down)
            button->press(static_cast<int>(b.key));
        else
            button->release(static_cast<int>(b.key));
    }
    // Written even when 0, which is how the wheel learns that the steer keys were let go.
    if (wheelShown) wheel->keySteer = keySteer;
}

void KeyboardCarControls::onDisable() {
    for (Binding& b : bindings) {
        if (b.pressed)
            if (CarControlButton* button = b.button.get()) button->release(static_cast<int>(b.key));
        // With the flag cleared, a key still down when the component is enabled again presses its
        // button anew.
        b.pressed = false;
    }
}

} // namespace game
