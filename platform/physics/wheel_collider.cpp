/*
 * Ties a wheel's enabled lifetime to the physics world and hands out the state kept in its fields.
 * Enabling registers the wheel and disabling removes it, then clears contact and rpm. The readers
 * compute no physics; they return stored results, or a pose built from the object before the first
 * step.
 */
#include "platform/physics/wheel_collider.h"

#include "platform/core/world.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace vel {

WheelCollider::WheelCollider() = default;
WheelCollider::~WheelCollider() = default;

bool WheelCollider::groundHit(WheelHit& hit) const {
    if (!grounded_) {
        hit = {};
        return false;
    }
    hit = hit_;
    return true;
}

void WheelCollider::worldPose(Vec3& position, Quat& rotation) const {
    Quat spin = Quat::angleAxis(spinAngle_, Vec3::right());
    // No step has placed the wheel yet, so it hangs fully extended: with a suspensionDistance of
    // 0.3 its centre is 0.3 m below the origin.
    if (!stepped_) {
        position = object().position() - object().up() * suspensionDistance;
        rotation = object().rotation() * Quat::angleAxis(steerAngle, Vec3::up()) * spin;
        return;
    }
    position = wheelCenter_;
    rotation = wheelRot_ * spin;
}

RigidBody* WheelCollider::attachedBody() const {
    // Either link may be null, so both are tested.
    return entry_ && entry_->body ? entry_->body->component : nullptr;
}

void WheelCollider::onEnable() { world().system<PhysicsWorld>().addWheel(*this); }

void WheelCollider::onDisable() {
    // Unlike onEnable, this allows for the physics world being absent.
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeWheel(*this);
    grounded_ = false;
    hit_ = {};
    rpm_ = 0;
}

} // namespace vel
