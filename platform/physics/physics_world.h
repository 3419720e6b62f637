// The physics of one world: rigid bodies, colliders, wheel colliders, contacts, triggers and
// queries. Reached as world.system<PhysicsWorld>() (made on first use). Each physics step it
// takes the poses of moved objects, runs the wheels, steps the simulation by exactly one fixed
// step, writes the bodies' poses back to their objects and then raises contact and trigger
// callbacks, in a deterministic order, on every component of the objects involved. Main thread
// only; callbacks may change bodies and colliders (changes take effect at once or at the next
// step) and destroy objects (the engine defers that to the end of the frame).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/world.h"
#include "platform/physics/raycast_hit.h"

namespace vel {

class Collider;
class RigidBody;
class WheelCollider;

inline constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// Objects on this layer are left out of queries that use the default mask.
inline constexpr int kNoQueryLayer = 2;
inline constexpr uint32_t kDefaultQueryLayers = kAllLayers & ~(1u << kNoQueryLayer);
inline constexpr float kUnlimitedDistance = std::numeric_limits<float>::infinity();

class PhysicsWorld : public Subsystem {
public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // --- settings
    Vec3 gravity() const { return gravity_; }   // m/s²; default (0, -9.81, 0)
    void setGravity(Vec3 g);
    // Which layers collide (and report contacts and triggers) with which; all pairs by default.
    void setLayerCollision(int layerA, int layerB, bool collide);
    bool layersCollide(int layerA, int layerB) const;
    // Whether queries with TriggerQuery::UseDefault report triggers; default true.
    bool queriesHitTriggers() const { return queriesHitTriggers_; }
    void setQueriesHitTriggers(bool hit) { queriesHitTriggers_ = hit; }

    // --- queries (see the state as of the last step plus any pose set since)
    // The nearest hit along a ray. A zero direction or a negative distance hits nothing.
    std::optional<RaycastHit> raycast(Vec3 origin, Vec3 direction, float maxDistance = kUnlimitedDistance,
                                      uint32_t layerMask = kDefaultQueryLayers,
                                      TriggerQuery triggers = TriggerQuery::UseDefault) const;
    // The nearest hit along a ray on a static collider (the ground and what stands on it), past
    // every body and trigger.
    std::optional<RaycastHit> raycastStatic(Vec3 origin, Vec3 direction, float maxDistance = kUnlimitedDistance,
                                            uint32_t layerMask = kDefaultQueryLayers) const;
    // The nearest hit of a sphere swept along a ray; `distance` is how far its centre moved.
    std::optional<RaycastHit> sphereCast(Vec3 origin, float radius, Vec3 direction,
                                         float maxDistance = kUnlimitedDistance,
                                         uint32_t layerMask = kDefaultQueryLayers,
                                         TriggerQuery triggers = TriggerQuery::UseDefault) const;
    // Colliders overlapping a sphere, appended to `out` in a deterministic order; returns how many.
    size_t overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out,
                         uint32_t layerMask = kDefaultQueryLayers,
                         TriggerQuery triggers = TriggerQuery::UseDefault) const;

    // --- engine phases
    void step(float dt) override;
    void preDraw() override;

    // --- figures
    int bodyCount() const;
    int colliderCount() const;
    int wheelCount() const;
    // A hash of every dynamic body's pose and velocity bits, in creation order (determinism checks).
    uint64_t stateHash() const;

    struct Impl;

private:
    friend class Collider;
    friend class RigidBody;
    friend class WheelCollider;

    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void addBody(RigidBody& b);
    void removeBody(RigidBody& b);
    void addWheel(WheelCollider& w);
    void removeWheel(WheelCollider& w);

    World& world_;
    Vec3 gravity_{0, -9.81f, 0};
    bool queriesHitTriggers_ = true;
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
