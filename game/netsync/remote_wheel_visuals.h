// The wheel models of a remote copy of a car. A copy runs no drive step (its controller stays
// off), so nothing would turn its wheels: each physics step this turns them by the copy's own
// motion (spin from the forward speed, front-wheel steer from the rate of turn) and sets each at
// the height its suspension holds it (its wheel collider still feels the ground). Visual only:
// it never touches the body or the wheel colliders. Does nothing on the car this device drives.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace game {

class CarLagCompensation;
class VehicleControl;

class RemoteWheelVisuals : public vel::Component {
public:
    // m/s; below this forward speed the steer shown returns to straight ahead.
    static constexpr float kMinSteerSpeed = 1.0f;
    // Fraction per step by which the shown steer follows the motion's, as the controller does.
    static constexpr float kSteerFollow = 0.1f;

    // One step of `dt` seconds in which the car moved at `forwardSpeed` (m/s, along its nose)
    // and turned by `yawRate` (degrees per second, positive to the right). Public for tests.
    void turnWheels(float dt, float forwardSpeed, float yawRate);
    // Each wheel model at its suspension's height, as the wheel colliders found the ground in the
    // last physics step; a wheel off the ground hangs at full travel.
    void hangWheels();

protected:
    void onStart() override;
    void onStep() override;

private:
    vel::Ref<VehicleControl> control_;
    vel::Ref<CarLagCompensation> replication_;
    float wheelbase_ = 2.5f;      // m, from the wheel models at start
    vel::Vec3 lastForward_{};
    bool haveLast_ = false;
};

} // namespace game
