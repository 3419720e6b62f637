/*
 * Resolves a touched collider to its tagged car, narrows that to the one driven on this device,
 * and holds or frees a car. localRaceCar builds on raceCarOf, so both apply the same tag test.
 * freezeRaceCar and releaseRaceCar are a pair around the controller's enabled state.
 */
#include "game/race/race_car.h"

#include "game/entry/network_manager.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace game {

vel::SceneObject* raceCarOf(vel::Collider& part) {
    vel::RigidBody* body = part.attachedBody();
    // A collider with no body is judged by its own object's tag.
    vel::SceneObject& root = body ? body->object() : part.object();
    return root.tag() == kRaceCarTag ? &root : nullptr;
}

vel::SceneObject* localRaceCar(vel::Collider& part) {
    const NetworkManager* nm = NetworkManager::Instance(part.world());
    if (!nm || !nm->isMultiplayer) return nullptr;
    vel::SceneObject* car = raceCarOf(part);
    if (!car) return nullptr;
    const VehicleControl* vc = car->get<VehicleControl>();
    return vc && vc->activeControl() ? car : nullptr;
}

void freezeRaceCar(vel::SceneObject& car, float brakeTorque) {
    if (VehicleControl* vc = car.get<VehicleControl>()) {
        // The controller goes off first, because a running one sets the wheel torques again in its
        // step.
        vc->setEnabled(false);
        for (WheelComponent& w : vc->wheels)
            if (vel::WheelCollider* c = w.collider.get()) {
                c->motorTorque = 0.0f;
                c->brakeTorque = brakeTorque;
            }
    }
    if (vel::RigidBody* body = car.get<vel::RigidBody>()) {
        body->setVelocity({});
        body->setAngularVelocity({});
    }
}

void releaseRaceCar(vel::SceneObject& car) {
    if (VehicleControl* vc = car.get<VehicleControl>()) vc->setEnabled(true);
}

} // namespace game
