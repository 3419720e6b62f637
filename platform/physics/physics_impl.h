// Internal to the physics layer: the world's implementation over Bullet, shared by the files that
// define it (one per part of its work: registration, shapes, the sync before the step, the write-back
// after it, contacts, queries, wheels, the step itself).
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/physics/collision.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/raycast_hit.h"
#include "platform/physics/wheel_solver.h"

namespace vel::physics_detail {

inline constexpr float kMinShapeExtent = 1e-3f;      // m: smaller boxes and radii are raised to this
inline constexpr float kHullMargin = 0.01f;          // m: collision margin of hulls (Bullet adds it outside)
inline constexpr float kMaxRayLength = 1.0e5f;       // m: an unlimited query stops here
inline constexpr float kDefaultBodyRadius = 0.5f;    // m: inertia of a body without colliders
inline constexpr float kCcdSphereFraction = 0.8f;    // of the body's thinnest half extent
inline constexpr int kMaxManifoldPoints = 32;        // points gathered per pair before keeping the deepest
inline constexpr float kMinGroundCos = 0.5f;         // a wheel stands on ground at most 60 degrees off its axis
// A body slower than these for two seconds goes to sleep (Bullet's own defaults freeze a car
// that still rocks gently on its springs).
inline constexpr float kSleepLinearSpeed = 0.1f;     // m/s
inline constexpr float kSleepAngularSpeed = 0.1f;    // rad/s

inline bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline Vec3 absScale(Vec3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

inline const Owner* ownerOf(const btCollisionObject* o) {
    return o ? static_cast<const Owner*>(o->getUserPointer()) : nullptr;
}

// Pairs the broadphase may create: layers that collide, never two parts of one body, never two
// triggers, never two things that cannot move, and a body that follows a pose only with a
// dynamic body that does not.
struct PairFilter : btOverlapFilterCallback {
    const uint32_t* matrix = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const Owner* a = ownerOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const Owner* b = ownerOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return false;
        if (a->body && a->body == b->body) return false;
        if (a->trigger && b->trigger) return false;
        if (!(matrix[a->layer] & (1u << b->layer))) return false;
        if (a->trigger || b->trigger)
            return a->mobility != Mobility::Static || b->mobility != Mobility::Static;
        if (a->follower || b->follower)
            return a->follower != b->follower && (a->follower ? b : a)->mobility == Mobility::Dynamic;
        return a->mobility == Mobility::Dynamic || b->mobility == Mobility::Dynamic;
    }
};

// Our own collision objects (static colliders, triggers, triggers riding on a body) get their
// bounds whenever we place them, so the step refreshes only the bodies' bounds: a map's many
// triggers, always awake, made that refresh cost more than a car's wheels.
struct DynamicsWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    // A new proxy has the shape's bounds only; an awake object of ours also gets the contact
    // threshold the step's refresh used to add.
    void refreshProxy(btCollisionObject* o) {
        refreshBroadphaseProxy(o);
        if (o->getInternalType() != btCollisionObject::CO_RIGID_BODY && o->isActive()) updateSingleAabb(o);
    }
    // Every body of ours is dynamic or kinematic, so the non-static list holds them all; they are
    // refreshed in the order of the world's object array, as Bullet's own walk of it would.
    void updateAabbs() override {
        awake.clear();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
            if (m_nonStaticRigidBodies[i]->isActive()) awake.push_back(m_nonStaticRigidBodies[i]);
        std::sort(awake.begin(), awake.end(), [](const btCollisionObject* a, const btCollisionObject* b) {
            return a->getWorldArrayIndex() < b->getWorldArrayIndex();
        });
        for (btCollisionObject* o : awake) updateSingleAabb(o);
    }
    std::vector<btCollisionObject*> awake;
};

} // namespace vel::physics_detail

namespace vel {

struct PhysicsWorld::Impl {
    using BodyEntry = physics_detail::BodyEntry;
    using ColliderEntry = physics_detail::ColliderEntry;
    using WheelEntry = physics_detail::WheelEntry;
    using Owner = physics_detail::Owner;

    // The other side of a contact or trigger pair and what it touched.
    struct Side {
        const Owner* owner = nullptr;
        ColliderEntry* touched = nullptr;
    };
    struct PairRecord {
        uint64_t lo = 0, hi = 0;      // owner ids, lo < hi (triggers: lo = trigger, hi = other)
        const btPersistentManifold* manifold = nullptr;
        bool loIsBody0 = true;
        int childLo = -1, childHi = -1;
    };
    enum class EventKind { Begin, Stay, End };
    struct ContactEvent {
        EventKind kind;
        Collision side[2];            // what side 0 (lo) and side 1 (hi) receive
        SceneObject* receivers[2][2];
    };
    struct TriggerEvent {
        EventKind kind;
        Collider* colliderFor[2];     // side 0 (the trigger) receives colliderFor[0]: the other's collider
        SceneObject* receivers[2][2];
    };

    // Bullet's contact and algorithm pools are made whole up front (4096 each by default, about
    // 4 MB a world); past a pool's end it allocates one at a time, so a smaller pool costs a
    // many-world process (the bots) far less and a crowded world only a few allocations.
    static btDefaultCollisionConstructionInfo poolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }

    PhysicsWorld& self;
    World& world;
    uint32_t layerMatrix[32];
    physics_detail::PairFilter filter;
    btDefaultCollisionConfiguration config{poolSizes()};
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    physics_detail::DynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    btEmptyShape emptyShape;

    uint64_t nextId = 1;
    std::vector<BodyEntry*> bodies;         // registration order
    std::vector<ColliderEntry*> colliders;  // registration order
    std::vector<WheelEntry*> wheels;        // registration order
    std::unordered_map<const SceneObject*, BodyEntry*> bodyByObject;
    std::unordered_map<uint64_t, const Owner*> ownerById;
    bool resolveAll = true;
    bool stepped = false;
    bool pendingSync = true;  // something was added or removed since the last sync
    // The colliders' sync visits the bodies' parts and riders, and only those static colliders
    // that may have changed: new ones, ones whose body changed, ones whose description changed
    // and ones whose object (or an ancestor) moved or changed its layer, which their objects'
    // pose watch lists.
    std::vector<ColliderEntry*> dirtyColliders, syncList;
    std::vector<SceneObject*> changedObjects;
    bool resolveSome = true;              // a collider or wheel asks to find its body again
    uint64_t resolvedHierarchy = 0;       // the world's hierarchy version at the last resolve

    std::vector<PairRecord> contactRecords, triggerRecords;
    std::vector<std::pair<uint64_t, uint64_t>> prevContacts, currContacts, prevTriggers, currTriggers;
    std::vector<ContactEvent> contactEvents;
    std::vector<TriggerEvent> triggerEvents;
    std::vector<WheelSolver::Contact> wheelContacts;
    WheelSolver wheelSolver;

    Impl(PhysicsWorld& s, World& w);
    ~Impl();

    // ------------------------------------------------------------------ registration (physics_registry.cpp)

    void registerOwner(Owner& o, uint64_t id);
    void destroyColliderObjects(ColliderEntry& c);
    void destroyBodyObjects(BodyEntry& b);
    BodyEntry* findBodyFor(const SceneObject* o) const;

    // Takes a part's shape out of its body's compound at once, so that the shape can be freed.
    void removeFromCompound(ColliderEntry& c);

    void detachCollider(ColliderEntry& c);

    // ------------------------------------------------------------------ shapes (physics_shapes.cpp)

    btCollisionShape* hullFrom(const std::vector<Vec3>& pts, Vec3 scale);

    // Builds the shape of a collider with the object's scale applied; null (and a log line)
    // when the description gives no valid shape.
    btCollisionShape* buildShape(ColliderEntry& e, Vec3 scale, bool partOfBody);

    // ------------------------------------------------------------------ sync before the step (physics_sync.cpp)

    void resolveAttachments();
    void markDirty(ColliderEntry& c);
    void markChangedBelow(SceneObject& o);
    void syncColliders();
    int layerOf(const SceneObject& o) const { return std::clamp(o.layer(), 0, 31); }

    // Static colliders and triggers: own collision objects placed at their object's pose.
    void syncCollider(ColliderEntry& c);

    void placeOwnObject(ColliderEntry& c);
    void ensureBody(BodyEntry& b);

    // Shape pose of a part relative to its body's object, in world units (the body's scale applied).
    void partPose(const BodyEntry& b, const ColliderEntry& c, Vec3& pos, Quat& rot) const;

    btTransform objectToBody(const BodyEntry& b) const;
    void applyMassProps(BodyEntry& b);
    void rebuildCompound(BodyEntry& b);

    // A new centre of mass keeps the object where it is and the velocity of the material points.
    void moveCenterOfMass(BodyEntry& b, Vec3 offset);

    void applySettings(BodyEntry& b);
    void syncBody(BodyEntry& b);
    void syncPoseFromObject(BodyEntry& b, bool keepVelocity);

    // ------------------------------------------------------------------ after the step (physics_write_back.cpp)

    void writeBack(BodyEntry& b);

    // ------------------------------------------------------------------ contacts (physics_contacts.cpp)

    ColliderEntry* childCollider(const Owner* o, int index) const;
    Vec3 preVelocity(const Owner* o) const { return o->body ? o->body->preStepVelocity : Vec3{}; }
    void fillSide(Collision& out, const Owner* self, const Owner* other, ColliderEntry* selfTouched,
                  ColliderEntry* otherTouched);
    static void receiversOf(SceneObject* out[2], const Owner* o, ColliderEntry* touched);
    void gatherPairs();
    void buildContactEvents();
    void buildTriggerEvents();
    void deliver();

    // ------------------------------------------------------------------ queries (physics_queries.cpp)

    // Whether a query may report an object before looking at a body's parts.
    bool queryAccepts(const btCollisionObject* obj, uint32_t mask, bool triggers, const btCollisionObject* exclude) const;

    // The collider a query touched, or null when its layer is masked out.
    ColliderEntry* queryCollider(const btCollisionObject* obj, int child, uint32_t mask) const;

    RaycastHit makeHit(ColliderEntry* c, Vec3 point, Vec3 normal, float distance) const;
    std::optional<RaycastHit> castRay(Vec3 origin, Vec3 direction, float maxDistance, uint32_t mask, bool triggers,
                                      const btCollisionObject* exclude, bool staticOnly = false) const;

    // One ray of a batch (castRays): what to cast, and what it found.
    struct BatchRay {
        Vec3 origin, direction;
        float maxDistance = 0;
        std::optional<RaycastHit> hit;
    };
    // Casts several rays near each other (a body's wheels) with one broadphase query and, for a
    // static triangle mesh, one walk of its tree; each ray finds exactly what castRay finds.
    void castRays(BatchRay* rays, int count, uint32_t mask, const btCollisionObject* exclude);
    struct BatchTriangle {
        const btQuantizedBvhNode* node;  // its leaf in the mesh's tree
        btVector3 v[3];
        int part, index;
    };
    struct BatchMesh {
        const btCollisionObject* object = nullptr;
        std::vector<BatchTriangle> triangles;  // under the box around the batch's rays, in tree order
    };
    std::vector<const btBroadphaseProxy*> batchCandidates;
    std::vector<BatchMesh> batchMeshes;  // kept between batches for their buffers
    std::vector<BatchRay> wheelRays;

    // Brings new and changed colliders and bodies into the simulation before a query.
    void syncForQuery();

    // ------------------------------------------------------------------ wheels (physics_wheels.cpp)

    void runWheels(BodyEntry& b, float dt);

    // ------------------------------------------------------------------ step (physics_step.cpp)

    void step(float dt);
};
} // namespace vel
