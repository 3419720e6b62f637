#include "game/vehicle/car_driver.h"

#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"

namespace game {

void CarDriver::drive(vel::SceneObject* car) {
    car_ = car;
    hand();
}

VehicleControl* CarDriver::vehicle() const {
    vel::SceneObject* car = car_.get();
    return car ? car->get<VehicleControl>() : nullptr;
}

// Each control hands only its own value, so a writer of one part of the car's intent leaves the
// rest as it is; a newly bound car takes all of it.
void CarDriver::hand() {
    if (VehicleControl* vc = vehicle()) vc->intent() = intent_;
}

void CarDriver::accelForward(float amount) {
    intent_.accelForward = amount;
    if (VehicleControl* vc = vehicle()) vc->intent().accelForward = amount;
}

void CarDriver::accelBack(float amount) {
    intent_.accelBack = amount;
    if (VehicleControl* vc = vehicle()) vc->intent().accelBack = amount;
}

void CarDriver::steer(float amount) {
    intent_.steer = amount;
    if (VehicleControl* vc = vehicle()) vc->intent().steer = amount;
}

void CarDriver::handBrake(bool held) {
    intent_.handBrake = held;
    if (VehicleControl* vc = vehicle()) vc->intent().handBrake = held;
}

void CarDriver::boost(bool held) {
    intent_.boost = held;
    if (VehicleControl* vc = vehicle()) vc->intent().boost = held;
}

} // namespace game
