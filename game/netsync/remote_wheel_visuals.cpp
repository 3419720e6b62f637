/*
 * Works out how a remote copy's wheels roll, steer and hang from the body's motion and the wheel
 * colliders. Each step compares the nose direction with the one kept from the step before to get a
 * turn rate, then hands it to turnWheels with the speed along the nose. turnWheels writes the
 * models' rotation and hangWheels their local height, so neither undoes the other. The angles
 * accumulate in the controller's own wheel records, which is why the step runs only while that
 * controller is disabled.
 */
#include "game/netsync/remote_wheel_visuals.h"

#include <algorithm>
#include <cmath>

#include "game/netsync/car_lag_compensation.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace game {

void RemoteWheelVisuals::onStart() {
    control_ = object().get<VehicleControl>();
    replication_ = object().get<CarLagCompensation>();
    if (VehicleControl* vc = control_.get()) {
        const ConnectWheel& w = vc->carWheels.wheels;
        // With either model missing, the wheelbase keeps its default of 2.5 m.
        if (w.frontRight && w.backRight)
            wheelbase_ = std::fabs(w.frontRight->localPosition().z - w.backRight->localPosition().z);
    }
}

void RemoteWheelVisuals::onStep() {
    VehicleControl* vc = control_.get();
    CarLagCompensation* rep = replication_.get();
    // The controller's own step turns the wheels of a car that is driven here.
    if (!vc || vc->enabled() || !rep || !rep->isRemoteCopy()) {
        // Forgetting the heading keeps the first step after a gap from reading an old direction as
        // one sudden turn.
        haveLast_ = false;
        return;
    }
    const float dt = world().time().delta();
    const vel::SceneObject& car = object();
    const vel::Vec3 forward = car.forward();
    float yawRate = 0.0f;
    if (haveLast_ && dt > 0.0f) {
        // Signed turn of the nose about the car's up axis since the last step.
        const vel::Vec3 up = car.up();
        const float sinA = vel::Vec3::dot(vel::Vec3::cross(lastForward_, forward), up);
        const float cosA = vel::Vec3::dot(lastForward_, forward);
        // A turn of 0.6 degrees in a 0.02 s step gives 30 degrees/s.
        yawRate = std::atan2(sinA, cosA) * vel::kRad2Deg / dt;
    }
    lastForward_ = forward;
    haveLast_ = true;
    const vel::RigidBody* body = vc->body.get();
    const float speed = body ? vel::Vec3::dot(body->velocity(), forward) : 0.0f;
    turnWheels(dt, speed, yawRate);
    hangWheels();
}

void RemoteWheelVisuals::hangWheels() {
    VehicleControl* vc = control_.get();
    if (!vc) return;
    const vel::SceneObject& car = object();
    for (WheelComponent& w : vc->wheels) {
        vel::SceneObject* model = w.wheel.get();
        const vel::WheelCollider* c = w.collider.get();
        if (!model || !c) continue;
        vel::Vec3 p = model->localPosition();
        if (c->isGrounded()) {
            vel::Vec3 centre;
            vel::Quat turned;
            c->worldPose(centre, turned);
            // The model follows the suspension but never rises above pos_y.
            p.y = std::min(car.inverseTransformPoint(centre).y, w.pos_y);
        } else {
            p.y = w.startPos.y - vc->carWheels.setting.Distance;
        }
        model->setLocalPosition(p);
    }
}

void RemoteWheelVisuals::turnWheels(float dt, float forwardSpeed, float yawRate) {
    VehicleControl* vc = control_.get();
    if (!vc) return;
    // The steer of a car rolling without slip through this turn: tan(steer) = wheelbase * rate / speed.
    float steer = 0.0f;
    // Near standstill the division would blow up, so steer stays 0. At 5 m/s, 30 degrees/s and a
    // 2.5 m wheelbase it is about 14.7 degrees; reversing flips the sign.
    if (std::fabs(forwardSpeed) >= kMinSteerSpeed)
        steer = std::atan(wheelbase_ * yawRate * vel::kDeg2Rad / forwardSpeed) * vel::kRad2Deg;
    const float radius = vc->carWheels.setting.Radius > 0.0f ? vc->carWheels.setting.Radius : 0.4f;
    const float spin = forwardSpeed / radius * vel::kRad2Deg * dt;
    for (WheelComponent& w : vc->wheels) {
        vel::SceneObject* model = w.wheel.get();
        if (!model) continue;
        w.rotation = vel::math::wrap360(w.rotation + spin);
        const float wanted = vel::math::clamp(steer, -w.maxSteer, w.maxSteer);
        w.rotation2 = vel::math::blend(w.rotation2, wanted, kSteerFollow);
        model->setLocalEulerAngles({w.rotation, w.rotation2, 0.0f});
    }
}

} // namespace game
