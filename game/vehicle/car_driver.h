// The seat of the car this device drives. The on-screen controls, the keyboard mapping, the
// steering wheel and a route driver write the driver's intent here; it keeps the intent and hands
// it to the car it drives now, so a car bound later (spawn, respawn, rejoin) gets what is held at
// once. The game scene and the test track bind the car with drive().
#pragma once

#include "game/vehicle/driver_intent.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
} // namespace vel

namespace game {

class VehicleControl;

class CarDriver : public vel::Component {
public:
    // The car driven from now on (nullptr: none); it takes the intent held.
    void drive(vel::SceneObject* car);
    vel::SceneObject* car() const { return car_.get(); }
    // The driven car's controller, or nullptr when there is no car or it has none.
    VehicleControl* vehicle() const;

    void accelForward(float amount);  // 0..1
    void accelBack(float amount);     // -1..0
    void steer(float amount);         // -1..1, positive right
    void handBrake(bool held);
    void boost(bool held);
    const DriverIntent& intent() const { return intent_; }

private:
    void hand();

    DriverIntent intent_;
    vel::Ref<vel::SceneObject> car_;
};

} // namespace game
