// Internal to the physics layer: the world's record of each body, collider and wheel. Bullet
// types appear only as forward-declared pointers; the layer's .cpp files include Bullet.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/physics/physics_world.h"

class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;
class btStridingMeshInterface;

namespace vel {
class Collider;
class PhysicsWorld;
class RigidBody;
class SceneObject;
class WheelCollider;
} // namespace vel

namespace vel::physics_detail {

struct BodyEntry;
struct ColliderEntry;

enum class Mobility : uint8_t { Static, Kinematic, Dynamic };

// What a Bullet collision object stands for (its user pointer).
struct Owner {
    uint64_t id = 0;                   // creation order across bodies and colliders
    BodyEntry* body = nullptr;         // set for a body's compound and for triggers riding on a body
    ColliderEntry* collider = nullptr; // set for a static collider and for any trigger
    int layer = 0;
    bool trigger = false;
    bool follower = false;             // a body that follows a pose (RigidBody::followsPose)
    Mobility mobility = Mobility::Static;
};

struct ColliderEntry {
    Collider* component = nullptr;
    SceneObject* object = nullptr;
    uint64_t id = 0;
    btCollisionShape* shape = nullptr;          // owned; null when the description gives no shape
    btStridingMeshInterface* meshData = nullptr; // owned, for triangle meshes
    std::vector<float> meshVertices;            // backing store of meshData
    std::vector<int> meshIndices;
    btCollisionObject* object3 = nullptr;       // own collision object (static collider or trigger), owned
    Owner owner;
    BodyEntry* body = nullptr;                  // the body it is a part of (or rides on, for a trigger)
    int childIndex = -1;                        // index in the body's compound
    uint32_t builtVersion = 0;
    Vec3 builtScale{1, 1, 1};
    bool builtAsPartOfBody = false;
    uint64_t poseVersion = ~0ull;               // of its object when last placed
    uint64_t scaleSeenAt = ~0ull;               // pose version of its object when its scale was last read
    SceneObject* parent = nullptr;              // of its object when last resolved
    bool resolve = true;                        // find its body again at the next step
    PhysicsWorld::Impl* impl = nullptr;
    bool watching = false;                      // watches its object's pose (a static collider)
    bool listed = false;                        // in the next sync's list
    Vec3 relPos{};                              // shape pose relative to the body object (before the centre of mass shift)
    Quat relRot{};
};

struct WheelEntry {
    WheelCollider* component = nullptr;
    SceneObject* object = nullptr;
    uint64_t id = 0;
    BodyEntry* body = nullptr;
    bool resolve = true;
    Vec3 mountPos{};        // relative to the body's centre-of-mass frame
    Quat mountRot{};
    float omega = 0;        // rad/s
};

struct BodyEntry {
    PhysicsWorld::Impl* impl = nullptr;
    RigidBody* component = nullptr;
    SceneObject* object = nullptr;
    uint64_t id = 0;
    btRigidBody* body = nullptr;        // owned
    btCompoundShape* compound = nullptr; // owned
    Owner owner;
    std::vector<ColliderEntry*> parts;   // solid colliders, in compound order
    std::vector<ColliderEntry*> riders;  // triggers riding on the body
    std::vector<WheelEntry*> wheels;
    bool compoundDirty = true;
    bool inWorld = false;
    uint32_t appliedSettings = 0;
    Mobility mobility = Mobility::Dynamic;
    Vec3 autoCom{};                      // object space, m (unscaled local)
    Vec3 comOffset{};                    // applied centre of mass, scaled object space
    Vec3 inertia{1, 1, 1};
    Vec3 boundsHalf{0.5f, 0.5f, 0.5f};
    // object pose bookkeeping
    uint64_t writtenPoseVersion = ~0ull;
    Vec3 prevPos{}, currPos{};
    Quat prevRot{}, currRot{};
    bool snap = true;                    // draw the current pose without blending
    bool hasMovePos = false, hasMoveRot = false;
    Vec3 movePos{};
    Quat moveRot{};
    Vec3 preStepVelocity{};
    Vec3 preStepAngular{};
    Vec3 lastScale{1, 1, 1};
    int compoundLocalVersion = 0;
};

// The body's object was moved by a direct set: the body follows at once (defined in physics_sync.cpp).
// With `snap` the drawn pose jumps instead of blending from the old one.
void bodyPoseSet(BodyEntry& b, bool snap);

// A collider's description, trigger flag or material changed: the next sync visits it.
void colliderChanged(ColliderEntry& c);

} // namespace vel::physics_detail
