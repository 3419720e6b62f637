// Placeholder bodies so that code written against the headers links; replaced by the real layer.
#include "platform/physics/box_collider.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/convex_hull_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/sphere_collider.h"
#include "platform/physics/wheel_collider.h"

namespace vel {
// The field is written before shapeChanged(), so whatever that call triggers already sees the new
// value; the other geometry setters here keep the same order.
void Collider::setCenter(Vec3 c) { center_ = c; shapeChanged(); }
void Collider::setTrigger(bool t) { trigger_ = t; shapeChanged(); }
// Friction and bounciness are only stored: unlike the centre and the trigger flag they raise no
// shapeChanged().
void Collider::setFriction(float f) { friction_ = f; }
void Collider::setBounciness(float b) { bounciness_ = b; }
// Always null here, so callers have to handle a collider without a body.
RigidBody* Collider::attachedBody() const { return nullptr; }
void Collider::onEnable() {}
void Collider::onDisable() {}
void BoxCollider::setSize(Vec3 s) { size_ = s; shapeChanged(); }
// Has the same signature as the definition in sphere_collider.cpp, so one program can link only
// one of the two. This one notifies even when the radius stays the same.
void SphereCollider::setRadius(float r) { radius_ = r; shapeChanged(); }
void CapsuleCollider::setRadius(float r) { radius_ = r; shapeChanged(); }
void CapsuleCollider::setHeight(float h) { height_ = h; shapeChanged(); }
void CapsuleCollider::setAxis(Axis a) { axis_ = a; shapeChanged(); }
void ConvexHullCollider::setPoints(std::vector<Vec3> p) { points_ = std::move(p); shapeChanged(); }
// Both arrays are moved in before the single notification, so new vertices are never announced
// together with old indices.
void MeshCollider::setMesh(std::vector<Vec3> v, std::vector<uint32_t> i) { vertices_ = std::move(v); indices_ = std::move(i); shapeChanged(); }
float WheelFrictionCurve::evaluate(float) const { return 0; }
RigidBody::RigidBody() = default;
RigidBody::~RigidBody() = default;
// Like the settings setters after it, writes just its field: settingsVersion_ is not raised and
// the value is stored as given.
void RigidBody::setMass(float m) { mass_ = m; }
void RigidBody::setDrag(float d) { drag_ = d; }
void RigidBody::setAngularDrag(float d) { angularDrag_ = d; }
void RigidBody::setUseGravity(bool g) { useGravity_ = g; }
void RigidBody::setKinematic(bool k) { kinematic_ = k; }
void RigidBody::setConstraints(uint32_t c) { constraints_ = c; }
void RigidBody::setContinuousCollision(bool on) { ccd_ = on; }
Vec3 RigidBody::centerOfMass() const { return com_; }
void RigidBody::setCenterOfMass(Vec3 c) { com_ = c; customCom_ = true; }
// Clears only the flag; com_ keeps its last value, which centerOfMass() goes on returning.
void RigidBody::resetCenterOfMass() { customCom_ = false; }
Vec3 RigidBody::worldCenterOfMass() const { return {}; }
Vec3 RigidBody::inertiaTensor() const { return {}; }
Vec3 RigidBody::velocity() const { return velocity_; }
void RigidBody::setVelocity(Vec3 v) { velocity_ = v; }
Vec3 RigidBody::angularVelocity() const { return angularVelocity_; }
void RigidBody::setAngularVelocity(Vec3 w) { angularVelocity_ = w; }
// Ignores the point and the spin: with velocity (3, 0, 0), each point reports (3, 0, 0).
Vec3 RigidBody::pointVelocity(Vec3) const { return velocity_; }
// Pose reads return a value-initialised result whatever was set, because the pose setters below
// discard their arguments.
Vec3 RigidBody::position() const { return {}; }
Quat RigidBody::rotation() const { return {}; }
void RigidBody::setPosition(Vec3) {}
void RigidBody::setRotation(Quat) {}
void RigidBody::teleport(Vec3, Quat) {}
void RigidBody::movePosition(Vec3) {}
void RigidBody::moveRotation(Quat) {}
// Forces are dropped in every mode: neither the pending sums nor velocity_ change, so even an
// Impulse leaves velocity() as it was.
void RigidBody::addForce(Vec3, ForceMode) {}
void RigidBody::addRelativeForce(Vec3, ForceMode) {}
void RigidBody::addForceAtPosition(Vec3, Vec3, ForceMode) {}
void RigidBody::addTorque(Vec3, ForceMode) {}
bool RigidBody::isSleeping() const { return false; }
void RigidBody::wakeUp() {}
void RigidBody::sleep() {}
void RigidBody::onEnable() {}
void RigidBody::onDisable() {}
WheelCollider::WheelCollider() = default;
WheelCollider::~WheelCollider() = default;
// Clears the output before returning false, so a caller reusing one WheelHit cannot read an
// earlier contact.
bool WheelCollider::groundHit(WheelHit& h) const { h = {}; return false; }
void WheelCollider::worldPose(Vec3& p, Quat& r) const { p = {}; r = {}; }
RigidBody* WheelCollider::attachedBody() const { return nullptr; }
void WheelCollider::onEnable() {}
void WheelCollider::onDisable() {}
} // namespace vel
