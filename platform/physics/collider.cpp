/*
 * Holds the settings common to all shapes and passes changes on to the physics world's entry,
 * which exists only while registered. Without an entry, values are just stored.
 */
#include "platform/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace vel {

void Collider::setCenter(Vec3 c) {
    if (c == center_) return;
    center_ = c;
    shapeChanged();
}

void Collider::shapeChanged() {
    // Counted even without an entry, so changes made while disabled still show in the version.
    ++shapeVersion_;
    if (entry_) physics_detail::colliderChanged(*entry_);
}

void Collider::setTrigger(bool t) {
    if (t == trigger_) return;
    trigger_ = t;
    // A part becomes a rider (or back): the body rebuilds its compound.
    if (entry_) entry_->resolve = true;
    shapeChanged();
}

void Collider::setFriction(float f) {
    // NaN or infinity keeps the old value; negatives become 0.
    friction_ = std::isfinite(f) ? std::max(f, 0.0f) : friction_;
    if (entry_) physics_detail::colliderChanged(*entry_);
}

void Collider::setBounciness(float b) {
    bounciness_ = std::isfinite(b) ? std::clamp(b, 0.0f, 1.0f) : bounciness_;
    if (entry_) physics_detail::colliderChanged(*entry_);
}

RigidBody* Collider::attachedBody() const {
    return entry_ && entry_->body ? entry_->body->component : nullptr;
}

void Collider::onEnable() { world().system<PhysicsWorld>().addCollider(*this); }

void Collider::onDisable() {
    // Uses findSystem so that a missing physics world is tolerated.
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeCollider(*this);
}

} // namespace vel
