/*
 * Keeps a rigid body's settings and velocities on the component and passes work on to the Bullet
 * body once entry_ has one. Until then, velocities and forces gather in the component's own
 * fields. Setters for mass, drag, constraints and the like don't touch Bullet: they store the
 * value and raise settingsVersion_ to mark the change. Velocities, forces and sleep act on the
 * Bullet body at once, while poses go to the scene object first and then to the physics side.
 * Vector and quaternion input passes a finite check before anything is stored.
 */
#include "platform/physics/rigid_body.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/physics_world.h"

namespace vel {

using namespace physics_detail;

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// Non-finite input would poison the whole simulation: it is refused with a log line.
bool accept(bool ok, const RigidBody& b, const char* what) {
    // The text in what follows "non-finite ", which is why setMass passes "or non-positive mass".
    if (!ok) b.world().log().warn(std::string("physics: non-finite ") + what + " on '" + b.object().name() + "' ignored");
    return ok;
}

} // namespace

RigidBody::RigidBody() = default;
RigidBody::~RigidBody() = default;

void RigidBody::setMass(float kg) {
    // Zero is refused as well, since addForce divides an impulse by the mass when there is no
    // Bullet body.
    if (!accept(std::isfinite(kg) && kg > 0, *this, "or non-positive mass")) return;
    if (kg == mass_) return;
    mass_ = kg;
    ++settingsVersion_;
}

void RigidBody::setDrag(float d) {
    if (!accept(std::isfinite(d), *this, "drag")) return;
    // A negative drag is clamped rather than refused: -0.5 is stored as 0.
    drag_ = std::max(d, 0.0f);
    ++settingsVersion_;
}

void RigidBody::setAngularDrag(float d) {
    if (!accept(std::isfinite(d), *this, "angular drag")) return;
    angularDrag_ = std::max(d, 0.0f);
    ++settingsVersion_;
}

void RigidBody::setUseGravity(bool g) {
    if (g == useGravity_) return;
    useGravity_ = g;
    ++settingsVersion_;
}

void RigidBody::setKinematic(bool k) {
    if (k == kinematic_) return;
    // The velocity setters, addForce, addTorque and sleep test this flag directly, so they respect
    // the change from the next call on.
    kinematic_ = k;
    ++settingsVersion_;
}

void RigidBody::setFollowsPose(bool f) {
    if (f == follows_) return;
    follows_ = f;
    ++settingsVersion_;
}

void RigidBody::setConstraints(uint32_t c) {
    // Unknown bits are dropped before the comparison, so they can't count as a change.
    c &= kFreezeAll;
    if (c == constraints_) return;
    constraints_ = c;
    ++settingsVersion_;
}

void RigidBody::setContinuousCollision(bool on) {
    if (on == ccd_) return;
    ccd_ = on;
    ++settingsVersion_;
}

Vec3 RigidBody::centerOfMass() const {
    // A centre set by the caller wins; otherwise the one held by the entry is used, with the
    // object's scale divided out. An offset of 1 m at scale 2 gives 0.5 in local units, and an
    // axis with almost no scale gives 0 instead of infinity.
    if (customCom_ || !entry_) return com_;
    Vec3 s = object().lossyScale();
    auto div = [](float a, float b) { return std::fabs(b) > kEpsilon ? a / b : 0.0f; };
    return {div(entry_->comOffset.x, s.x), div(entry_->comOffset.y, s.y), div(entry_->comOffset.z, s.z)};
}

void RigidBody::setCenterOfMass(Vec3 local) {
    if (!accept(finite(local), *this, "centre of mass")) return;
    com_ = local;
    customCom_ = true;
}

void RigidBody::resetCenterOfMass() { customCom_ = false; }

Vec3 RigidBody::worldCenterOfMass() const {
    if (entry_ && entry_->body) return fromBt(entry_->body->getCenterOfMassPosition());
    return object().transformPoint(com_);
}

Vec3 RigidBody::inertiaTensor() const { return entry_ ? entry_->inertia : Vec3{}; }

Vec3 RigidBody::velocity() const {
    // While a Bullet body exists its simulated velocity is the answer; velocity_ serves only
    // without one.
    if (entry_ && entry_->body) return fromBt(entry_->body->getLinearVelocity());
    return velocity_;
}

void RigidBody::setVelocity(Vec3 v) {
    if (!accept(finite(v), *this, "velocity")) return;
    // Stored even when the body is kinematic or doesn't exist yet.
    velocity_ = v;
    if (entry_ && entry_->body && !kinematic_) {
        btRigidBody& b = *entry_->body;
        b.setLinearVelocity(toBt(v) * b.getLinearFactor());  // frozen axes stay still
        // Bullet doesn't wake a sleeping body when its velocity is set, so without this it would
        // stay put.
        b.activate(true);
    }
}

Vec3 RigidBody::angularVelocity() const {
    if (entry_ && entry_->body) return fromBt(entry_->body->getAngularVelocity());
    return angularVelocity_;
}

void RigidBody::setAngularVelocity(Vec3 w) {
    if (!accept(finite(w), *this, "angular velocity")) return;
    angularVelocity_ = w;
    if (entry_ && entry_->body && !kinematic_) {
        btRigidBody& b = *entry_->body;
        b.setAngularVelocity(toBt(w) * b.getAngularFactor());
        b.activate(true);
    }
}

Vec3 RigidBody::pointVelocity(Vec3 p) const {
    if (entry_ && entry_->body) {
        const btRigidBody& b = *entry_->body;
        // Bullet wants the offset from the centre of mass in world axes. Spinning at 2 rad/s about
        // y, a point 1 m along x moves at -2 m/s along z on top of the linear velocity.
        return fromBt(b.getVelocityInLocalPoint(toBt(p) - b.getCenterOfMassPosition()));
    }
    return velocity_ + Vec3::cross(angularVelocity_, p - worldCenterOfMass());
}

Vec3 RigidBody::position() const { return object().position(); }
Quat RigidBody::rotation() const { return object().rotation(); }

void RigidBody::setPosition(Vec3 p) {
    if (!accept(finite(p), *this, "position")) return;
    object().setPosition(p);
    // bodyPoseSet is given no pose, only the entry, so the object has to be moved first.
    if (entry_) bodyPoseSet(*entry_, false);
}

void RigidBody::setRotation(Quat q) {
    if (!accept(finite(q), *this, "rotation")) return;
    object().setRotation(q);
    if (entry_) bodyPoseSet(*entry_, false);
}

void RigidBody::teleport(Vec3 p, Quat q) {
    // Both parts must be finite or neither is applied.
    if (!accept(finite(p) && finite(q), *this, "pose")) return;
    object().setPose(p, q);
    if (entry_) bodyPoseSet(*entry_, true);
}

void RigidBody::movePosition(Vec3 p) {
    if (!accept(finite(p), *this, "position")) return;
    if (!entry_) {
        object().setPosition(p);
        return;
    }
    // Only a request is stored here, and a later call before it is consumed replaces it. Without
    // an entry the object moves at once.
    entry_->movePos = p;
    entry_->hasMovePos = true;
}

void RigidBody::moveRotation(Quat q) {
    if (!accept(finite(q), *this, "rotation")) return;
    if (!entry_) {
        object().setRotation(q);
        return;
    }
    entry_->moveRot = q.normalized();
    entry_->hasMoveRot = true;
}

void RigidBody::addForce(Vec3 f, ForceMode mode) {
    if (!accept(finite(f), *this, "force")) return;
    if (kinematic_) return;
    btRigidBody* b = entry_ ? entry_->body : nullptr;
    float m = mass_;
    switch (mode) {
    case ForceMode::Force:
    case ForceMode::Acceleration: {
        // Both continuous modes end up as a force: an acceleration of 2 m/s² on 1000 kg is 2000 N.
        // Bullet sums forces until the next step; pendingForce_ does the summing when there is no
        // body.
        Vec3 force = mode == ForceMode::Force ? f : f * m;
        if (b) b->applyCentralForce(toBt(force));
        else pendingForce_ += force;
        break;
    }
    case ForceMode::Impulse:
    case ForceMode::VelocityChange: {
        // Both instant modes end up as an impulse and change the velocity right away: 100 N·s on
        // 50 kg adds 2 m/s.
        Vec3 impulse = mode == ForceMode::Impulse ? f : f * m;
        if (b) b->applyCentralImpulse(toBt(impulse));
        else velocity_ += impulse / m;
        break;
    }
    }
    if (b) b->activate(true);
}

void RigidBody::addRelativeForce(Vec3 localF, ForceMode mode) { addForce(object().transformDirection(localF), mode); }

void RigidBody::addForceAtPosition(Vec3 f, Vec3 worldPoint, ForceMode mode) {
    if (!accept(finite(f) && finite(worldPoint), *this, "force")) return;
    if (kinematic_) return;
    btRigidBody* b = entry_ ? entry_->body : nullptr;
    // With no body there is no lever arm to work with, so only the straight push is kept and the
    // turning part is lost.
    if (!b) {
        addForce(f, mode);
        return;
    }
    // Measured from the centre of mass in world axes: 100 N applied at right angles 2 m away also
    // gives 200 N·m of torque.
    btVector3 rel = toBt(worldPoint) - b->getCenterOfMassPosition();
    float m = mass_;
    switch (mode) {
    case ForceMode::Force: b->applyForce(toBt(f), rel); break;
    case ForceMode::Acceleration: b->applyForce(toBt(f * m), rel); break;
    case ForceMode::Impulse: b->applyImpulse(toBt(f), rel); break;
    case ForceMode::VelocityChange: b->applyImpulse(toBt(f * m), rel); break;
    }
    b->activate(true);
}

void RigidBody::addTorque(Vec3 t, ForceMode mode) {
    if (!accept(finite(t), *this, "torque")) return;
    if (kinematic_) return;
    btRigidBody* b = entry_ ? entry_->body : nullptr;
    if (!b) {
        if (mode == ForceMode::Force || mode == ForceMode::Acceleration) pendingTorque_ += t;
        else if (mode == ForceMode::VelocityChange) angularVelocity_ += t;
        return;
    }
    // Mass-independent modes go through the inertia tensor.
    auto throughInertia = [&](const btVector3& a) {
        // Torque is inertia times angular acceleration, and Bullet keeps the inverse tensor, so it
        // is inverted back. An axis with zero inverse inertia makes the matrix singular; the
        // result is then no torque at all.
        btMatrix3x3 inv = b->getInvInertiaTensorWorld();
        return inv.determinant() != 0 ? inv.inverse() * a : btVector3(0, 0, 0);
    };
    switch (mode) {
    case ForceMode::Force: b->applyTorque(toBt(t)); break;
    case ForceMode::Acceleration: b->applyTorque(throughInertia(toBt(t))); break;
    case ForceMode::Impulse: b->applyTorqueImpulse(toBt(t)); break;
    case ForceMode::VelocityChange:
        // Needs no inertia, but must apply the angular factor itself so that frozen axes don't
        // start turning.
        b->setAngularVelocity(b->getAngularVelocity() + toBt(t) * b->getAngularFactor());
        break;
    }
    b->activate(true);
}

bool RigidBody::isSleeping() const {
    // A kinematic body, or one without a Bullet body, is never reported as sleeping.
    return entry_ && entry_->body && !kinematic_ && !entry_->body->isActive();
}

void RigidBody::wakeUp() {
    if (entry_ && entry_->body) entry_->body->activate(true);
}

void RigidBody::sleep() {
    if (!entry_ || !entry_->body || kinematic_) return;
    btRigidBody& b = *entry_->body;
    // Velocities are cleared first, or the body would carry on with its old motion when woken.
    b.setLinearVelocity(btVector3(0, 0, 0));
    b.setAngularVelocity(btVector3(0, 0, 0));
    b.setActivationState(ISLAND_SLEEPING);
}

void RigidBody::onEnable() { world().system<PhysicsWorld>().addBody(*this); }

void RigidBody::onDisable() {
    // findSystem can return null, and unlike system it doesn't create the physics world just to
    // remove a body from it.
    if (auto* pw = world().findSystem<PhysicsWorld>()) pw->removeBody(*this);
}

} // namespace vel
