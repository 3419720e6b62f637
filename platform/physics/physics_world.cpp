#include "platform/physics/physics_world.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/convex_hull_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_entries.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/sphere_collider.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/wheel_solver.h"

namespace vel {

using namespace physics_detail;

namespace {

constexpr float kMinShapeExtent = 1e-3f;      // m: smaller boxes and radii are raised to this
constexpr float kHullMargin = 0.01f;          // m: collision margin of hulls (Bullet adds it outside)
constexpr float kMaxRayLength = 1.0e5f;       // m: an unlimited query stops here
constexpr float kDefaultBodyRadius = 0.5f;    // m: inertia of a body without colliders
constexpr float kCcdSphereFraction = 0.8f;    // of the body's thinnest half extent
constexpr int kMaxManifoldPoints = 32;        // points gathered per pair before keeping the deepest
constexpr float kMinGroundCos = 0.5f;         // a wheel stands on ground at most 60 degrees off its axis
// A body slower than these for two seconds goes to sleep (Bullet's own defaults freeze a car
// that still rocks gently on its springs).
constexpr float kSleepLinearSpeed = 0.1f;     // m/s
constexpr float kSleepAngularSpeed = 0.1f;    // rad/s

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 absScale(Vec3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

const Owner* ownerOf(const btCollisionObject* o) {
    return o ? static_cast<const Owner*>(o->getUserPointer()) : nullptr;
}

// Pairs the broadphase may create: layers that collide, never two parts of one body, never two
// triggers, and never two things that cannot move.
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
        return a->mobility == Mobility::Dynamic || b->mobility == Mobility::Dynamic;
    }
};

} // namespace

// ------------------------------------------------------------------------------------------ Impl

struct PhysicsWorld::Impl {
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

    PhysicsWorld& self;
    World& world;
    uint32_t layerMatrix[32];
    PairFilter filter;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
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

    std::vector<PairRecord> contactRecords, triggerRecords;
    std::vector<std::pair<uint64_t, uint64_t>> prevContacts, currContacts, prevTriggers, currTriggers;
    std::vector<ContactEvent> contactEvents;
    std::vector<TriggerEvent> triggerEvents;
    std::vector<WheelSolver::Contact> wheelContacts;
    WheelSolver wheelSolver;

    Impl(PhysicsWorld& s, World& w) : self(s), world(w) {
        for (auto& row : layerMatrix) row = kAllLayers;
        filter.matrix = layerMatrix;
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        dyn.setForceUpdateAllAabbs(false);
        dyn.setGravity(toBt(s.gravity_));
        dyn.getSolverInfo().m_numIterations = 10;
    }

    ~Impl() {
        for (auto* w : wheels) {
            w->component->entry_ = nullptr;
            delete w;
        }
        for (auto* c : colliders) {
            c->component->entry_ = nullptr;
            destroyColliderObjects(*c);
            delete c;
        }
        for (auto* b : bodies) {
            b->component->entry_ = nullptr;
            destroyBodyObjects(*b);
            delete b;
        }
    }

    // ------------------------------------------------------------------ registration

    void registerOwner(Owner& o, uint64_t id) {
        o.id = id;
        ownerById[id] = &o;
    }

    void destroyColliderObjects(ColliderEntry& c) {
        if (c.object3) {
            if (c.object3->getBroadphaseHandle()) dyn.removeCollisionObject(c.object3);
            delete c.object3;
            c.object3 = nullptr;
        }
        delete c.shape;
        c.shape = nullptr;
        delete c.meshData;
        c.meshData = nullptr;
    }

    void destroyBodyObjects(BodyEntry& b) {
        if (b.body) {
            if (b.inWorld) dyn.removeRigidBody(b.body);
            delete b.body;
            b.body = nullptr;
        }
        delete b.compound;
        b.compound = nullptr;
        b.inWorld = false;
    }

    BodyEntry* findBodyFor(const SceneObject* o) const {
        for (; o; o = o->parent()) {
            auto it = bodyByObject.find(o);
            if (it != bodyByObject.end()) return it->second;
        }
        return nullptr;
    }

    // Takes a part's shape out of its body's compound at once, so that the shape can be freed.
    void removeFromCompound(ColliderEntry& c) {
        if (!c.body || c.childIndex < 0 || !c.shape) return;
        BodyEntry& b = *c.body;
        b.compound->removeChildShape(c.shape);
        c.childIndex = -1;
        for (ColliderEntry* p : b.parts) {
            if (p->childIndex < 0) continue;
            p->childIndex = -1;
            for (int i = 0; i < b.compound->getNumChildShapes(); ++i)
                if (b.compound->getChildShape(i) == p->shape) p->childIndex = i;
        }
        if (b.compound->getNumChildShapes() == 0 && b.body) {
            if (b.inWorld) {
                dyn.removeRigidBody(b.body);
                b.inWorld = false;
            }
            b.body->setCollisionShape(&emptyShape);
        }
        b.compoundDirty = true;
    }

    void detachCollider(ColliderEntry& c) {
        if (!c.body) return;
        removeFromCompound(c);
        BodyEntry& b = *c.body;
        b.parts.erase(std::remove(b.parts.begin(), b.parts.end(), &c), b.parts.end());
        b.riders.erase(std::remove(b.riders.begin(), b.riders.end(), &c), b.riders.end());
        b.compoundDirty = true;
        c.body = nullptr;
        c.childIndex = -1;
    }

    // ------------------------------------------------------------------ shapes

    btCollisionShape* hullFrom(const std::vector<Vec3>& pts, Vec3 scale) {
        if (pts.size() < 4) return nullptr;
        auto* hull = new btConvexHullShape();
        for (Vec3 p : pts) hull->addPoint(toBt(Vec3::scale(p, scale)), false);
        hull->recalcLocalAabb();
        hull->optimizeConvexHull();
        hull->setMargin(kHullMargin);
        return hull;
    }

    // Builds the shape of a collider with the object's scale applied; null (and a log line)
    // when the description gives no valid shape.
    btCollisionShape* buildShape(ColliderEntry& e, Vec3 scale, bool partOfBody) {
        Collider& c = *e.component;
        const std::string& name = c.object().name();
        auto reject = [&](const char* why) -> btCollisionShape* {
            world.log().warn("physics: collider on '" + name + "' has no shape: " + why);
            return nullptr;
        };
        scale = absScale(scale);
        if (!finite(scale) || !finite(c.center())) return reject("non-finite pose or centre");
        switch (c.shape()) {
        case ColliderShape::Box: {
            Vec3 s = Vec3::scale(static_cast<BoxCollider&>(c).size(), scale) * 0.5f;
            if (!finite(s) || s.x < 0 || s.y < 0 || s.z < 0) return reject("invalid size");
            return new btBoxShape(btVector3(std::max(s.x, kMinShapeExtent), std::max(s.y, kMinShapeExtent),
                                            std::max(s.z, kMinShapeExtent)));
        }
        case ColliderShape::Sphere: {
            float r = static_cast<SphereCollider&>(c).radius() * std::max({scale.x, scale.y, scale.z});
            if (!std::isfinite(r) || r < 0) return reject("invalid radius");
            return new btSphereShape(std::max(r, kMinShapeExtent));
        }
        case ColliderShape::Capsule: {
            auto& cap = static_cast<CapsuleCollider&>(c);
            int axis = static_cast<int>(cap.axis());
            float along = scale[axis];
            float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
            float r = cap.radius() * across;
            float h = cap.height() * along;
            if (!std::isfinite(r) || !std::isfinite(h) || r < 0 || h < 0) return reject("invalid radius or height");
            r = std::max(r, kMinShapeExtent);
            float cyl = std::max(h - 2 * r, 0.0f);
            if (axis == 0) return new btCapsuleShapeX(r, cyl);
            if (axis == 2) return new btCapsuleShapeZ(r, cyl);
            return new btCapsuleShape(r, cyl);
        }
        case ColliderShape::ConvexHull: {
            auto& pts = static_cast<ConvexHullCollider&>(c).points();
            for (Vec3 p : pts)
                if (!finite(p)) return reject("non-finite point");
            if (pts.size() < 4) return reject("fewer than 4 points");
            return hullFrom(pts, scale);
        }
        case ColliderShape::Mesh: {
            auto& m = static_cast<MeshCollider&>(c);
            const auto& v = m.vertices();
            const auto& idx = m.indices();
            for (Vec3 p : v)
                if (!finite(p)) return reject("non-finite vertex");
            if (idx.empty() || idx.size() % 3 != 0) return reject("index count is not a positive multiple of 3");
            for (uint32_t i : idx)
                if (i >= v.size()) return reject("index out of range");
            if (partOfBody) {
                if (v.size() < 4) return reject("fewer than 4 vertices for a moving mesh");
                return hullFrom(v, scale);
            }
            e.meshVertices.resize(v.size() * 3);
            for (size_t i = 0; i < v.size(); ++i) {
                Vec3 p = Vec3::scale(v[i], scale);
                e.meshVertices[i * 3] = p.x;
                e.meshVertices[i * 3 + 1] = p.y;
                e.meshVertices[i * 3 + 2] = p.z;
            }
            e.meshIndices.assign(idx.begin(), idx.end());
            btIndexedMesh part;
            part.m_numTriangles = static_cast<int>(idx.size() / 3);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(e.meshIndices.data());
            part.m_triangleIndexStride = 3 * sizeof(int);
            part.m_numVertices = static_cast<int>(v.size());
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(e.meshVertices.data());
            part.m_vertexStride = 3 * sizeof(float);
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_FLOAT;
            auto* arr = new btTriangleIndexVertexArray();
            arr->addIndexedMesh(part, PHY_INTEGER);
            e.meshData = arr;
            return new btBvhTriangleMeshShape(arr, true);
        }
        }
        return nullptr;
    }

    // ------------------------------------------------------------------ sync before the step

    void resolveAttachments() {
        for (ColliderEntry* c : colliders) {
            SceneObject* parent = c->object->parent();
            if (!resolveAll && !c->resolve && parent == c->parent) continue;
            c->parent = parent;
            c->resolve = false;
            BodyEntry* b = findBodyFor(c->object);
            if (b == c->body) continue;
            detachCollider(*c);
            if (b) {
                c->body = b;
                b->compoundDirty = true;
            }
            c->builtVersion = 0;  // the shape kind may differ (a moving mesh is a hull)
        }
        for (WheelEntry* w : wheels) {
            if (!resolveAll && !w->resolve) continue;
            w->resolve = false;
            BodyEntry* b = findBodyFor(w->object);
            if (b == w->body) continue;
            if (w->body) {
                auto& l = w->body->wheels;
                l.erase(std::remove(l.begin(), l.end(), w), l.end());
            }
            w->body = b;
            w->omega = 0;
            if (b) {
                auto it = std::lower_bound(b->wheels.begin(), b->wheels.end(), w,
                                           [](WheelEntry* a, WheelEntry* x) { return a->id < x->id; });
                b->wheels.insert(it, w);
            }
        }
        resolveAll = false;
        // Keep every body's part lists in registration order (deterministic compounds).
        for (ColliderEntry* c : colliders) {
            if (!c->body) continue;
            BodyEntry& b = *c->body;
            auto& list = c->component->isTrigger() ? b.riders : b.parts;
            auto& other = c->component->isTrigger() ? b.parts : b.riders;
            if (std::find(other.begin(), other.end(), c) != other.end()) {
                other.erase(std::remove(other.begin(), other.end(), c), other.end());
                b.compoundDirty = true;
            }
            if (std::find(list.begin(), list.end(), c) == list.end()) {
                list.insert(std::lower_bound(list.begin(), list.end(), c,
                                             [](ColliderEntry* a, ColliderEntry* x) { return a->id < x->id; }),
                            c);
                b.compoundDirty = true;
            }
        }
    }

    int layerOf(const SceneObject& o) const { return std::clamp(o.layer(), 0, 31); }

    // Static colliders and triggers: own collision objects placed at their object's pose.
    void syncCollider(ColliderEntry& c) {
        Collider& comp = *c.component;
        bool partOfBody = c.body != nullptr;
        bool solidPart = partOfBody && !comp.isTrigger();
        Vec3 scale = c.object->lossyScale();
        bool rebuild = c.builtVersion != comp.shapeVersion() || !(scale == c.builtScale) ||
                       c.builtAsPartOfBody != partOfBody;
        if (rebuild) {
            removeFromCompound(c);
            destroyColliderObjects(c);
            c.shape = buildShape(c, scale, partOfBody);
            c.builtVersion = comp.shapeVersion();
            c.builtScale = scale;
            c.builtAsPartOfBody = partOfBody;
            c.poseVersion = ~0ull;
            if (solidPart) c.body->compoundDirty = true;
            if (!solidPart && c.shape) {
                c.object3 = new btCollisionObject();
                c.object3->setCollisionShape(c.shape);
                c.object3->setUserPointer(&c.owner);
                c.owner.collider = &c;
                c.owner.trigger = comp.isTrigger();
                int flags = btCollisionObject::CF_STATIC_OBJECT;
                if (comp.isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
                if (partOfBody) flags = btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE;
                c.object3->setCollisionFlags(flags);
                c.object3->setFriction(comp.friction());
                c.object3->setRestitution(comp.bounciness());
                c.owner.body = partOfBody ? c.body : nullptr;
                c.owner.mobility = partOfBody ? c.body->mobility : Mobility::Static;
                c.owner.layer = layerOf(*c.object);
                placeOwnObject(c);
                dyn.addCollisionObject(c.object3, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
                // Static solids sleep so that resting bodies on them cost nothing; triggers stay awake
                // so a body resting inside one keeps reporting.
                if (!comp.isTrigger() && !partOfBody) c.object3->setActivationState(ISLAND_SLEEPING);
                else c.object3->setActivationState(DISABLE_DEACTIVATION);
            }
        }
        if (!c.object3) return;
        c.object3->setFriction(comp.friction());
        c.object3->setRestitution(comp.bounciness());
        int layer = layerOf(*c.object);
        Mobility mob = partOfBody ? c.body->mobility : Mobility::Static;
        if (layer != c.owner.layer || mob != c.owner.mobility) {
            c.owner.layer = layer;
            c.owner.mobility = mob;
            dyn.refreshBroadphaseProxy(c.object3);
        }
        if (!partOfBody) {
            uint64_t v = c.object->poseVersion();
            if (v != c.poseVersion) {
                placeOwnObject(c);
                c.poseVersion = v;
            }
        }
    }

    void placeOwnObject(ColliderEntry& c) {
        Vec3 p = c.object->transformPoint(c.component->center());
        c.object3->setWorldTransform(toBt(p, c.object->rotation()));
        c.object3->setInterpolationWorldTransform(c.object3->getWorldTransform());
        if (c.object3->getBroadphaseHandle()) dyn.updateSingleAabb(c.object3);
    }

    void ensureBody(BodyEntry& b) {
        if (b.body) return;
        b.compound = new btCompoundShape(true, 4);
        btRigidBody::btRigidBodyConstructionInfo info(b.component->mass_, nullptr, &emptyShape);
        b.body = new btRigidBody(info);
        b.body->setUserPointer(&b.owner);
        b.body->setSleepingThresholds(kSleepLinearSpeed, kSleepAngularSpeed);
        b.owner.body = &b;
        b.body->setWorldTransform(toBt(b.object->position(), b.object->rotation()));
        b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
        b.body->setLinearVelocity(toBt(b.component->velocity_));
        b.body->setAngularVelocity(toBt(b.component->angularVelocity_));
        b.body->applyCentralForce(toBt(b.component->pendingForce_));
        b.body->applyTorque(toBt(b.component->pendingTorque_));
        b.component->pendingForce_ = {};
        b.component->pendingTorque_ = {};
        b.currPos = b.prevPos = b.object->position();
        b.currRot = b.prevRot = b.object->rotation();
        b.snap = true;
    }

    // Shape pose of a part relative to its body's object, in world units (the body's scale applied).
    void partPose(const BodyEntry& b, const ColliderEntry& c, Vec3& pos, Quat& rot) const {
        Quat inv = b.object->rotation().inverse();
        pos = inv * (c.object->transformPoint(c.component->center()) - b.object->position());
        rot = (inv * c.object->rotation()).normalized();
    }

    btTransform objectToBody(const BodyEntry& b) const {
        btTransform t;
        t.setIdentity();
        t.setOrigin(toBt(b.comOffset));
        return t;
    }

    void applyMassProps(BodyEntry& b) {
        RigidBody& rb = *b.component;
        if (b.mobility == Mobility::Dynamic) {
            float m = std::isfinite(rb.mass_) && rb.mass_ > 0 ? rb.mass_ : 1.0f;
            Vec3 e = b.boundsHalf * 2.0f;
            if (b.parts.empty()) {
                float i = 0.4f * m * kDefaultBodyRadius * kDefaultBodyRadius;
                b.inertia = {i, i, i};
            } else {
                b.inertia = Vec3{e.y * e.y + e.z * e.z, e.x * e.x + e.z * e.z, e.x * e.x + e.y * e.y} * (m / 12.0f);
            }
            b.body->setMassProps(m, toBt(b.inertia));
        } else {
            b.body->setMassProps(0, btVector3(0, 0, 0));
        }
        b.body->updateInertiaTensor();
    }

    void rebuildCompound(BodyEntry& b) {
        b.compoundDirty = false;
        btTransform objT = b.body->getWorldTransform() * objectToBody(b).inverse();
        while (b.compound->getNumChildShapes() > 0) b.compound->removeChildShapeByIndex(b.compound->getNumChildShapes() - 1);
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        int index = 0;
        for (ColliderEntry* c : b.parts) {
            c->childIndex = -1;
            if (!c->shape) continue;
            partPose(b, *c, c->relPos, c->relRot);
            btVector3 mn, mx;
            c->shape->getAabb(toBt(c->relPos, c->relRot), mn, mx);
            lo = {std::min(lo.x, mn.x()), std::min(lo.y, mn.y()), std::min(lo.z, mn.z())};
            hi = {std::max(hi.x, mx.x()), std::max(hi.y, mx.y()), std::max(hi.z, mx.z())};
            c->childIndex = index++;
        }
        bool any = index > 0;
        b.autoCom = any ? (lo + hi) * 0.5f : Vec3{};
        b.boundsHalf = any ? (hi - lo) * 0.5f : Vec3{kDefaultBodyRadius, kDefaultBodyRadius, kDefaultBodyRadius};
        Vec3 scale = b.object->lossyScale();
        b.lastScale = scale;
        b.comOffset = b.component->customCom_ ? Vec3::scale(b.component->com_, scale) : b.autoCom;
        for (ColliderEntry* c : b.parts) {
            if (c->childIndex < 0) continue;
            b.compound->addChildShape(toBt(c->relPos - b.comOffset, c->relRot), c->shape);
        }
        if (b.inWorld) {
            dyn.removeRigidBody(b.body);
            b.inWorld = false;
        }
        b.body->setCollisionShape(any ? static_cast<btCollisionShape*>(b.compound) : &emptyShape);
        if (b.parts.size() > 0 && b.parts.front()) {
            b.body->setFriction(b.parts.front()->component->friction());
            b.body->setRestitution(b.parts.front()->component->bounciness());
        }
        b.body->setWorldTransform(objT * objectToBody(b));
        b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
        b.appliedSettings = 0;  // re-add with the settings below
    }

    // A new centre of mass keeps the object where it is and the velocity of the material points.
    void moveCenterOfMass(BodyEntry& b, Vec3 offset) {
        if (offset == b.comOffset) return;
        btTransform objT = b.body->getWorldTransform() * objectToBody(b).inverse();
        btVector3 oldCom = b.body->getCenterOfMassPosition();
        b.comOffset = offset;
        for (ColliderEntry* c : b.parts)
            if (c->childIndex >= 0)
                b.compound->updateChildTransform(c->childIndex, toBt(c->relPos - b.comOffset, c->relRot), false);
        b.compound->recalculateLocalAabb();
        btTransform t = objT * objectToBody(b);
        btVector3 v = b.body->getLinearVelocity() + b.body->getAngularVelocity().cross(t.getOrigin() - oldCom);
        b.body->setWorldTransform(t);
        b.body->setInterpolationWorldTransform(t);
        b.body->setLinearVelocity(v);
        if (b.inWorld) dyn.updateSingleAabb(b.body);
    }

    void applySettings(BodyEntry& b) {
        RigidBody& rb = *b.component;
        if (b.appliedSettings == rb.settingsVersion_ && b.inWorld) return;
        if (b.inWorld) {
            dyn.removeRigidBody(b.body);
            b.inWorld = false;
        }
        b.mobility = rb.kinematic_ ? Mobility::Kinematic : Mobility::Dynamic;
        b.owner.mobility = b.mobility;
        b.owner.layer = layerOf(*b.object);
        int flags = b.body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
        if (b.mobility == Mobility::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        b.body->setCollisionFlags(flags);
        applyMassProps(b);
        auto damping = [](float d) { return std::isfinite(d) && d > 0 ? 1.0f - std::exp(-d) : 0.0f; };
        b.body->setDamping(damping(rb.drag_), damping(rb.angularDrag_));
        uint32_t k = rb.constraints_;
        b.body->setLinearFactor(btVector3(k & kFreezePositionX ? 0 : 1, k & kFreezePositionY ? 0 : 1,
                                          k & kFreezePositionZ ? 0 : 1));
        b.body->setAngularFactor(btVector3(k & kFreezeRotationX ? 0 : 1, k & kFreezeRotationY ? 0 : 1,
                                           k & kFreezeRotationZ ? 0 : 1));
        if (k) {  // frozen axes also stop moving at once
            btVector3 v = b.body->getLinearVelocity() * b.body->getLinearFactor();
            btVector3 w = b.body->getAngularVelocity() * b.body->getAngularFactor();
            b.body->setLinearVelocity(v);
            b.body->setAngularVelocity(w);
        }
        int bflags = b.body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY;
        if (!rb.useGravity_) bflags |= BT_DISABLE_WORLD_GRAVITY;
        b.body->setFlags(bflags);
        float thin = std::max(std::min({b.boundsHalf.x, b.boundsHalf.y, b.boundsHalf.z}), kMinShapeExtent);
        bool ccd = rb.ccd_ && b.mobility == Mobility::Dynamic && !b.parts.empty();
        b.body->setCcdMotionThreshold(ccd ? thin : 0.0f);
        b.body->setCcdSweptSphereRadius(ccd ? thin * kCcdSphereFraction : 0.0f);
        dyn.addRigidBody(b.body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
        b.inWorld = true;
        b.body->setGravity(rb.useGravity_ ? toBt(self.gravity_) : btVector3(0, 0, 0));
        if (b.mobility == Mobility::Kinematic) b.body->setActivationState(DISABLE_DEACTIVATION);
        else if (b.body->getActivationState() == DISABLE_DEACTIVATION) b.body->forceActivationState(ACTIVE_TAG);
        b.body->activate(true);
        b.appliedSettings = rb.settingsVersion_;
        for (ColliderEntry* r : b.riders) r->poseVersion = ~0ull;
    }

    void syncBody(BodyEntry& b) {
        ensureBody(b);
        Vec3 scale = b.object->lossyScale();
        if (!(scale == b.lastScale)) b.compoundDirty = true;
        // Parts moved relative to the body (their own local pose changed) rebuild the compound.
        for (ColliderEntry* c : b.parts) {
            uint64_t rel = c->object->poseVersion() - b.object->poseVersion();
            if (rel != c->poseVersion) {
                if (c->poseVersion != ~0ull) b.compoundDirty = true;
                c->poseVersion = rel;
            }
        }
        if (b.compoundDirty) rebuildCompound(b);
        applySettings(b);
        RigidBody& rb = *b.component;
        Vec3 wantCom = rb.customCom_ ? Vec3::scale(rb.com_, scale) : b.autoCom;
        moveCenterOfMass(b, wantCom);
        int layer = layerOf(*b.object);
        if (layer != b.owner.layer) {
            b.owner.layer = layer;
            dyn.refreshBroadphaseProxy(b.body);
        }
        // The game moved the object (or asked for a move): the body follows.
        uint64_t v = b.object->poseVersion();
        if (v != b.writtenPoseVersion) {
            syncPoseFromObject(b, b.mobility == Mobility::Dynamic);
        }
        if (b.hasMovePos || b.hasMoveRot) {
            btTransform t = b.body->getWorldTransform() * objectToBody(b).inverse();
            Vec3 p = b.hasMovePos ? b.movePos : fromBt(t.getOrigin());
            Quat q = b.hasMoveRot ? b.moveRot.normalized() : fromBt(t.getRotation());
            btTransform target = toBt(p, q) * objectToBody(b);
            if (b.mobility == Mobility::Kinematic) {
                b.body->setWorldTransform(target);  // Bullet derives the sweep velocity from the change
            } else {
                b.body->setWorldTransform(target);
                b.body->setInterpolationWorldTransform(target);
                b.body->activate(true);
            }
            b.hasMovePos = b.hasMoveRot = false;
        }
        b.preStepVelocity = fromBt(b.body->getLinearVelocity());
        b.preStepAngular = fromBt(b.body->getAngularVelocity());
        // Wheels: mount frames relative to the centre-of-mass frame, from the objects' current poses.
        if (!b.wheels.empty()) {
            btTransform bodyT = b.body->getWorldTransform();
            btTransform inv = bodyT.inverse();
            bool keepAwake = false;
            for (WheelEntry* w : b.wheels) {
                btTransform mount = inv * toBt(w->object->position(), w->object->rotation());
                w->mountPos = fromBt(mount.getOrigin());
                w->mountRot = fromBt(mount.getRotation());
                const WheelCollider& wc = *w->component;
                if (!wc.grounded_ || wc.motorTorque != 0.0f || std::fabs(w->omega) > 0.01f) keepAwake = true;
            }
            if (keepAwake && b.mobility == Mobility::Dynamic) b.body->activate(true);
        }
    }

    void syncPoseFromObject(BodyEntry& b, bool keepVelocity) {
        btTransform t = toBt(b.object->position(), b.object->rotation()) * objectToBody(b);
        b.body->setWorldTransform(t);
        if (keepVelocity || b.mobility == Mobility::Dynamic) b.body->setInterpolationWorldTransform(t);
        if (b.inWorld) {
            dyn.updateSingleAabb(b.body);
            b.body->activate(true);
        }
        b.writtenPoseVersion = b.object->poseVersion();
        b.currPos = b.object->position();
        b.currRot = b.object->rotation();
    }

    // ------------------------------------------------------------------ after the step

    void writeBack(BodyEntry& b) {
        if (!b.inWorld) return;
        b.prevPos = b.currPos;
        b.prevRot = b.currRot;
        if (b.snap) {
            b.prevPos = b.currPos;
            b.prevRot = b.currRot;
        }
        if (b.body->isActive() || b.mobility == Mobility::Kinematic) {
            btTransform objT = b.body->getWorldTransform() * objectToBody(b).inverse();
            Vec3 p = fromBt(objT.getOrigin());
            Quat q = fromBt(objT.getRotation()).normalized();
            if (b.mobility == Mobility::Dynamic || !(p == b.currPos && q == b.currRot)) {
                b.object->setPose(p, q);
            }
            b.currPos = b.object->position();
            b.currRot = b.object->rotation();
        }
        if (b.snap) {
            b.prevPos = b.currPos;
            b.prevRot = b.currRot;
            b.snap = false;
        }
        b.writtenPoseVersion = b.object->poseVersion();
        // Triggers riding on the body follow it.
        for (ColliderEntry* r : b.riders) {
            if (!r->object3) continue;
            placeOwnObject(*r);
        }
    }

    // ------------------------------------------------------------------ contacts

    ColliderEntry* childCollider(const Owner* o, int index) const {
        if (o->collider && !(o->body && o->collider->body == o->body && !o->trigger)) return o->collider;
        if (o->body) {
            for (ColliderEntry* c : o->body->parts)
                if (c->childIndex == index) return c;
            for (ColliderEntry* c : o->body->parts)
                if (c->childIndex >= 0) return c;
        }
        return o->collider;
    }

    Vec3 preVelocity(const Owner* o) const { return o->body ? o->body->preStepVelocity : Vec3{}; }

    void fillSide(Collision& out, const Owner* self, const Owner* other, ColliderEntry* selfTouched,
                  ColliderEntry* otherTouched) {
        out.collider = otherTouched ? otherTouched->component : nullptr;
        out.object = otherTouched ? otherTouched->object : nullptr;
        out.body = other->body ? other->body->component : nullptr;
        out.ownCollider = selfTouched ? selfTouched->component : nullptr;
        out.relativeVelocity = preVelocity(self) - preVelocity(other);
        out.impulse = {};
        out.pointCount = 0;
    }

    static void receiversOf(SceneObject* out[2], const Owner* o, ColliderEntry* touched) {
        out[0] = o->body ? o->body->object : (touched ? touched->object : nullptr);
        out[1] = touched && touched->object != out[0] ? touched->object : nullptr;
    }

    void gatherPairs() {
        contactRecords.clear();
        triggerRecords.clear();
        int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            if (m->getNumContacts() == 0) continue;
            const Owner* a = ownerOf(m->getBody0());
            const Owner* b = ownerOf(m->getBody1());
            if (!a || !b || a == b) continue;
            if (a->trigger || b->trigger) {
                bool overlap = false;
                for (int k = 0; k < m->getNumContacts(); ++k)
                    if (m->getContactPoint(k).getDistance() < 0) overlap = true;
                if (!overlap) continue;
                bool aIsTrigger = a->trigger;
                const btManifoldPoint& p = m->getContactPoint(0);
                PairRecord r;
                r.lo = aIsTrigger ? a->id : b->id;
                r.hi = aIsTrigger ? b->id : a->id;
                r.childHi = aIsTrigger ? p.m_index1 : p.m_index0;
                triggerRecords.push_back(r);
                continue;
            }
            PairRecord r;
            r.manifold = m;
            r.loIsBody0 = a->id < b->id;
            r.lo = std::min(a->id, b->id);
            r.hi = std::max(a->id, b->id);
            const btManifoldPoint& p = m->getContactPoint(0);
            r.childLo = r.loIsBody0 ? p.m_index0 : p.m_index1;
            r.childHi = r.loIsBody0 ? p.m_index1 : p.m_index0;
            contactRecords.push_back(r);
        }
        auto byKey = [](const PairRecord& x, const PairRecord& y) {
            return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
        };
        std::stable_sort(contactRecords.begin(), contactRecords.end(), byKey);
        std::stable_sort(triggerRecords.begin(), triggerRecords.end(), byKey);
    }

    void buildContactEvents() {
        contactEvents.clear();
        currContacts.clear();
        btManifoldPoint const* pts[kMaxManifoldPoints];
        bool ptsLoBody0[kMaxManifoldPoints];
        size_t i = 0;
        while (i < contactRecords.size()) {
            size_t j = i;
            int count = 0;
            while (j < contactRecords.size() && contactRecords[j].lo == contactRecords[i].lo &&
                   contactRecords[j].hi == contactRecords[i].hi) {
                const PairRecord& r = contactRecords[j];
                for (int k = 0; k < r.manifold->getNumContacts() && count < kMaxManifoldPoints; ++k) {
                    pts[count] = &r.manifold->getContactPoint(k);
                    ptsLoBody0[count] = r.loIsBody0;
                    ++count;
                }
                ++j;
            }
            const PairRecord& first = contactRecords[i];
            i = j;
            const Owner* lo = ownerById.at(first.lo);
            const Owner* hi = ownerById.at(first.hi);
            currContacts.emplace_back(first.lo, first.hi);
            bool wasTouching = std::binary_search(prevContacts.begin(), prevContacts.end(), currContacts.back());
            ContactEvent ev;
            ev.kind = wasTouching ? EventKind::Stay : EventKind::Begin;
            ColliderEntry* loTouched = childCollider(lo, first.childLo);
            ColliderEntry* hiTouched = childCollider(hi, first.childHi);
            fillSide(ev.side[0], lo, hi, loTouched, hiTouched);
            fillSide(ev.side[1], hi, lo, hiTouched, loTouched);
            receiversOf(ev.receivers[0], lo, loTouched);
            receiversOf(ev.receivers[1], hi, hiTouched);
            // Deepest points first, at most kMaxPoints.
            int order[kMaxManifoldPoints];
            for (int k = 0; k < count; ++k) order[k] = k;
            std::stable_sort(order, order + count,
                             [&](int x, int y) { return pts[x]->getDistance() < pts[y]->getDistance(); });
            Vec3 impulseOnLo{};
            for (int k = 0; k < count; ++k) {
                const btManifoldPoint& p = *pts[k];
                // Bullet's normal points from body 1 toward body 0.
                Vec3 n = fromBt(p.m_normalWorldOnB) * (ptsLoBody0[k] ? 1.0f : -1.0f);
                Vec3 j3 = n * p.m_appliedImpulse;
                Vec3 lat = fromBt(p.m_lateralFrictionDir1) * p.m_appliedImpulseLateral1 +
                           fromBt(p.m_lateralFrictionDir2) * p.m_appliedImpulseLateral2;
                impulseOnLo += j3 + lat * (ptsLoBody0[k] ? 1.0f : -1.0f);
            }
            size_t keep = std::min<size_t>(count, Collision::kMaxPoints);
            for (size_t k = 0; k < keep; ++k) {
                const btManifoldPoint& p = *pts[order[k]];
                Vec3 n = fromBt(p.m_normalWorldOnB) * (ptsLoBody0[order[k]] ? 1.0f : -1.0f);
                // Each side gets the point on the other collider's surface: where it was hit.
                bool lo0 = ptsLoBody0[order[k]];
                Vec3 onBody0 = fromBt(p.getPositionWorldOnA()), onBody1 = fromBt(p.getPositionWorldOnB());
                ev.side[0].points[k] = {lo0 ? onBody1 : onBody0, n, p.getDistance()};
                ev.side[1].points[k] = {lo0 ? onBody0 : onBody1, -n, p.getDistance()};
            }
            ev.side[0].pointCount = ev.side[1].pointCount = keep;
            ev.side[0].impulse = impulseOnLo;
            ev.side[1].impulse = -impulseOnLo;
            contactEvents.push_back(ev);
        }
        // Pairs that stopped touching (both sides still registered).
        for (const auto& key : prevContacts) {
            if (std::binary_search(currContacts.begin(), currContacts.end(), key)) continue;
            auto a = ownerById.find(key.first);
            auto b = ownerById.find(key.second);
            if (a == ownerById.end() || b == ownerById.end()) continue;
            ContactEvent ev;
            ev.kind = EventKind::End;
            ColliderEntry* loTouched = childCollider(a->second, -1);
            ColliderEntry* hiTouched = childCollider(b->second, -1);
            if (!loTouched || !hiTouched) continue;
            fillSide(ev.side[0], a->second, b->second, loTouched, hiTouched);
            fillSide(ev.side[1], b->second, a->second, hiTouched, loTouched);
            receiversOf(ev.receivers[0], a->second, loTouched);
            receiversOf(ev.receivers[1], b->second, hiTouched);
            contactEvents.push_back(ev);
        }
        prevContacts.swap(currContacts);
    }

    void buildTriggerEvents() {
        triggerEvents.clear();
        currTriggers.clear();
        auto add = [&](EventKind kind, const Owner* trig, const Owner* other, int childOther) {
            ColliderEntry* trigEntry = trig->collider;
            ColliderEntry* otherTouched = childCollider(other, childOther);
            if (!trigEntry || !otherTouched) return;
            TriggerEvent ev;
            ev.kind = kind;
            ev.colliderFor[0] = otherTouched->component;
            ev.colliderFor[1] = trigEntry->component;
            receiversOf(ev.receivers[0], trig, trigEntry);
            receiversOf(ev.receivers[1], other, otherTouched);
            triggerEvents.push_back(ev);
        };
        for (size_t i = 0; i < triggerRecords.size(); ++i) {
            const PairRecord& r = triggerRecords[i];
            if (i > 0 && triggerRecords[i - 1].lo == r.lo && triggerRecords[i - 1].hi == r.hi) continue;
            currTriggers.emplace_back(r.lo, r.hi);
            bool was = std::binary_search(prevTriggers.begin(), prevTriggers.end(), currTriggers.back());
            add(was ? EventKind::Stay : EventKind::Begin, ownerById.at(r.lo), ownerById.at(r.hi), r.childHi);
        }
        for (const auto& key : prevTriggers) {
            if (std::binary_search(currTriggers.begin(), currTriggers.end(), key)) continue;
            auto a = ownerById.find(key.first);
            auto b = ownerById.find(key.second);
            if (a == ownerById.end() || b == ownerById.end()) continue;
            add(EventKind::End, a->second, b->second, -1);
        }
        prevTriggers.swap(currTriggers);
    }

    template <class F>
    static void forComponents(SceneObject* const recv[2], F&& f) {
        for (int r = 0; r < 2; ++r) {
            SceneObject* o = recv[r];
            if (!o) continue;
            // By index: a callback may add components to the object.
            for (size_t k = 0; k < o->components().size(); ++k) f(*o->components()[k]);
        }
    }

    void deliver() {
        for (const ContactEvent& ev : contactEvents) {
            for (int s = 0; s < 2; ++s) {
                const Collision& c = ev.side[s];
                forComponents(ev.receivers[s], [&](Component& comp) {
                    switch (ev.kind) {
                    case EventKind::Begin: comp.raiseContactBegin(c); break;
                    case EventKind::Stay: comp.raiseContactStay(c); break;
                    case EventKind::End: comp.raiseContactEnd(c); break;
                    }
                });
            }
        }
        for (const TriggerEvent& ev : triggerEvents) {
            for (int s = 0; s < 2; ++s) {
                Collider& other = *ev.colliderFor[s];
                forComponents(ev.receivers[s], [&](Component& comp) {
                    switch (ev.kind) {
                    case EventKind::Begin: comp.raiseOverlapBegin(other); break;
                    case EventKind::Stay: comp.raiseOverlapStay(other); break;
                    case EventKind::End: comp.raiseOverlapEnd(other); break;
                    }
                });
            }
        }
    }

    // ------------------------------------------------------------------ queries

    // Whether a query may report an object before looking at a body's parts.
    bool queryAccepts(const btCollisionObject* obj, uint32_t mask, bool triggers, const btCollisionObject* exclude) const {
        if (obj == exclude) return false;
        const Owner* o = ownerOf(obj);
        if (!o) return false;
        if (o->trigger && !triggers) return false;
        if (exclude && o->body && o->body->body == exclude) return false;
        if (o->body && !o->trigger) return true;  // parts are tested one by one
        return (mask & (1u << o->layer)) != 0;
    }

    // The collider a query touched, or null when its layer is masked out.
    ColliderEntry* queryCollider(const btCollisionObject* obj, int child, uint32_t mask) const {
        const Owner* o = ownerOf(obj);
        ColliderEntry* c = childCollider(o, child);
        if (!c) return nullptr;
        if (o->body && !o->trigger && !(mask & (1u << layerOf(*c->object)))) return nullptr;
        return c;
    }

    RaycastHit makeHit(ColliderEntry* c, Vec3 point, Vec3 normal, float distance) const {
        RaycastHit h;
        h.point = point;
        h.normal = normal.normalized();
        h.distance = distance;
        h.collider = c->component;
        h.object = c->object;
        h.body = c->body && !c->component->isTrigger() ? c->body->component : nullptr;
        if (c->component->isTrigger() && c->body) h.body = c->body->component;
        return h;
    }

    struct RayCallback : btCollisionWorld::RayResultCallback {
        const Impl* impl;
        uint32_t mask;
        bool triggers;
        const btCollisionObject* exclude;
        ColliderEntry* hit = nullptr;
        btVector3 normal;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return impl->queryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers, exclude);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderEntry* c = impl->queryCollider(r.m_collisionObject, child, mask);
            if (!c) return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            m_collisionObject = r.m_collisionObject;
            hit = c;
            normal = normalInWorldSpace ? r.m_hitNormalLocal
                                        : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            return r.m_hitFraction;
        }
    };

    std::optional<RaycastHit> castRay(Vec3 origin, Vec3 direction, float maxDistance, uint32_t mask, bool triggers,
                                      const btCollisionObject* exclude) const {
        Vec3 dir = direction.normalized();
        if (dir == Vec3{} || !finite(origin) || std::isnan(maxDistance) || maxDistance < 0) return std::nullopt;
        float len = std::min(maxDistance, kMaxRayLength);
        btVector3 from = toBt(origin), to = toBt(origin + dir * len);
        RayCallback cb;
        cb.impl = this;
        cb.mask = mask;
        cb.triggers = triggers;
        cb.exclude = exclude;
        // The default convex ray test loses centimetres on large boxes; the GJK one does not.
        cb.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        dyn.rayTest(from, to, cb);
        if (!cb.hit) return std::nullopt;
        float d = cb.m_closestHitFraction * len;
        return makeHit(cb.hit, origin + dir * d, fromBt(cb.normal), d);
    }

    struct SweepCallback : btCollisionWorld::ConvexResultCallback {
        const Impl* impl;
        uint32_t mask;
        bool triggers;
        ColliderEntry* hit = nullptr;
        btVector3 normal, point;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return impl->queryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers, nullptr);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            ColliderEntry* c = impl->queryCollider(r.m_hitCollisionObject, child, mask);
            if (!c) return m_closestHitFraction;
            m_closestHitFraction = r.m_hitFraction;
            hit = c;
            normal = normalInWorldSpace ? r.m_hitNormalLocal
                                        : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            point = r.m_hitPointLocal;
            return r.m_hitFraction;
        }
    };

    struct OverlapCallback : btCollisionWorld::ContactResultCallback {
        const Impl* impl;
        const btCollisionObject* query;
        uint32_t mask;
        bool triggers;
        std::vector<ColliderEntry*> found;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return impl->queryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers, query);
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            if (cp.getDistance() > 0) return 0;
            bool otherIs1 = w0->getCollisionObject() == query;
            const btCollisionObject* other = otherIs1 ? w1->getCollisionObject() : w0->getCollisionObject();
            ColliderEntry* c = impl->queryCollider(other, otherIs1 ? index1 : index0, mask);
            if (c) found.push_back(c);
            return 0;
        }
    };

    // Brings new and changed colliders and bodies into the simulation before a query.
    void syncForQuery() {
        if (!pendingSync) return;
        pendingSync = false;
        resolveAttachments();
        for (ColliderEntry* c : colliders) syncCollider(*c);
        for (BodyEntry* b : bodies) syncBody(*b);
        dyn.updateAabbs();
    }

    // ------------------------------------------------------------------ wheels

    void runWheels(BodyEntry& b, float dt);

    // ------------------------------------------------------------------ step

    void step(float dt) {
        pendingSync = false;
        resolveAttachments();
        for (ColliderEntry* c : colliders) syncCollider(*c);
        for (BodyEntry* b : bodies) syncBody(*b);
        // Wheels push first, so that the step's gravity and contacts act on the result: a car at
        // rest then reads a velocity of zero after the step.
        for (BodyEntry* b : bodies)
            if (b->inWorld && !b->wheels.empty()) runWheels(*b, dt);
        dyn.stepSimulation(dt, 0, dt);
        for (BodyEntry* b : bodies) writeBack(*b);
        dyn.updateAabbs();
        stepped = true;
        gatherPairs();
        buildContactEvents();
        buildTriggerEvents();
        deliver();
    }
};

// ------------------------------------------------------------------------------------- wheels

void PhysicsWorld::Impl::runWheels(BodyEntry& b, float dt) {
    btRigidBody& body = *b.body;
    bool asleep = !body.isActive() || b.mobility != Mobility::Dynamic;
    btTransform bodyT = body.getWorldTransform();
    Quat bodyRot = fromBt(bodyT.getRotation());
    float sprungMass = b.component->mass_ / static_cast<float>(b.wheels.size());
    float gravity = self.gravity_.length();
    wheelContacts.clear();

    for (WheelEntry* w : b.wheels) {
        WheelCollider& wc = *w->component;
        WheelSolver::Contact ct;
        ct.wheel = &wc;
        ct.entry = w;
        Vec3 mount = fromBt(bodyT * toBt(w->mountPos));
        Quat mountRot = bodyRot * w->mountRot;
        Vec3 up = mountRot * Vec3::up();
        float radius = std::isfinite(wc.radius) && wc.radius > 0 ? wc.radius : kMinShapeExtent;
        float travel = std::isfinite(wc.suspensionDistance) && wc.suspensionDistance > 0 ? wc.suspensionDistance : 0.0f;
        float steer = std::isfinite(wc.steerAngle) ? wc.steerAngle : 0.0f;
        Quat steered = mountRot * Quat::angleAxis(steer, Vec3::up());
        ct.mount = mount;
        ct.up = up;
        ct.forward = steered * Vec3::forward();
        ct.radius = radius;
        ct.travel = travel;
        ct.grounded = false;
        if (!asleep) {
            std::optional<RaycastHit> hit;
            // The suspension cast ignores the own body and triggers, and honours the layer matrix.
            uint32_t mask = layerMatrix[b.owner.layer];
            hit = castRay(mount, -up, travel + radius, mask, false, &body);
            // Ground steeper than this against the suspension is not ground for the tyre (a car on
            // its side, or a cast that starts inside a mesh and sees its back face).
            if (hit && Vec3::dot(hit->normal, up) < kMinGroundCos) hit.reset();
            if (hit) {
                ct.grounded = true;
                ct.point = hit->point;
                ct.normal = hit->normal;
                ct.distance = hit->distance;
                ct.ground = hit->collider;
                ct.groundBody = hit->body && hit->body->entry_ && hit->body->entry_->body &&
                                        hit->body->entry_->mobility == Mobility::Dynamic
                                    ? hit->body->entry_->body
                                    : nullptr;
                ct.groundKinematic = hit->body && hit->body->entry_ && hit->body->entry_->body &&
                                             hit->body->entry_->mobility == Mobility::Kinematic
                                         ? hit->body->entry_->body
                                         : nullptr;
            }
        } else {
            ct.grounded = wc.grounded_;
        }
        wheelContacts.push_back(ct);
    }
    if (asleep) {
        for (auto& ct : wheelContacts) ct.entry->omega = 0;
        for (auto& ct : wheelContacts) {
            WheelCollider& wc = *ct.wheel;
            wc.rpm_ = 0;
        }
        return;
    }
    wheelSolver.solve(body, wheelContacts, sprungMass * gravity, dt);
    for (auto& ct : wheelContacts) {
        WheelCollider& wc = *ct.wheel;
        wc.grounded_ = ct.grounded;
        wc.compression_ = ct.compression;
        wc.rpm_ = ct.entry->omega * 60.0f / (2.0f * kPi);
        wc.spinAngle_ = math::wrap360(wc.spinAngle_ + ct.entry->omega * dt * kRad2Deg);
        if (ct.grounded) {
            wc.hit_.point = ct.point;
            wc.hit_.normal = ct.normal;
            wc.hit_.forwardDir = ct.groundForward;
            wc.hit_.sidewaysDir = ct.groundSide;
            wc.hit_.force = ct.load;
            wc.hit_.forwardSlip = ct.forwardSlip;
            wc.hit_.sidewaysSlip = ct.sidewaysSlip;
            wc.hit_.collider = ct.ground;
        } else {
            wc.hit_ = {};
        }
        wc.stepped_ = true;
        wc.wheelCenter_ = ct.mount - ct.up * (ct.travel * (1.0f - ct.compression));
        wc.wheelRot_ = bodyRot * ct.entry->mountRot * Quat::angleAxis(std::isfinite(wc.steerAngle) ? wc.steerAngle : 0.0f, Vec3::up());
    }
}

// ------------------------------------------------------------------------------ PhysicsWorld

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>(*this, world)) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::setGravity(Vec3 g) {
    if (!finite(g)) {
        world_.log().warn("physics: ignored a non-finite gravity");
        return;
    }
    gravity_ = g;
    impl_->dyn.setGravity(toBt(g));
    for (BodyEntry* b : impl_->bodies)
        if (b->body && !b->component->useGravity_) b->body->setGravity(btVector3(0, 0, 0));
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        world_.log().warn("physics: layer collision for a layer outside 0..31 ignored");
        return;
    }
    auto set = [&](int x, int y) {
        if (collide) impl_->layerMatrix[x] |= 1u << y;
        else impl_->layerMatrix[x] &= ~(1u << y);
    };
    set(a, b);
    set(b, a);
    // Existing pairs are made again under the new matrix.
    auto& objs = impl_->dyn.getCollisionObjectArray();
    for (int i = 0; i < objs.size(); ++i) impl_->dyn.refreshBroadphaseProxy(objs[i]);
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->layerMatrix[a] & (1u << b)) != 0;
}

void PhysicsWorld::step(float dt) {
    if (!(dt > 0) || !std::isfinite(dt)) return;
    impl_->step(dt);
}

void PhysicsWorld::preDraw() {
    float alpha = static_cast<float>(world_.time().stepAccumulator / Time::kFixedStep);
    alpha = math::clamp01(alpha);
    for (BodyEntry* b : impl_->bodies) {
        if (!b->inWorld) continue;
        if (b->object->poseVersion() != b->writtenPoseVersion) {
            b->object->clearDrawPose();  // moved by the game since the step: draw where it is
            continue;
        }
        if (b->mobility != Mobility::Dynamic && b->prevPos == b->currPos && b->prevRot == b->currRot) {
            b->object->clearDrawPose();
            continue;
        }
        b->object->setDrawPose(Vec3::blend(b->prevPos, b->currPos, alpha), Quat::nlerp(b->prevRot, b->currRot, alpha));
    }
}

int PhysicsWorld::bodyCount() const { return static_cast<int>(impl_->bodies.size()); }
int PhysicsWorld::colliderCount() const { return static_cast<int>(impl_->colliders.size()); }
int PhysicsWorld::wheelCount() const { return static_cast<int>(impl_->wheels.size()); }

uint64_t PhysicsWorld::stateHash() const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the raw bits
    auto mix = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        for (int i = 0; i < 4; ++i) {
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (BodyEntry* b : impl_->bodies) {
        if (!b->body) continue;
        const btTransform& t = b->body->getWorldTransform();
        for (int i = 0; i < 3; ++i) mix(t.getOrigin()[i]);
        btQuaternion q = t.getRotation();
        mix(q.x()); mix(q.y()); mix(q.z()); mix(q.w());
        for (int i = 0; i < 3; ++i) mix(b->body->getLinearVelocity()[i]);
        for (int i = 0; i < 3; ++i) mix(b->body->getAngularVelocity()[i]);
        for (WheelEntry* w : b->wheels) mix(w->omega);
    }
    return h;
}

std::optional<RaycastHit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                               TriggerQuery triggers) const {
    impl_->syncForQuery();
    bool hitTriggers = triggers == TriggerQuery::UseDefault ? queriesHitTriggers_ : triggers == TriggerQuery::Collide;
    return impl_->castRay(origin, direction, maxDistance, layerMask, hitTriggers, nullptr);
}

std::optional<RaycastHit> PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                                  uint32_t layerMask, TriggerQuery triggers) const {
    impl_->syncForQuery();
    Vec3 dir = direction.normalized();
    if (dir == Vec3{} || !finite(origin) || !(radius > 0) || !std::isfinite(radius) || std::isnan(maxDistance) ||
        maxDistance < 0)
        return std::nullopt;
    float len = std::min(maxDistance, kMaxRayLength);
    btSphereShape sphere(radius);
    Impl::SweepCallback cb;
    cb.impl = impl_.get();
    cb.mask = layerMask;
    cb.triggers = triggers == TriggerQuery::UseDefault ? queriesHitTriggers_ : triggers == TriggerQuery::Collide;
    btTransform from = toBt(origin, Quat{}), to = toBt(origin + dir * len, Quat{});
    impl_->dyn.convexSweepTest(&sphere, from, to, cb);
    if (!cb.hit) return std::nullopt;
    float d = cb.m_closestHitFraction * len;
    return impl_->makeHit(cb.hit, fromBt(cb.point), fromBt(cb.normal), d);
}

size_t PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, uint32_t layerMask,
                                   TriggerQuery triggers) const {
    impl_->syncForQuery();
    if (!finite(center) || !(radius > 0) || !std::isfinite(radius)) return 0;
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(toBt(center, Quat{}));
    Impl::OverlapCallback cb;
    cb.impl = impl_.get();
    cb.query = &probe;
    cb.mask = layerMask;
    cb.triggers = triggers == TriggerQuery::UseDefault ? queriesHitTriggers_ : triggers == TriggerQuery::Collide;
    impl_->dyn.contactTest(&probe, cb);
    std::sort(cb.found.begin(), cb.found.end(), [](ColliderEntry* a, ColliderEntry* b) { return a->id < b->id; });
    cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
    for (ColliderEntry* c : cb.found) out.push_back(c->component);
    return cb.found.size();
}

void physics_detail::bodyPoseSet(BodyEntry& b, bool snap) {
    if (!b.body) return;
    b.impl->syncPoseFromObject(b, true);
    if (snap) {
        b.prevPos = b.currPos;
        b.prevRot = b.currRot;
        b.snap = true;
    }
}

// ---------------------------------------------------------------------------------- registry

void PhysicsWorld::addCollider(Collider& c) {
    if (c.entry_) return;
    auto* e = new ColliderEntry();
    e->component = &c;
    e->object = &c.object();
    e->id = impl_->nextId++;
    e->owner.collider = e;
    impl_->registerOwner(e->owner, e->id);
    c.entry_ = e;
    impl_->colliders.push_back(e);
    impl_->pendingSync = true;
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderEntry* e = c.entry_;
    if (!e) return;
    impl_->pendingSync = true;
    impl_->detachCollider(*e);
    impl_->destroyColliderObjects(*e);
    impl_->ownerById.erase(e->id);
    auto& v = impl_->colliders;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    c.entry_ = nullptr;
    delete e;
}

void PhysicsWorld::addBody(RigidBody& b) {
    if (b.entry_) return;
    auto* e = new BodyEntry();
    e->component = &b;
    e->object = &b.object();
    e->id = impl_->nextId++;
    e->owner.body = e;
    e->impl = impl_.get();
    impl_->registerOwner(e->owner, e->id);
    impl_->pendingSync = true;
    b.entry_ = e;
    impl_->bodies.push_back(e);
    impl_->bodyByObject[e->object] = e;
    impl_->resolveAll = true;
    impl_->ensureBody(*e);
}

void PhysicsWorld::removeBody(RigidBody& b) {
    BodyEntry* e = b.entry_;
    if (!e) return;
    impl_->pendingSync = true;
    // Keep the motion for a later enable.
    if (e->body) {
        b.velocity_ = fromBt(e->body->getLinearVelocity());
        b.angularVelocity_ = fromBt(e->body->getAngularVelocity());
    }
    for (ColliderEntry* c : impl_->colliders)
        if (c->body == e) {
            c->body = nullptr;
            c->childIndex = -1;
            c->resolve = true;
            c->builtVersion = 0;
        }
    for (WheelEntry* w : impl_->wheels)
        if (w->body == e) {
            w->body = nullptr;
            w->resolve = true;
        }
    impl_->destroyBodyObjects(*e);
    impl_->ownerById.erase(e->id);
    impl_->bodyByObject.erase(e->object);
    auto& v = impl_->bodies;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    impl_->resolveAll = true;
    b.entry_ = nullptr;
    delete e;
}

void PhysicsWorld::addWheel(WheelCollider& w) {
    if (w.entry_) return;
    auto* e = new WheelEntry();
    e->component = &w;
    e->object = &w.object();
    e->id = impl_->nextId++;
    w.entry_ = e;
    impl_->wheels.push_back(e);
    impl_->pendingSync = true;
}

void PhysicsWorld::removeWheel(WheelCollider& w) {
    WheelEntry* e = w.entry_;
    if (!e) return;
    if (e->body) {
        auto& l = e->body->wheels;
        l.erase(std::remove(l.begin(), l.end(), e), l.end());
    }
    auto& v = impl_->wheels;
    v.erase(std::remove(v.begin(), v.end(), e), v.end());
    w.entry_ = nullptr;
    delete e;
}

} // namespace vel
