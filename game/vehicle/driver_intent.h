// What a car's driver asks of it: pedals, steering, hand brake and boost. Whoever drives the car
// (the on-screen controls, the keyboard mapping, the steering wheel, a route driver) writes it; the
// car reads it on each physics step while its controls are the touch kind and it is driven here.
#pragma once

namespace game {

struct DriverIntent {
    float accelForward = 0.0f;  // forward pedal, 0..1 (the on-screen pedal sends 0 or 1)
    float accelBack = 0.0f;     // reverse pedal, -1..0; used only while accelForward is 0
    float steer = 0.0f;         // steering asked for, -1..1, positive right; the car eases toward it
    bool handBrake = false;     // hand brake held
    bool boost = false;         // boost button held
};

} // namespace game
