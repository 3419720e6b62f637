// Registration: the entries of bodies, colliders and wheels, and taking their Bullet objects apart.
#include "platform/physics/physics_impl.h"

#include "platform/core/scene_object.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace vel {

using namespace physics_detail;

// Creates and deletes the entries that tie game components to the physics world, and takes their
// Bullet objects apart. A component's entry_ pointer tells whether it is registered, so repeated
// add or remove calls do nothing. Adding mostly raises flags and leaves shapes and attachments to
// the next sync. Removing unlinks the entry from the lists that hold it before deleting it. Ids
// come from one rising counter and therefore give registration order, by which other code sorts.
void PhysicsWorld::Impl::registerOwner(Owner& o, uint64_t id) {
    o.id = id;
    ownerById[id] = &o;
}

// The object goes before its shape, and the shape before the mesh data it was built on. A part's
// shape must already be out of its compound, or the compound would keep a dangling pointer.
void PhysicsWorld::Impl::destroyColliderObjects(ColliderEntry& c) {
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

// Deleting the compound does not delete the child shapes; those belong to the collider entries.
void PhysicsWorld::Impl::destroyBodyObjects(BodyEntry& b) {
    if (b.body) {
        if (b.inWorld) dyn.removeRigidBody(b.body);
        delete b.body;
        b.body = nullptr;
    }
    delete b.compound;
    b.compound = nullptr;
    b.inWorld = false;
}

BodyEntry* PhysicsWorld::Impl::findBodyFor(const SceneObject* o) const {
    // Starts at the object itself, so a body on the same object wins over one on a parent, and the
    // nearest parent over those farther up.
    for (; o; o = o->parent()) {
        auto it = bodyByObject.find(o);
        if (it != bodyByObject.end()) return it->second;
    }
    return nullptr;
}

void PhysicsWorld::Impl::removeFromCompound(ColliderEntry& c) {
    if (!c.body || c.childIndex < 0 || !c.shape) return;
    BodyEntry& b = *c.body;
    b.compound->removeChildShape(c.shape);
    c.childIndex = -1;
    // Bullet fills the gap with the last child, so other indices change too: removing A from A, B,
    // C leaves C at 0 and B at 1. The indices are found again by comparing shape pointers.
    for (ColliderEntry* p : b.parts) {
        if (p->childIndex < 0) continue;
        p->childIndex = -1;
        for (int i = 0; i < b.compound->getNumChildShapes(); ++i)
            if (b.compound->getChildShape(i) == p->shape) p->childIndex = i;
    }
    // A body without shapes leaves the world and gets the shared empty shape; applySettings adds
    // it back at the next sync.
    if (b.compound->getNumChildShapes() == 0 && b.body) {
        if (b.inWorld) {
            dyn.removeRigidBody(b.body);
            b.inWorld = false;
        }
        b.body->setCollisionShape(&emptyShape);
    }
    b.compoundDirty = true;
}

void PhysicsWorld::Impl::detachCollider(ColliderEntry& c) {
    if (!c.body) return;
    // Must run while c.body and the parts list are still intact, since it uses both.
    removeFromCompound(c);
    BodyEntry& b = *c.body;
    b.parts.erase(std::remove(b.parts.begin(), b.parts.end(), &c), b.parts.end());
    b.riders.erase(std::remove(b.riders.begin(), b.riders.end(), &c), b.riders.end());
    b.compoundDirty = true;
    c.body = nullptr;
    c.childIndex = -1;
}

void PhysicsWorld::addCollider(Collider& c) {
    if (c.entry_) return;
    auto* e = new ColliderEntry();
    e->component = &c;
    e->object = &c.object();
    e->id = impl_->nextId++;
    e->owner.collider = e;
    e->impl = impl_.get();
    impl_->registerOwner(e->owner, e->id);
    c.entry_ = e;
    impl_->colliders.push_back(e);
    impl_->markDirty(*e);
    impl_->resolveSome = true;
    impl_->pendingSync = true;
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderEntry* e = c.entry_;
    if (!e) return;
    impl_->pendingSync = true;
    // A wheel's last hit is read by the step handlers that run before the next cast: the ground
    // going takes the hit with it (and a wheel off the ground keeps its body awake).
    for (WheelEntry* w : impl_->wheels) {
        WheelCollider& wc = *w->component;
        if (wc.hit_.collider != &c) continue;
        wc.hit_ = {};
        wc.grounded_ = false;
    }
    if (e->watching) e->object->watchPose(false);
    // The dirty list holds raw pointers, so a listed entry has to leave it before it is deleted.
    if (e->listed) std::erase(impl_->dirtyColliders, e);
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
    // A new body can take over colliders and wheels further down whose own objects did not change,
    // so all of them are resolved again.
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
    // The colliders outlive the body. Clearing the body and child index makes a later
    // removeFromCompound do nothing, which matters because the compound is deleted below. Version
    // 0 asks for a new shape, built as standalone or for another body.
    for (ColliderEntry* c : impl_->colliders)
        if (c->body == e) {
            c->body = nullptr;
            c->childIndex = -1;
            c->resolve = true;
            c->builtVersion = 0;
            impl_->markDirty(*c);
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
    impl_->resolveSome = true;
    impl_->pendingSync = true;
}

void PhysicsWorld::removeWheel(WheelCollider& w) {
    WheelEntry* e = w.entry_;
    if (!e) return;
    // The body keeps its own wheel list, which must drop the pointer as well.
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
