#include "platform/physics/physics_world.h"

namespace vel {

struct PhysicsWorld::Impl {};

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;
void PhysicsWorld::setGravity(Vec3 g) { gravity_ = g; }
void PhysicsWorld::setLayerCollision(int, int, bool) {}
bool PhysicsWorld::layersCollide(int, int) const { return true; }
std::optional<RaycastHit> PhysicsWorld::raycast(Vec3, Vec3, float, uint32_t, TriggerQuery) const { return {}; }
std::optional<RaycastHit> PhysicsWorld::sphereCast(Vec3, float, Vec3, float, uint32_t, TriggerQuery) const { return {}; }
size_t PhysicsWorld::overlapSphere(Vec3, float, std::vector<Collider*>&, uint32_t, TriggerQuery) const { return 0; }
void PhysicsWorld::step(float) {}
void PhysicsWorld::preDraw() {}
int PhysicsWorld::bodyCount() const { return 0; }
int PhysicsWorld::colliderCount() const { return 0; }
int PhysicsWorld::wheelCount() const { return 0; }
uint64_t PhysicsWorld::stateHash() const { return 0; }
void PhysicsWorld::addCollider(Collider&) {}
void PhysicsWorld::removeCollider(Collider&) {}
void PhysicsWorld::addBody(RigidBody&) {}
void PhysicsWorld::removeBody(RigidBody&) {}
void PhysicsWorld::addWheel(WheelCollider&) {}
void PhysicsWorld::removeWheel(WheelCollider&) {}

} // namespace vel
