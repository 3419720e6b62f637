#include "game/vehicle/vehicle_control.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace game {

// Set-up and drive step land with the physics layer.
void VehicleControl::ShiftUp() {}
void VehicleControl::ShiftDown() {}
WheelComponent VehicleControl::SetWheelComponent(vel::Ref<vel::SceneObject> wheel, float maxSteer, bool drive) {
    WheelComponent w;
    w.wheel = wheel;
    w.maxSteer = maxSteer;
    w.drive = drive;
    return w;
}
void VehicleControl::onCreate() {}
void VehicleControl::onStep() {}
void VehicleControl::onFrame() {}
void VehicleControl::onContactBegin(const vel::Collision&) {}
void VehicleControl::onContactStay(const vel::Collision&) {}
void VehicleControl::readInput() {}
void VehicleControl::boostStep(float) {}
void VehicleControl::updateLights() {}
void VehicleControl::wheelFeedback(WheelComponent&, int, vel::WheelCollider&, float) {}
void VehicleControl::engineSound() {}
float VehicleControl::sceneTime() const { return static_cast<float>(world().time().timeSinceSceneLoad()); }

} // namespace game
