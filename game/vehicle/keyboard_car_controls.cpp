/*
 * Turns the held state of keys into presses and releases of the on-screen car buttons. Binding
 * fills a list of key and button pairs, and each frame compares every key with its pair's pressed
 * flag, so a button hears only of changes. While the steering wheel is shown, the steer keys feed
 * its keySteer instead. Disabling the component lets go of whatever its keys still hold.
 */
#include "game/vehicle/keyboard_car_controls.h"

#include "game/vehicle/car_control_button.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/vehicle_camera.h"
#include "platform/core/world.h"

namespace game {

void KeyboardCarControls::bind(vel::Key key, CarControlButton* button) {
    if (!button || key == vel::Key::None) return;
    bindings.push_back({key, button, false});
}

void KeyboardCarControls::bindDefaults(CarControlButton* accelForward, CarControlButton* accelBack,
                                       CarControlButton* steerLeft, CarControlButton* steerRight,
                                       CarControlButton* handBrake, CarControlButton* boost) {
    using vel::Key;
    bind(Key::Up, accelForward);
    bind(Key::W, accelForward);
    bind(Key::Down, accelBack);
    bind(Key::S, accelBack);
    bind(Key::Left, steerLeft);
    bind(Key::A, steerLeft);
    bind(Key::Right, steerRight);
    bind(Key::D, steerRight);
    bind(Key::Space, handBrake);
    bind(Key::LeftShift, boost);
    bind(Key::RightShift, boost);
}

void KeyboardCarControls::onFrame() {
    const vel::Input& in = world().input();
    // While the player types, every key counts as up, so a control held at that moment is released
    // instead of sticking.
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
            // The last held binding wins: with the default order, A and D together leave 1.
            if (down) keySteer = button->control == CarControl::SteerLeft ? -1.0f : 1.0f;
            down = false;  // one steer source at a time: the wheel
        }
        // The key value is the source id, so with W and Up both down, letting go of one leaves the
        // other holding the pedal.
        if (down == b.pressed) continue;
        b.pressed = down;
        if (down)
            button->press(static_cast<int>(b.key));
        else
            button->release(static_cast<int>(b.key));
    }
    // Written even when it is 0, otherwise the wheel would go on turning after the keys are up.
    if (wheelShown) wheel->keySteer = keySteer;
}

void KeyboardCarControls::onDisable() {
    for (Binding& b : bindings) {
        if (b.pressed)
            if (CarControlButton* button = b.button.get()) button->release(static_cast<int>(b.key));
        // Cleared even if the button is gone, so a key still down after re-enabling counts as a
        // new press.
        b.pressed = false;
    }
}

} // namespace game
