// The result of a ray or sphere cast against the physics world.
#pragma once

#include "platform/core/math.h"

namespace vel {

class Collider;
class RigidBody;
class SceneObject;

struct RaycastHit {
    Vec3 point;                    // world position of the hit, m
    Vec3 normal;                   // world unit surface normal at the hit
    float distance = 0;            // m from the cast's origin along its direction
    Collider* collider = nullptr;  // the collider hit
    SceneObject* object = nullptr; // the collider's object (tag, layer, name)
    RigidBody* body = nullptr;     // the body the collider belongs to; null for a static collider
};

// Whether a query reports trigger colliders.
enum class TriggerQuery {
    UseDefault,  // the world's queriesHitTriggers setting (true unless changed)
    Ignore,
    Collide,
};

} // namespace vel
