// What a contact callback receives: the other collider of a touching pair, how fast the two met
// and where they touch. Filled by the physics world after each step; valid only during the call.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "platform/core/math.h"

namespace vel {

class Collider;
class RigidBody;
class SceneObject;

struct ContactPoint {
    Vec3 point;               // world position on the other collider's surface, m
    Vec3 normal;              // world unit normal, pointing from the other collider toward this one
    float separation = 0;     // m, negative while the shapes overlap
};

struct Collision {
    // A pair keeps at most this many points (the deepest ones).
    static constexpr size_t kMaxPoints = 8;

    Collider* collider = nullptr;      // the other collider (for a compound body, the part touched)
    SceneObject* object = nullptr;     // the other collider's object
    RigidBody* body = nullptr;         // the other body; null for a static collider
    Collider* ownCollider = nullptr;   // this side's collider touched
    Vec3 relativeVelocity;             // m/s, this body's velocity minus the other's, before the step
    Vec3 impulse;                      // N·s, total impulse the other side gave this side in the step
    std::array<ContactPoint, kMaxPoints> points{};
    size_t pointCount = 0;

    std::span<const ContactPoint> contacts() const { return {points.data(), pointCount}; }
};

} // namespace vel
