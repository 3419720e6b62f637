// Queries: rays, sphere casts and sphere overlaps, with a body's parts and triggers told apart.
#include "platform/physics/physics_impl.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"

namespace vel {

using namespace physics_detail;

namespace {

// Answers rays, sphere sweeps and sphere overlaps on the Bullet world and turns each Bullet result
// back into the collider it belongs to. The public calls first run syncForQuery and then hand
// Bullet a callback. Filtering has two stages: queryAccepts drops whole objects before any shape
// test, and queryCollider resolves a compound's child index to one part and checks that part's own
// layer. castRay and castRays do not sync, so their callers must have done it. castRays shares one
// broadphase query and one gathering of mesh triangles between several rays. makeHit builds the
// result for rays and sweeps alike.
struct RayCallback : btCollisionWorld::RayResultCallback {
    RayCallback(const PhysicsWorld::Impl* impl, uint32_t mask, bool triggers, const btCollisionObject* exclude,
                bool staticOnly = false)
        : impl(impl), mask(mask), triggers(triggers), exclude(exclude), staticOnly(staticOnly) {
        // The default convex ray test loses centimetres on large boxes; the GJK one does not.
        m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    const PhysicsWorld::Impl* impl;
    uint32_t mask;
    bool triggers;
    const btCollisionObject* exclude;
    bool staticOnly;
    // Stays null until a hit passes the part filter; callers test this field to tell a hit from a
    // miss. The normal is meaningful only once it is set.
    ColliderEntry* hit = nullptr;
    btVector3 normal;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // Checked before queryAccepts: kinematic and dynamic bodies drop out here, as do objects
        // without an owner.
        if (staticOnly) {
            const Owner* o = ownerOf(obj);
            if (!o || o->mobility != Mobility::Static) return false;
        }
        return impl->queryAccepts(obj, mask, triggers, exclude);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // For a compound Bullet passes the child's index in m_triangleIndex, and a plain convex
        // object comes without shape info, hence -1. For a mesh the same field is a triangle
        // number, so the index means something only together with the object.
        int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        ColliderEntry* c = impl->queryCollider(r.m_collisionObject, child, mask);
        // A refused part must leave the closest fraction alone. If a part on an unwanted layer is
        // met at 0.3, the fraction stays 1 and a wanted part behind it at 0.6 can still be the
        // hit.
        if (!c) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        hit = c;
        normal = normalInWorldSpace ? r.m_hitNormalLocal
                                    : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

// The sweep's counterpart of RayCallback. It has no constructor, so impl, mask and triggers must
// be set before it is given to Bullet. It also keeps the touching point, which cannot be worked
// out from the travelled distance alone as it can for a ray.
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
        // Bullet hands this point over in world space despite its name, so it needs no transform,
        // unlike the normal.
        point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }
};

// Collects every touching collider instead of the closest. One collider can be pushed several
// times, once for each contact point, so overlapSphere removes the duplicates afterwards.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const PhysicsWorld::Impl* impl;
    // The probe itself. It serves as the excluded object in needsCollision and shows which side of
    // a contact is the probe.
    const btCollisionObject* query;
    uint32_t mask;
    bool triggers;
    std::vector<ColliderEntry*> found;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return impl->queryAccepts(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers, query);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // A positive distance is a gap between shapes that are near but apart. Zero, an exact
        // touch, still counts as an overlap.
        if (cp.getDistance() > 0) return 0;
        // The probe may be on either side of the pair, and the child index has to come from the
        // same side as the other object: with the probe as w0, that is w1 with index1.
        bool otherIs1 = w0->getCollisionObject() == query;
        const btCollisionObject* other = otherIs1 ? w1->getCollisionObject() : w0->getCollisionObject();
        ColliderEntry* c = impl->queryCollider(other, otherIs1 ? index1 : index0, mask);
        if (c) found.push_back(c);
        return 0;
    }
};

// What a triangle hit reports, as Bullet's own ray test against a mesh reports it.
struct MeshRayCallback : btTriangleRaycastCallback {
    btCollisionWorld::RayResultCallback* result;
    const btCollisionObject* object;
    btTransform objectTransform;
    MeshRayCallback(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback* r,
                    const btCollisionObject* o, const btTransform& t)
        : btTriangleRaycastCallback(from, to, r->m_flags), result(r), object(o), objectTransform(t) {}
    // The returned fraction becomes the callback's new limit in Bullet's triangle test, so each
    // accepted hit shortens the ray for the triangles after it, while a refused part leaves the
    // limit where it was.
    btScalar reportHit(const btVector3& hitNormalLocal, btScalar hitFraction, int partId, int triangleIndex) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        // The normal is turned into world space here, and the result is therefore passed on with
        // true; with false it would be rotated a second time.
        btVector3 normal = objectTransform.getBasis() * hitNormalLocal;
        btCollisionWorld::LocalRayResult r(object, &info, normal, hitFraction);
        return result->addSingleResult(r, true);
    }
};

// Gathers the objects whose broadphase boxes touch the box around a batch of rays. Triggers are
// left out, and the order of arrival is kept because castRays tests the candidates in that order.
struct CandidateCollector : btBroadphaseAabbCallback {
    const PhysicsWorld::Impl* impl;
    uint32_t mask;
    const btCollisionObject* exclude;
    std::vector<const btBroadphaseProxy*>* out;
    bool process(const btBroadphaseProxy* p) override {
        if (impl->queryAccepts(static_cast<const btCollisionObject*>(p->m_clientObject), mask, false, exclude))
            out->push_back(p);
        return true;
    }
};

// A ray's direction terms as Bullet's ray walks compute them.
struct RaySlab {
    btVector3 inverse;
    unsigned signs[3];
    // The ray's length, because the inverse comes from a unit direction and slab distances are
    // therefore real distances. From (0,0,0) to (3,0,4) the direction is (0.6, 0, 0.8), the
    // inverse about (1.67, BT_LARGE_FLOAT, 1.25) and lambdaMax 5.
    btScalar lambdaMax;
    RaySlab(const btVector3& from, const btVector3& to) {
        btVector3 dir = to - from;
        dir.normalize();
        for (int i = 0; i < 3; ++i) {
            // An axis the ray does not move along gets a huge finite value, which avoids a
            // division by zero.
            inverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            signs[i] = inverse[i] < 0;
        }
        lambdaMax = dir.dot(to - from);
    }
};

// Returns the mesh only if its tree can be walked by gatherTriangles. Null is no error: it sends
// the caller to Bullet's own ray test for that object.
const btBvhTriangleMeshShape* quantizedMesh(const btCollisionObject* o) {
    const btCollisionShape* s = o->getCollisionShape();
    if (s->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE) return nullptr;
    auto* mesh = static_cast<const btBvhTriangleMeshShape*>(s);
    auto* bvh = const_cast<btBvhTriangleMeshShape*>(mesh)->getOptimizedBvh();
    // The empty tree has to be caught here, since gatherTriangles reads nodes[0] without asking.
    if (!bvh || !bvh->isQuantized() || bvh->getQuantizedNodeArray().size() == 0) return nullptr;
    return mesh;
}

// The leaves of a quantized tree whose boxes overlap [lo, hi], in the tree's order, with their
// triangles read as the mesh's own traversal reads them.
void gatherTriangles(const btBvhTriangleMeshShape& mesh, const btVector3& lo, const btVector3& hi,
                     std::vector<PhysicsWorld::Impl::BatchTriangle>& out) {
    out.clear();
    btOptimizedBvh& bvh = *const_cast<btBvhTriangleMeshShape&>(mesh).getOptimizedBvh();
    const auto& nodes = bvh.getQuantizedNodeArray();
    unsigned short qlo[3], qhi[3];
    // The last argument gives the rounding direction, down for the low corner and up for the high
    // one, so the quantized box never becomes smaller than the real one.
    bvh.quantizeWithClamp(qlo, lo, 0);
    bvh.quantizeWithClamp(qhi, hi, 1);
    // The root's escape index is the node count of the whole tree, for example 5 for three
    // triangles with one to a leaf. A leaf stores a triangle there instead, so a tree of a single
    // leaf needs its own case.
    const int end = nodes[0].isLeafNode() ? 1 : nodes[0].getEscapeIndex();
    const btStridingMeshInterface& mi = *mesh.getMeshInterface();
    const btVector3& scaling = mi.getScaling();
    for (int i = 0; i < end;) {
        const btQuantizedBvhNode& n = nodes[i];
        const bool overlap = testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, n.m_quantizedAabbMin, n.m_quantizedAabbMax);
        if (!n.isLeafNode()) {
            // A walk without a stack: an overlapping inner node leads to its first child in the
            // next slot, while a miss jumps over the whole subtree. Missing node 4 with an escape
            // index of 7 continues at node 11.
            i += overlap ? 1 : n.getEscapeIndex();
            continue;
        }
        ++i;
        if (!overlap) continue;
        PhysicsWorld::Impl::BatchTriangle& t = out.emplace_back();
        // Points into the mesh's own tree, so the gathered list is valid only while that tree
        // stays as it is. Each ray tests this node's box again.
        t.node = &n;
        t.part = n.getPartId();
        t.index = n.getTriangleIndex();
        const unsigned char* vertexBase;
        const unsigned char* indexBase;
        int numVerts, stride, indexStride, numFaces;
        PHY_ScalarType type, indexType;
        mi.getLockedReadOnlyVertexIndexBase(&vertexBase, numVerts, type, stride, &indexBase, indexStride, numFaces,
                                            indexType, t.part);
        const unsigned char* tri = indexBase + t.index * indexStride;
        for (int j = 2; j >= 0; --j) {
            // Indices may be 16 or 32 bits wide; anything else is read as single bytes.
            int vi = indexType == PHY_SHORT     ? reinterpret_cast<const unsigned short*>(tri)[j]
                     : indexType == PHY_INTEGER ? static_cast<int>(reinterpret_cast<const unsigned int*>(tri)[j])
                                                : tri[j];
            if (type == PHY_FLOAT) {
                const float* p = reinterpret_cast<const float*>(vertexBase + vi * stride);
                t.v[j] = btVector3(p[0] * scaling.getX(), p[1] * scaling.getY(), p[2] * scaling.getZ());
            } else {
                // Double vertices are narrowed to btScalar before scaling; both branches give
                // vertices in the object's local space with the mesh scaling applied.
                const double* p = reinterpret_cast<const double*>(vertexBase + vi * stride);
                t.v[j] = btVector3(btScalar(p[0]) * scaling.getX(), btScalar(p[1]) * scaling.getY(),
                                   btScalar(p[2]) * scaling.getZ());
            }
        }
        mi.unLockReadOnlyVertexBase(t.part);
    }
}

// One ray against the gathered triangles of a mesh: the leaves the mesh's own ray walk would
// visit (the same quantized box and slab tests, in the same order), each triangle tested by
// Bullet's triangle ray test.
void rayAgainstTriangles(const btBvhTriangleMeshShape& mesh, const btCollisionObject* object,
                         const std::vector<PhysicsWorld::Impl::BatchTriangle>& triangles, const btVector3& from,
                         const btVector3& to, btCollisionWorld::RayResultCallback& cb) {
    const btTransform& t = object->getWorldTransform();
    const btTransform toLocal = t.inverse();
    // Moving the ray into mesh space once spares moving each triangle out of it. A rigid transform
    // keeps hit fractions unchanged, so they still compare with hits found in world space.
    const btVector3 fromL = toLocal * from, toL = toLocal * to;
    MeshRayCallback rcb(fromL, toL, &cb, object, t);
    // Carries over the closest hit of earlier objects. RayCallback does not compare fractions
    // itself, so starting at 1 would let a farther triangle replace a nearer hit.
    rcb.m_hitFraction = cb.m_closestHitFraction;
    const btOptimizedBvh& bvh = *const_cast<btBvhTriangleMeshShape&>(mesh).getOptimizedBvh();
    const RaySlab slab(fromL, toL);
    const btVector3 zero(0, 0, 0);
    btVector3 lo = fromL, hi = fromL;
    lo.setMin(toL);
    hi.setMax(toL);
    lo += zero;
    hi += zero;
    unsigned short qlo[3], qhi[3];
    bvh.quantizeWithClamp(qlo, lo, 0);
    bvh.quantizeWithClamp(qhi, hi, 1);
    for (const auto& tri : triangles) {
        const btQuantizedBvhNode& n = *tri.node;
        // The list was gathered for the box around all rays of the batch, so each ray first
        // narrows it with its own box.
        if (!testQuantizedAabbAgainstQuantizedAabb(qlo, qhi, n.m_quantizedAabbMin, n.m_quantizedAabbMax)) continue;
        btVector3 bounds[2] = {bvh.unQuantize(n.m_quantizedAabbMin), bvh.unQuantize(n.m_quantizedAabbMax)};
        bounds[0] -= zero;
        bounds[1] -= zero;
        // btRayAabb2 writes the entry distance into this variable, so it is set afresh for each
        // node.
        btScalar param = 1;
        if (!btRayAabb2(fromL, slab.inverse, slab.signs, bounds, param, 0, slab.lambdaMax)) continue;
        // processTriangle takes a pointer to mutable vertices, and the list is shared with the
        // other rays, so it gets a copy.
        btVector3 v[3] = {tri.v[0], tri.v[1], tri.v[2]};
        rcb.processTriangle(v, tri.part, tri.index);
    }
}

} // namespace

bool PhysicsWorld::Impl::queryAccepts(const btCollisionObject* obj, uint32_t mask, bool triggers, const btCollisionObject* exclude) const {
    if (obj == exclude) return false;
    const Owner* o = ownerOf(obj);
    if (!o) return false;
    if (o->trigger && !triggers) return false;
    // A trigger riding on the excluded body has a Bullet object of its own, which the first test
    // does not catch. The check for a null exclude keeps it from matching a body entry that has no
    // Bullet body yet.
    if (exclude && o->body && o->body->body == exclude) return false;
    if (o->body && !o->trigger) return true;  // parts are tested one by one
    return (mask & (1u << o->layer)) != 0;
}

ColliderEntry* PhysicsWorld::Impl::queryCollider(const btCollisionObject* obj, int child, uint32_t mask) const {
    const Owner* o = ownerOf(obj);
    ColliderEntry* c = childCollider(o, child);
    if (!c) return nullptr;
    // The layer check that queryAccepts put off for solid parts. With mask 8 a body is accepted
    // whole, but only its parts on layer 3 can be hit.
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
    // Null for a collider without a body. The line after the next fills in the body for a trigger
    // that rides on one.
    h.body = c->body && !c->component->isTrigger() ? c->body->component : nullptr;
    if (c->component->isTrigger() && c->body) h.body = c->body->component;
    return h;
}

std::optional<RaycastHit> PhysicsWorld::Impl::castRay(Vec3 origin, Vec3 direction, float maxDistance, uint32_t mask, bool triggers,
                                                      const btCollisionObject* exclude, bool staticOnly) const {
    Vec3 dir = direction.normalized();
    // Rejects a direction without length, a non-finite origin and a NaN or negative distance. An
    // infinite distance is allowed, since the next line caps it.
    if (dir == Vec3{} || !finite(origin) || std::isnan(maxDistance) || maxDistance < 0) return std::nullopt;
    float len = std::min(maxDistance, kMaxRayLength);
    btVector3 from = toBt(origin), to = toBt(origin + dir * len);
    RayCallback cb(this, mask, triggers, exclude, staticOnly);
    dyn.rayTest(from, to, cb);
    if (!cb.hit) return std::nullopt;
    // The fraction is relative to the capped length: 0.25 of a 50 long ray is a distance of 12.5.
    float d = cb.m_closestHitFraction * len;
    return makeHit(cb.hit, origin + dir * d, fromBt(cb.normal), d);
}

// Gives each ray what castRay would give it with triggers off. The candidate and triangle buffers
// are members that are reused between calls, so calls must not overlap.
void PhysicsWorld::Impl::castRays(BatchRay* rays, int count, uint32_t mask, const btCollisionObject* exclude) {
    struct Prepared {
        btVector3 from, to;
        float len;
        Vec3 dir;
        bool valid;
    };
    Prepared prep[8];
    if (count > 8) {  // more than a car's wheels: one at a time
        for (int i = 0; i < count; ++i)
            rays[i].hit = castRay(rays[i].origin, rays[i].direction, rays[i].maxDistance, mask, false, exclude);
        return;
    }
    // Margin of the shared boxes: wider than they need be costs a few candidates, never a result.
    const btVector3 margin(0.01f, 0.01f, 0.01f);
    // An inside-out box: the first point that is added sets both corners.
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        BatchRay& r = rays[i];
        Prepared& p = prep[i];
        r.hit.reset();
        p.dir = r.direction.normalized();
        p.valid = !(p.dir == Vec3{} || !finite(r.origin) || std::isnan(r.maxDistance) || r.maxDistance < 0);
        // The other fields of an invalid ray stay unset, so later loops must look at valid before
        // reading them. Its hit was already cleared above.
        if (!p.valid) continue;
        p.len = std::min(r.maxDistance, kMaxRayLength);
        p.from = toBt(r.origin);
        p.to = toBt(r.origin + p.dir * p.len);
        lo.setMin(p.from);
        lo.setMin(p.to);
        hi.setMax(p.from);
        hi.setMax(p.to);
        any = true;
    }
    if (!any) return;
    batchCandidates.clear();
    CandidateCollector collect;
    collect.impl = this;
    collect.mask = mask;
    collect.exclude = exclude;
    collect.out = &batchCandidates;
    broadphase.aabbTest(lo - margin, hi + margin, collect);
    // How many entries of batchMeshes belong to this batch. The vector never shrinks, which keeps
    // the triangle buffers allocated; entries past this count are leftovers from earlier batches.
    size_t meshes = 0;
    for (int i = 0; i < count; ++i) {
        const Prepared& p = prep[i];
        if (!p.valid) continue;
        RayCallback cb(this, mask, false, exclude);
        btTransform fromT, toT;
        fromT.setIdentity();
        fromT.setOrigin(p.from);
        toT.setIdentity();
        toT.setOrigin(p.to);
        const RaySlab slab(p.from, p.to);
        // The candidates come in the order of Bullet's broadphase ray walk (both trees, depth
        // first); each ray keeps those of them that walk would visit.
        for (const btBroadphaseProxy* proxy : batchCandidates) {
            // At fraction 0 the ray hits right at its start and nothing can be closer.
            if (cb.m_closestHitFraction == btScalar(0)) break;
            // Reads the box stored in the tree's leaf, as Bullet's walk does. The cast is valid
            // only with Bullet's dynamic tree broadphase.
            const btDbvtVolume& v = static_cast<const btDbvtProxy*>(proxy)->leaf->volume;
            btVector3 bounds[2] = {v.Mins(), v.Maxs()};
            btScalar tmin = 1;
            if (!btRayAabb2(p.from, slab.inverse, slab.signs, bounds, tmin, 0, slab.lambdaMax)) continue;
            auto* obj = static_cast<btCollisionObject*>(proxy->m_clientObject);
            const btBvhTriangleMeshShape* mesh = quantizedMesh(obj);
            if (!mesh) {
                btCollisionWorld::rayTestSingle(fromT, toT, obj, obj->getCollisionShape(), obj->getWorldTransform(), cb);
                continue;
            }
            size_t m = 0;
            while (m < meshes && batchMeshes[m].object != obj) ++m;
            // The first ray to reach a mesh gathers its triangles for the whole batch, so the box
            // below covers all valid rays and not just this one.
            if (m == meshes) {
                if (batchMeshes.size() <= meshes) batchMeshes.emplace_back();
                BatchMesh& bm = batchMeshes[meshes++];
                bm.object = obj;
                // The box around every ray of the batch in the mesh's space.
                const btTransform toLocal = obj->getWorldTransform().inverse();
                btVector3 llo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), lhi = -llo;
                for (int k = 0; k < count; ++k) {
                    if (!prep[k].valid) continue;
                    const btVector3 a = toLocal * prep[k].from, b = toLocal * prep[k].to;
                    llo.setMin(a);
                    llo.setMin(b);
                    lhi.setMax(a);
                    lhi.setMax(b);
                }
                gatherTriangles(*mesh, llo - margin, lhi + margin, bm.triangles);
            }
            // Here m names the right entry in both cases: for a new mesh it equals the count
            // before it was raised.
            rayAgainstTriangles(*mesh, obj, batchMeshes[m].triangles, p.from, p.to, cb);
        }
        if (!cb.hit) continue;
        float d = cb.m_closestHitFraction * p.len;
        rays[i].hit = makeHit(cb.hit, rays[i].origin + p.dir * d, fromBt(cb.normal), d);
    }
}

// Brings the world up to date between steps, without running wheels or moving time. When nothing
// is pending it costs a single test, so queries can call it freely.
void PhysicsWorld::Impl::syncForQuery() {
    if (!pendingSync) return;
    pendingSync = false;
    resolveAttachments();
    syncColliders();
    for (BodyEntry* b : bodies) syncBody(*b);
    // Queries find objects through their broadphase boxes, which would otherwise still describe
    // the poses before the sync.
    dyn.updateAabbs();
}

std::optional<RaycastHit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                                               TriggerQuery triggers) const {
    impl_->syncForQuery();
    bool hitTriggers = triggers == TriggerQuery::UseDefault ? queriesHitTriggers_ : triggers == TriggerQuery::Collide;
    return impl_->castRay(origin, direction, maxDistance, layerMask, hitTriggers, nullptr);
}

std::optional<RaycastHit> PhysicsWorld::raycastStatic(Vec3 origin, Vec3 direction, float maxDistance,
                                                     uint32_t layerMask) const {
    impl_->syncForQuery();
    return impl_->castRay(origin, direction, maxDistance, layerMask, false, nullptr, true);
}

std::optional<RaycastHit> PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                                  uint32_t layerMask, TriggerQuery triggers) const {
    impl_->syncForQuery();
    Vec3 dir = direction.normalized();
    // Writing !(radius > 0) also refuses NaN, and the isfinite test refuses infinity.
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
    // The distance is how far the centre travelled, not how far away the point is. A sphere of
    // radius 0.5 sent straight at a wall 10 away reports about 9.5, with a point 10 away.
    return impl_->makeHit(cb.hit, fromBt(cb.point), fromBt(cb.normal), d);
}

size_t PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, uint32_t layerMask,
                                   TriggerQuery triggers) const {
    impl_->syncForQuery();
    // Bad input adds nothing to out and returns 0. In other cases too, out is appended to and not
    // cleared, and the return value counts only the new entries.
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
    // Sorting by id puts duplicates side by side, as std::unique needs, and gives callers
    // registration order instead of Bullet's contact order.
    std::sort(cb.found.begin(), cb.found.end(), [](ColliderEntry* a, ColliderEntry* b) { return a->id < b->id; });
    cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
    for (ColliderEntry* c : cb.found) out.push_back(c->component);
    return cb.found.size();
}

} // namespace vel
