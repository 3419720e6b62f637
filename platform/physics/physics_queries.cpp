// Queries: rays, sphere casts and sphere overlaps, with a body's parts and triggers told apart.
#include "platform/physics/physics_impl.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"

namespace vel {

using namespace physics_detail;

namespace {

struct RayCallback : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl* impl;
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

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
    const PhysicsWorld::Impl* impl;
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
    const PhysicsWorld::Impl* impl;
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

} // namespace

bool PhysicsWorld::Impl::queryAccepts(const btCollisionObject* obj, uint32_t mask, bool triggers, const btCollisionObject* exclude) const {
    if (obj == exclude) return false;
    const Owner* o = ownerOf(obj);
    if (!o) return false;
    if (o->trigger && !triggers) return false;
    if (exclude && o->body && o->body->body == exclude) return false;
    if (o->body && !o->trigger) return true;  // parts are tested one by one
    return (mask & (1u << o->layer)) != 0;
}

ColliderEntry* PhysicsWorld::Impl::queryCollider(const btCollisionObject* obj, int child, uint32_t mask) const {
    const Owner* o = ownerOf(obj);
    ColliderEntry* c = childCollider(o, child);
    if (!c) return nullptr;
    if (o->body && !o->trigger && !(mask & (1u << layerOf(*c->object)))) return nullptr;
    return c;
}

RaycastHit PhysicsWorld::Impl::makeHit(ColliderEntry* c, Vec3 point, Vec3 normal, float distance) const {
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

std::optional<RaycastHit> PhysicsWorld::Impl::castRay(Vec3 origin, Vec3 direction, float maxDistance, uint32_t mask, bool triggers,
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

void PhysicsWorld::Impl::syncForQuery() {
    if (!pendingSync) return;
    pendingSync = false;
    resolveAttachments();
    for (ColliderEntry* c : colliders) syncCollider(*c);
    for (BodyEntry* b : bodies) syncBody(*b);
    dyn.updateAabbs();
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
    SweepCallback cb;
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
    OverlapCallback cb;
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

} // namespace vel
