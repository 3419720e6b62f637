// A wheel on its own child object of a body: a suspension cast along the object's down axis,
// a spinning tyre driven by motor and brake torque, and tyre forces from two friction curves.
// The physics world runs it in each physics step, before the bodies move, and applies its
// forces to the body.
// The object's origin is the top of the suspension; its forward axis is the rolling direction.
// The tyre model and its units are described in docs/physics.md.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/physics/suspension_spring.h"
#include "platform/physics/wheel_friction_curve.h"
#include "platform/physics/wheel_hit.h"

namespace vel {

class RigidBody;
class PhysicsWorld;
namespace physics_detail { struct WheelEntry; }

class WheelCollider : public Component {
public:
    WheelCollider();
    ~WheelCollider() override;

    // --- settings (read every step)
    float radius = 0.5f;                 // m, > 0
    float mass = 20.0f;                  // kg, > 0: spin inertia is mass·radius²/2
    float suspensionDistance = 0.3f;     // m, >= 0: travel of the wheel centre below the object's origin
    SuspensionSpring suspensionSpring;   // spring 35000 N/m, damper 4500 N·s/m, rest point 0.5
    WheelFrictionCurve forwardFriction{1.0f, 6000.0f, 10.0f, 4000.0f, 1.0f};   // slip in m/s
    WheelFrictionCurve sidewaysFriction{0.2f, 9000.0f, 1.0f, 6000.0f, 1.0f};   // slip as a ratio
    float frictionLimit = 1.5f;          // >= 0: largest tyre force per newton of load (friction coefficient)
    float motorTorque = 0;               // N·m, positive drives forward
    float brakeTorque = 0;               // N·m, >= 0
    float steerAngle = 0;                // degrees about the suspension axis, positive steers right

    // --- state (as of the last physics step)
    float rpm() const { return rpm_; }   // spin, revolutions per minute, positive rolling forward
    bool isGrounded() const { return grounded_; }
    // The ground contact; false, with `hit` zeroed, while the wheel is off the ground.
    bool groundHit(WheelHit& hit) const;
    // 0 fully extended .. 1 fully compressed.
    float compression() const { return compression_; }
    // Where the wheel is to be drawn: its centre on the suspension and its steered, spun orientation.
    void worldPose(Vec3& position, Quat& rotation) const;
    // The body the wheel pushes (found on the object or a parent), as of the last step.
    RigidBody* attachedBody() const;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class PhysicsWorld;

    float rpm_ = 0;
    float spinAngle_ = 0;      // degrees, 0..360, for drawing
    float compression_ = 0;
    bool grounded_ = false;
    bool stepped_ = false;
    Vec3 wheelCenter_{};
    Quat wheelRot_{};
    WheelHit hit_{};
    physics_detail::WheelEntry* entry_ = nullptr;  // owned by the physics world
};

} // namespace vel
