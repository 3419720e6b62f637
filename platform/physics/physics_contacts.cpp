// Contacts and trigger overlaps: the step's manifolds become begin, stay and end events, delivered in
// owner-id order to every component of the objects involved.
#include "platform/physics/physics_impl.h"

#include "platform/core/scene_object.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"

namespace vel {

using namespace physics_detail;

namespace {

// Calls f on every component of up to two receiver objects, skipping null slots. The size is read
// again on each turn, so components added by a callback are visited too.
template <class F>
void forComponents(SceneObject* const recv[2], F&& f) {
    for (int r = 0; r < 2; ++r) {
        SceneObject* o = recv[r];
        if (!o) continue;
        // By index: a callback may add components to the object.
        for (size_t k = 0; k < o->components().size(); ++k) f(*o->components()[k]);
    }
}

} // namespace

// Resolves a Bullet child index to the collider touched. An owner whose collider is a trigger or
// not part of its own body is that collider, whatever the index. Otherwise the body's parts are
// searched, and if none has the index, the first part with an index of 0 or more stands in. The
// result can be null.
ColliderEntry* PhysicsWorld::Impl::childCollider(const Owner* o, int index) const {
    if (o->collider && !(o->body && o->collider->body == o->body && !o->trigger)) return o->collider;
    if (o->body) {
        for (ColliderEntry* c : o->body->parts)
            if (c->childIndex == index) return c;
        for (ColliderEntry* c : o->body->parts)
            if (c->childIndex >= 0) return c;
    }
    return o->collider;
}

// Fills one side as self sees it. Calling it with the sides swapped negates the relative velocity:
// 5 m/s against 2 m/s gives 3 to one and -3 to the other. Impulse and points are only cleared
// here; End events leave them so.
void PhysicsWorld::Impl::fillSide(Collision& out, const Owner* self, const Owner* other, ColliderEntry* selfTouched,
                                  ColliderEntry* otherTouched) {
    out.collider = otherTouched ? otherTouched->component : nullptr;
    out.object = otherTouched ? otherTouched->object : nullptr;
    out.body = other->body ? other->body->component : nullptr;
    out.ownCollider = selfTouched ? selfTouched->component : nullptr;
    out.relativeVelocity = preVelocity(self) - preVelocity(other);
    out.impulse = {};
    out.pointCount = 0;
}

// Both the body's object and the touched part's object are told. When they are the same object the
// second slot is null, so no component hears an event twice.
void PhysicsWorld::Impl::receiversOf(SceneObject* out[2], const Owner* o, ColliderEntry* touched) {
    out[0] = o->body ? o->body->object : (touched ? touched->object : nullptr);
    out[1] = touched && touched->object != out[0] ? touched->object : nullptr;
}

// Sorts the step's manifolds into contact and trigger records, ordered by owner pair. The order
// matters later: equal pairs must be neighbours to be merged, and the pair lists built from them
// must be sorted for binary search.
void PhysicsWorld::Impl::gatherPairs() {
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
            // Bullet also keeps points that are near but not touching, at a positive distance. A
            // trigger needs at least one point with real penetration.
            bool overlap = false;
            for (int k = 0; k < m->getNumContacts(); ++k)
                if (m->getContactPoint(k).getDistance() < 0) overlap = true;
            if (!overlap) continue;
            bool aIsTrigger = a->trigger;
            const btManifoldPoint& p = m->getContactPoint(0);
            PairRecord r;
            // For triggers lo is the trigger's id, not the smaller one: trigger 9 and body 4 give
            // (9, 4). If both are triggers, body 0's owner takes lo.
            r.lo = aIsTrigger ? a->id : b->id;
            r.hi = aIsTrigger ? b->id : a->id;
            r.childHi = aIsTrigger ? p.m_index1 : p.m_index0;
            triggerRecords.push_back(r);
            continue;
        }
        PairRecord r;
        r.manifold = m;
        // Remembered because normals, points and child indices follow Bullet's body order, which
        // need not follow the ids.
        r.loIsBody0 = a->id < b->id;
        r.lo = std::min(a->id, b->id);
        r.hi = std::max(a->id, b->id);
        // The first point alone decides which part counts as touched.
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

// Merges all manifolds of a pair into one event, then compares the pairs with the previous step's:
// new ones give Begin, known ones Stay, missing ones End. Owners are looked up with at(), so they
// must still be registered since gatherPairs.
void PhysicsWorld::Impl::buildContactEvents() {
    contactEvents.clear();
    currContacts.clear();
    btManifoldPoint const* pts[kMaxManifoldPoints];
    bool ptsLoBody0[kMaxManifoldPoints];
    size_t i = 0;
    while (i < contactRecords.size()) {
        size_t j = i;
        int count = 0;
        // Takes the run of records with the same pair: (1,2), (1,2), (1,3) makes two events. The
        // arrays are fixed, so points past kMaxManifoldPoints are left out of the impulse as well.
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
        // Summed over all gathered points, not just those kept for the callback. Normal and
        // friction parts share the sign: with lo as body 1, a normal of (0, 1, 0) and an impulse
        // of 2 add (0, -2, 0).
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
        // With 11 points gathered, the 8 deepest are kept.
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
        // The part touched last is not remembered, so -1 is passed as an index that names no
        // particular child.
        ColliderEntry* loTouched = childCollider(a->second, -1);
        ColliderEntry* hiTouched = childCollider(b->second, -1);
        if (!loTouched || !hiTouched) continue;
        fillSide(ev.side[0], a->second, b->second, loTouched, hiTouched);
        fillSide(ev.side[1], b->second, a->second, hiTouched, loTouched);
        receiversOf(ev.receivers[0], a->second, loTouched);
        receiversOf(ev.receivers[1], b->second, hiTouched);
        contactEvents.push_back(ev);
    }
    // This step's sorted pairs become the next step's reference; the old list is cleared on the
    // next build.
    prevContacts.swap(currContacts);
}

// Same comparison for trigger pairs, with lo as the trigger. The trigger's receivers are handed
// the other collider, and the other side's receivers are handed the trigger.
void PhysicsWorld::Impl::buildTriggerEvents() {
    triggerEvents.clear();
    currTriggers.clear();
    auto add = [&](EventKind kind, const Owner* trig, const Owner* other, int childOther) {
        ColliderEntry* trigEntry = trig->collider;
        ColliderEntry* otherTouched = childCollider(other, childOther);
        // Without a collider on both sides there is nothing to hand over, so no event is made, yet
        // the pair still counts as current.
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
        // Several manifolds of one pair are neighbours after sorting; only the first counts and
        // supplies the child index.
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

// Delivers every contact event before any trigger event, side 0 before side 1. The callbacks get
// references into these lists, so the lists must not be rebuilt until this returns.
void PhysicsWorld::Impl::deliver() {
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

} // namespace vel
