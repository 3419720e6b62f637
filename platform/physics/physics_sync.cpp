// The sync before the step: attachments, shapes, compounds, mass, settings and poses the game changed.
#include "platform/physics/physics_impl.h"

#include "platform/core/scene_object.h"
#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace vel {

using namespace physics_detail;

// Brings the Bullet world in line with the game's objects before a step or a query. First
// resolveAttachments decides which body owns each collider and wheel, then syncColliders rebuilds
// and places changed shapes, then syncBody assembles compounds and applies mass, settings and
// poses. The order matters, because shapes are built differently for a body and compounds are
// assembled from finished shapes. Changes are found by comparing stored versions, scales and
// flags. A Bullet body's origin is its centre of mass, and objectToBody converts between that and
// the game object's pose.
void PhysicsWorld::Impl::resolveAttachments() {
    // Nothing that decides which body a collider or wheel belongs to changed since the last pass.
    if (!resolveAll && !resolveSome && world.hierarchyVersion() == resolvedHierarchy) return;
    resolveSome = false;
    resolvedHierarchy = world.hierarchyVersion();
    for (ColliderEntry* c : colliders) {
        SceneObject* parent = c->object->parent();
        if (!resolveAll && !c->resolve && parent == c->parent) continue;
        c->parent = parent;
        c->resolve = false;
        BodyEntry* b = findBodyFor(c->object);
        if (b == c->body) continue;
        markDirty(*c);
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
        // Spin gained on the old body is not carried over to the new one.
        w->omega = 0;
        if (b) {
            auto it = std::lower_bound(b->wheels.begin(), b->wheels.end(), w,
                                       [](WheelEntry* a, WheelEntry* x) { return a->id < x->id; });
            b->wheels.insert(it, w);
        }
    }
    // Cleared only now, because both loops above read it.
    resolveAll = false;
    // Keep every body's part lists in registration order (deterministic compounds).
    for (ColliderEntry* c : colliders) {
        if (!c->body) continue;
        BodyEntry& b = *c->body;
        // The list is chosen by the current trigger flag, so a collider whose flag was flipped
        // moves from one list to the other and the compound is rebuilt.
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

void PhysicsWorld::Impl::markDirty(ColliderEntry& c) {
    // The flag keeps an entry from being listed twice without searching the list.
    if (c.listed) return;
    c.listed = true;
    dirtyColliders.push_back(&c);
}

// Moving an object also moves everything below it, so the walk goes down the tree and skips
// branches without watched objects. Colliders registered with another world are left alone.
void PhysicsWorld::Impl::markChangedBelow(SceneObject& o) {
    if (o.poseWatched())
        for (const auto& comp : o.components())
            if (auto* col = dynamic_cast<Collider*>(comp.get()); col && col->entry_ && col->entry_->impl == this)
                markDirty(*col->entry_);
    for (SceneObject* ch : o.children())
        if (ch->watchedBelow()) markChangedBelow(*ch);
}

void PhysicsWorld::Impl::syncColliders() {
    world.takeWatchedChanges(changedObjects);
    for (SceneObject* o : changedObjects) markChangedBelow(*o);
    // Swapping takes the marked entries and hands the emptied buffer back, so a mark made while
    // this pass runs lands in dirtyColliders for the next one.
    syncList.swap(dirtyColliders);
    dirtyColliders.clear();
    // A body's parts and riders follow it every step.
    for (BodyEntry* b : bodies) {
        for (ColliderEntry* c : b->parts)
            if (!c->listed) {
                c->listed = true;
                syncList.push_back(c);
            }
        for (ColliderEntry* c : b->riders)
            if (!c->listed) {
                c->listed = true;
                syncList.push_back(c);
            }
    }
    // In registration order, as a walk over all of them would go.
    std::sort(syncList.begin(), syncList.end(), [](ColliderEntry* a, ColliderEntry* b) { return a->id < b->id; });
    for (ColliderEntry* c : syncList) {
        // Dropped before the sync, so that a change marked during it is listed again.
        c->listed = false;
        syncCollider(*c);
    }
    syncList.clear();
}

void physics_detail::colliderChanged(ColliderEntry& c) {
    if (!c.impl) return;
    c.impl->markDirty(c);
    if (c.resolve) c.impl->resolveSome = true;
}

// A solid part of a body gets only a shape, which the compound will use. A static collider or a
// trigger gets a Bullet object of its own, object3, as well.
void PhysicsWorld::Impl::syncCollider(ColliderEntry& c) {
    Collider& comp = *c.component;
    bool partOfBody = c.body != nullptr;
    // A static collider follows its object's pose only when its pose watch lists a change.
    if (c.watching == partOfBody) {
        c.object->watchPose(!partOfBody);
        c.watching = !partOfBody;
    }
    bool solidPart = partOfBody && !comp.isTrigger();
    // The scale can only have changed with the pose: a map's many resting colliders skip it.
    const uint64_t pose = c.object->poseVersion();
    bool rebuild = c.builtVersion != comp.shapeVersion() || c.builtAsPartOfBody != partOfBody;
    Vec3 scale = c.builtScale;
    if (rebuild || pose != c.scaleSeenAt) {
        scale = c.object->lossyScale();
        rebuild = rebuild || !(scale == c.builtScale);
        c.scaleSeenAt = pose;
    }
    if (rebuild) {
        // The compound must let go of the old shape before it is deleted.
        removeFromCompound(c);
        destroyColliderObjects(c);
        c.shape = buildShape(c, scale, partOfBody);
        c.builtVersion = comp.shapeVersion();
        c.builtScale = scale;
        c.builtAsPartOfBody = partOfBody;
        // A value that stands for "not seen yet": it makes a static collider be placed below, and
        // lets syncBody record a part's version without taking it for a move.
        c.poseVersion = ~0ull;
        if (solidPart) c.body->compoundDirty = true;
        // A collider whose shape could not be built gets no Bullet object and is passed over until
        // the next rebuild.
        if (!solidPart && c.shape) {
            c.object3 = new btCollisionObject();
            c.object3->setCollisionShape(c.shape);
            c.object3->setUserPointer(&c.owner);
            c.owner.collider = &c;
            c.owner.trigger = comp.isTrigger();
            int flags = btCollisionObject::CF_STATIC_OBJECT;
            if (comp.isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            // In this branch a collider on a body can only be a riding trigger. It moves with the
            // body, so the kinematic flag replaces the static one.
            if (partOfBody) flags = btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE;
            c.object3->setCollisionFlags(flags);
            c.object3->setFriction(comp.friction());
            c.object3->setRestitution(comp.bounciness());
            c.owner.body = partOfBody ? c.body : nullptr;
            c.owner.mobility = partOfBody ? c.body->mobility : Mobility::Static;
            c.owner.layer = layerOf(*c.object);
            // Placed before it is added, so that its first broadphase box is already at the right
            // spot.
            placeOwnObject(c);
            dyn.addCollisionObject(c.object3, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
            // Static solids sleep so that resting bodies on them cost nothing; triggers stay awake
            // so a body resting inside one keeps reporting.
            if (!comp.isTrigger() && !partOfBody) {
                c.object3->setActivationState(ISLAND_SLEEPING);
            } else {
                c.object3->setActivationState(DISABLE_DEACTIVATION);
                dyn.updateSingleAabb(c.object3);  // with the contact threshold, as the step's refresh gave it
            }
        }
    }
    // Solid parts end here: their friction, layer and pose are handled through the body.
    if (!c.object3) return;
    c.object3->setFriction(comp.friction());
    c.object3->setRestitution(comp.bounciness());
    int layer = layerOf(*c.object);
    Mobility mob = partOfBody ? c.body->mobility : Mobility::Static;
    if (layer != c.owner.layer || mob != c.owner.mobility) {
        c.owner.layer = layer;
        c.owner.mobility = mob;
        dyn.refreshProxy(c.object3);
    }
    if (!partOfBody && pose != c.poseVersion) {
        placeOwnObject(c);
        c.poseVersion = pose;
    }
}

void PhysicsWorld::Impl::placeOwnObject(ColliderEntry& c) {
    Vec3 p = c.object->transformPoint(c.component->center());
    c.object3->setWorldTransform(toBt(p, c.object->rotation()));
    // With both transforms equal, Bullet sees no movement and derives no velocity from the
    // placement.
    c.object3->setInterpolationWorldTransform(c.object3->getWorldTransform());
    if (c.object3->getBroadphaseHandle()) dyn.updateSingleAabb(c.object3);
}

// Creates the Bullet body with the shared empty shape and outside the world; rebuildCompound and
// applySettings complete it. Does nothing if the body exists.
void PhysicsWorld::Impl::ensureBody(BodyEntry& b) {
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
    // Hands over the forces stored in the component, then clears them so that they cannot be
    // applied a second time.
    b.body->applyCentralForce(toBt(b.component->pendingForce_));
    b.body->applyTorque(toBt(b.component->pendingTorque_));
    b.component->pendingForce_ = {};
    b.component->pendingTorque_ = {};
    b.currPos = b.prevPos = b.object->position();
    b.currRot = b.prevRot = b.object->rotation();
    b.snap = true;
}

// Gives a part's pose in the object's frame, with only rotation and translation taken out, so
// lengths stay in world units with scale included. For an unrotated body at (10,0,0), a part
// centred at (12,1,0) has the position (2,1,0).
void PhysicsWorld::Impl::partPose(const BodyEntry& b, const ColliderEntry& c, Vec3& pos, Quat& rot) const {
    Quat inv = b.object->rotation().inverse();
    pos = inv * (c.object->transformPoint(c.component->center()) - b.object->position());
    rot = (inv * c.object->rotation()).normalized();
}

// A pure shift by comOffset. Object pose times this gives the Bullet body's pose: with an offset
// of (0,0.5,0), an unrotated object at (3,1,0) has its body at (3,1.5,0). Multiply by the inverse
// to go back.
btTransform PhysicsWorld::Impl::objectToBody(const BodyEntry& b) const {
    btTransform t;
    t.setIdentity();
    t.setOrigin(toBt(b.comOffset));
    return t;
}

void PhysicsWorld::Impl::applyMassProps(BodyEntry& b) {
    RigidBody& rb = *b.component;
    if (b.mobility == Mobility::Dynamic) {
        // A mass that is zero, negative or not finite counts as 1, since zero would make Bullet
        // treat the body as immovable.
        float m = std::isfinite(rb.mass_) && rb.mass_ > 0 ? rb.mass_ : 1.0f;
        Vec3 e = b.boundsHalf * 2.0f;
        if (b.parts.empty()) {
            // A body without parts gets the inertia of a solid sphere, 0.4 m r².
            float i = 0.4f * m * kDefaultBodyRadius * kDefaultBodyRadius;
            b.inertia = {i, i, i};
        } else {
            // The inertia of a solid box as large as the bounds of all parts. Mass 12 and sides 2,
            // 1, 4 give (17, 20, 5).
            b.inertia = Vec3{e.y * e.y + e.z * e.z, e.x * e.x + e.z * e.z, e.x * e.x + e.y * e.y} * (m / 12.0f);
        }
        b.body->setMassProps(m, toBt(b.inertia));
    } else {
        b.body->setMassProps(0, btVector3(0, 0, 0));
    }
    b.body->updateInertiaTensor();
}

void PhysicsWorld::Impl::rebuildCompound(BodyEntry& b) {
    b.compoundDirty = false;
    // Read with the old offset, before it changes below. Applying the new offset to this pose at
    // the end keeps the object where it is while the centre of mass moves.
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
        // Indices are handed out in the order in which the second loop adds the children; both
        // loops must skip the same parts.
        c->childIndex = index++;
    }
    bool any = index > 0;
    // The default centre of mass is the middle of the bounds: a box from (-1,0,-2) to (1,2,2)
    // gives (0,1,0) and half sizes (1,1,2).
    b.autoCom = any ? (lo + hi) * 0.5f : Vec3{};
    b.boundsHalf = any ? (hi - lo) * 0.5f : Vec3{kDefaultBodyRadius, kDefaultBodyRadius, kDefaultBodyRadius};
    Vec3 scale = b.object->lossyScale();
    b.lastScale = scale;
    b.comOffset = b.component->customCom_ ? Vec3::scale(b.component->com_, scale) : b.autoCom;
    // A second pass is needed because children are stored relative to the centre of mass, which is
    // known only after all bounds have been joined.
    for (ColliderEntry* c : b.parts) {
        if (c->childIndex < 0) continue;
        b.compound->addChildShape(toBt(c->relPos - b.comOffset, c->relRot), c->shape);
    }
    // The body leaves the world before its shape is swapped, so no contacts cached for the old
    // shape remain.
    if (b.inWorld) {
        dyn.removeRigidBody(b.body);
        b.inWorld = false;
    }
    b.body->setCollisionShape(any ? static_cast<btCollisionShape*>(b.compound) : &emptyShape);
    // Bullet keeps one friction and one bounciness for each body, so the first part in
    // registration order decides for all.
    if (b.parts.size() > 0 && b.parts.front()) {
        b.body->setFriction(b.parts.front()->component->friction());
        b.body->setRestitution(b.parts.front()->component->bounciness());
    }
    b.body->setWorldTransform(objT * objectToBody(b));
    b.body->setInterpolationWorldTransform(b.body->getWorldTransform());
    b.appliedSettings = 0;  // re-add with the settings below
}

// Shifts the centre of mass without rebuilding the compound: the children move the other way and
// the object stays in place.
void PhysicsWorld::Impl::moveCenterOfMass(BodyEntry& b, Vec3 offset) {
    if (offset == b.comOffset) return;
    btTransform objT = b.body->getWorldTransform() * objectToBody(b).inverse();
    btVector3 oldCom = b.body->getCenterOfMassPosition();
    b.comOffset = offset;
    // The false puts off the compound's bounds, which are then recalculated once after all
    // children have moved.
    for (ColliderEntry* c : b.parts)
        if (c->childIndex >= 0)
            b.compound->updateChildTransform(c->childIndex, toBt(c->relPos - b.comOffset, c->relRot), false);
    b.compound->recalculateLocalAabb();
    btTransform t = objT * objectToBody(b);
    // A different point of a spinning body moves at a different speed, so the spin's share is
    // added. At rest but spinning at (0,0,2), a shift of (1,0,0) gives the new centre the velocity
    // (0,2,0).
    btVector3 v = b.body->getLinearVelocity() + b.body->getAngularVelocity().cross(t.getOrigin() - oldCom);
    b.body->setWorldTransform(t);
    b.body->setInterpolationWorldTransform(t);
    b.body->setLinearVelocity(v);
    if (b.inWorld) dyn.updateSingleAabb(b.body);
}

void PhysicsWorld::Impl::applySettings(BodyEntry& b) {
    RigidBody& rb = *b.component;
    // Also runs for a body outside the world whose settings are unchanged, which is how one taken
    // out by a rebuild gets back in.
    if (b.appliedSettings == rb.settingsVersion_ && b.inWorld) return;
    // Bullet looks at the kinematic flag and the mass when a body is added, so the body is taken
    // out first and added again below.
    if (b.inWorld) {
        dyn.removeRigidBody(b.body);
        b.inWorld = false;
    }
    b.mobility = rb.kinematic_ ? Mobility::Kinematic : Mobility::Dynamic;
    b.owner.mobility = b.mobility;
    b.owner.follower = rb.follows_;
    b.owner.layer = layerOf(*b.object);
    int flags = b.body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (b.mobility == Mobility::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    b.body->setCollisionFlags(flags);
    applyMassProps(b);
    // Bullet keeps (1 - d) of the velocity per second, so this turns drag into exponential decay:
    // drag 1 gives d of about 0.63 and leaves about 0.37 of the speed after one second. Negative
    // or non-finite drag counts as none.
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
    // Half the thinnest side, with a lower limit. Continuous collision starts once a body moves
    // farther than this in one step; a threshold of 0 switches it off.
    float thin = std::max(std::min({b.boundsHalf.x, b.boundsHalf.y, b.boundsHalf.z}), kMinShapeExtent);
    bool ccd = rb.ccd_ && b.mobility == Mobility::Dynamic && !rb.follows_ && !b.parts.empty();
    b.body->setCcdMotionThreshold(ccd ? thin : 0.0f);
    b.body->setCcdSweptSphereRadius(ccd ? thin * kCcdSphereFraction : 0.0f);
    dyn.addRigidBody(b.body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    b.inWorld = true;
    // Set after adding, because adding a body can overwrite its gravity with that of the world.
    b.body->setGravity(rb.useGravity_ ? toBt(self.gravity_) : btVector3(0, 0, 0));
    // Kinematic bodies never sleep. Bullet's plain setActivationState cannot leave
    // DISABLE_DEACTIVATION, so a body that turns dynamic again has to be forced out of it.
    if (b.mobility == Mobility::Kinematic) b.body->setActivationState(DISABLE_DEACTIVATION);
    else if (b.body->getActivationState() == DISABLE_DEACTIVATION) b.body->forceActivationState(ACTIVE_TAG);
    b.body->activate(true);
    b.appliedSettings = rb.settingsVersion_;
    for (ColliderEntry* r : b.riders) r->poseVersion = ~0ull;
}

void PhysicsWorld::Impl::syncBody(BodyEntry& b) {
    ensureBody(b);
    Vec3 scale = b.object->lossyScale();
    if (!(scale == b.lastScale)) b.compoundDirty = true;
    // Parts moved relative to the body (their own local pose changed) rebuild the compound.
    for (ColliderEntry* c : b.parts) {
        // Where a move of the body raises both versions alike, the difference stays the same and
        // nothing is rebuilt: 15 and 10 become 16 and 11, still 5. A part moved on its own to 17
        // gives 6.
        uint64_t rel = c->object->poseVersion() - b.object->poseVersion();
        if (rel != c->poseVersion) {
            if (c->poseVersion != ~0ull) b.compoundDirty = true;
            c->poseVersion = rel;
        }
    }
    // Comes before applySettings, which needs the new bounds for mass and continuous collision and
    // puts the body back into the world.
    if (b.compoundDirty) rebuildCompound(b);
    applySettings(b);
    RigidBody& rb = *b.component;
    Vec3 wantCom = rb.customCom_ ? Vec3::scale(rb.com_, scale) : b.autoCom;
    // Does nothing right after a rebuild, which used the same offset. It catches a centre of mass
    // that was changed on its own.
    moveCenterOfMass(b, wantCom);
    int layer = layerOf(*b.object);
    if (layer != b.owner.layer) {
        b.owner.layer = layer;
        dyn.refreshBroadphaseProxy(b.body);
    }
    // The game moved the object (or asked for a move): the body follows.
    uint64_t v = b.object->poseVersion();
    // Differs only if the object moved since its pose was last recorded for this body, so the
    // simulation's own results are not read back as a move.
    if (v != b.writtenPoseVersion) {
        syncPoseFromObject(b, b.mobility == Mobility::Dynamic);
    }
    if (b.hasMovePos || b.hasMoveRot) {
        btTransform t = b.body->getWorldTransform() * objectToBody(b).inverse();
        // A move may set only position or only rotation; the other half keeps the body's current
        // value, read as the object's pose and not the centre of mass.
        Vec3 p = b.hasMovePos ? b.movePos : fromBt(t.getOrigin());
        Quat q = b.hasMoveRot ? b.moveRot.normalized() : fromBt(t.getRotation());
        btTransform target = toBt(p, q) * objectToBody(b);
        if (b.mobility == Mobility::Kinematic) {
            b.body->setWorldTransform(target);  // Bullet derives the sweep velocity from the change
        } else {
            // A dynamic body jumps: with both transforms set to the target, Bullet derives no
            // velocity from the distance.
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
            // Uses the body's transform after all moves above, so the mounts match the pose from
            // which the step starts.
            btTransform mount = inv * toBt(w->object->position(), w->object->rotation());
            w->mountPos = fromBt(mount.getOrigin());
            w->mountRot = fromBt(mount.getRotation());
            const WheelCollider& wc = *w->component;
            // A wheel in the air, driven or still turning must keep its body awake, or the car
            // would fall asleep with the wheel frozen.
            if (!wc.grounded_ || wc.motorTorque != 0.0f || std::fabs(w->omega) > 0.01f) keepAwake = true;
        }
        if (keepAwake && b.mobility == Mobility::Dynamic) b.body->activate(true);
    }
}

void PhysicsWorld::Impl::syncPoseFromObject(BodyEntry& b, bool keepVelocity) {
    btTransform t = toBt(b.object->position(), b.object->rotation()) * objectToBody(b);
    b.body->setWorldTransform(t);
    // Leaving the old interpolation transform, as for a kinematic body moved by the game, lets
    // Bullet derive a velocity from the move, so things it touches are pushed.
    if (keepVelocity || b.mobility == Mobility::Dynamic) b.body->setInterpolationWorldTransform(t);
    if (b.inWorld) {
        dyn.updateSingleAabb(b.body);
        b.body->activate(true);
    }
    // Recording the version keeps the next syncBody from applying the same pose again.
    b.writtenPoseVersion = b.object->poseVersion();
    b.currPos = b.object->position();
    b.currRot = b.object->rotation();
}

// Applies a new object pose to the Bullet body at once instead of at the next sync. With snap the
// previous pose is set to the new one as well, so no motion lies between them.
void physics_detail::bodyPoseSet(BodyEntry& b, bool snap) {
    if (!b.body) return;
    b.impl->syncPoseFromObject(b, true);
    if (snap) {
        b.prevPos = b.currPos;
        b.prevRot = b.currRot;
        b.snap = true;
    }
}

} // namespace vel
