/*
 * Keeps an object's place in the hierarchy, its local pose and its inherited active state, and
 * reports changes to the world. World poses are not stored: each read walks up the parents. The
 * active state is cached against the world's hierarchyVersion_, which setParent and setActive
 * raise before collectActivationChange compares old with new and sends onEnable or onDisable down
 * the subtree. Pose and layer changes that are watched put the object on the world's
 * watchedChanges_ list, once while its flag is set.
 */
#include "platform/core/scene_object.h"

#include <algorithm>
#include <cassert>

#include "platform/core/world.h"

namespace vel {

SceneObject::SceneObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {}

SceneObject::~SceneObject() {
    // The list holds raw pointers, so a listed object has to take itself off before its memory
    // goes.
    if (changeListed_) std::erase(world_->watchedChanges_, this);
}

void SceneObject::setLayer(int l) {
    assert(l >= 0 && l < 32 && "layers are 0..31");
    const int was = layer_;
    // Where asserts are compiled out the clamp still holds the range: 40 becomes 31.
    layer_ = std::clamp(l, 0, 31);
    if (layer_ != was && watchSelf_) listWatchedChange();
}

// Calls nest. watchSelf_ counts the watches on this object, and watchTree_ here and on every
// ancestor counts those in the subtree below, so moving a parent is noticed on behalf of a watched
// child.
void SceneObject::watchPose(bool on) {
    assert((on || watchSelf_ > 0) && "unwatched more often than watched");
    if (!on && watchSelf_ == 0) return;
    watchSelf_ += on ? 1 : -1;
    for (SceneObject* o = this; o; o = o->parent_) o->watchTree_ += on ? 1 : -1;
}

void SceneObject::listWatchedChange() {
    if (changeListed_) return;
    changeListed_ = true;
    world_->watchedChanges_.push_back(this);
}

void SceneObject::setParent(SceneObject* p, bool keepWorldPose) {
    if (p == parent_) return;
    for (SceneObject* a = p; a; a = a->parent_)
        if (a == this) {
            assert(false && "setParent would make a cycle");
            return;
        }
    // The active state and world pose must be read while parent_ still names the old parent.
    bool wasActive = activeInHierarchy();
    Vec3 wp = position();
    Quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        // The whole subtree's watch count leaves the old ancestors here and joins the new ones
        // below.
        for (SceneObject* a = parent_; a; a = a->parent_) a->watchTree_ -= watchTree_;
    }
    parent_ = p;
    ++world_->hierarchyVersion_;
    if (p) p->children_.push_back(this);
    for (SceneObject* a = p; a; a = a->parent_) a->watchTree_ += watchTree_;
    // Only position and rotation are kept; the world scale follows the new parent.
    if (keepWorldPose) setPose(wp, wr);
    // Needed when keepWorldPose is false: the local values stay the same, yet the world pose
    // changes with the parent.
    markPoseChanged();
    collectActivationChange(wasActive);
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

SceneObject* SceneObject::findChild(std::string_view n) const {
    for (auto* c : children_)
        if (c->name_ == n) return c;
    return nullptr;
}

// Depth-first in child order, so a match deep under the first child wins over a second child of
// that name.
SceneObject* SceneObject::findDescendant(std::string_view n) const {
    for (auto* c : children_) {
        if (c->name_ == n) return c;
        if (auto* d = c->findDescendant(n)) return d;
    }
    return nullptr;
}

bool SceneObject::activeInHierarchy() const {
    // Asked for every component in every pass of every frame, and the hierarchy seldom changes.
    if (activeAt_ == world_->hierarchyVersion_) return activeCached_;
    bool active = true;
    for (const SceneObject* o = this; o && active; o = o->parent_) active = o->activeSelf_;
    activeAt_ = world_->hierarchyVersion_;
    activeCached_ = active;
    return active;
}

void SceneObject::setActive(bool a) {
    if (a == activeSelf_) return;
    bool wasActive = activeInHierarchy();
    activeSelf_ = a;
    ++world_->hierarchyVersion_;
    collectActivationChange(wasActive);
}

void SceneObject::collectActivationChange(bool wasActive) {
    bool nowActive = activeInHierarchy();
    if (wasActive == nowActive) return;
    // Deliver enable/disable to the whole subtree whose effective state flipped.
    std::vector<SceneObject*> stack{this};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        if (o != this && !o->activeSelf_) continue;  // stays inactive either way
        for (auto& c : o->components_) {
            if (!c->created_ || c->destroyed_ || !c->enabled_) continue;
            if (nowActive && !c->enableSent_) {
                // Set before the callback, so code it runs already sees the enable as sent;
                // onDisable below goes only to components with this flag.
                c->enableSent_ = true;
                c->onEnable();
            } else if (!nowActive && c->enableSent_) {
                c->enableSent_ = false;
                c->onDisable();
            }
        }
        // The last child pushed is popped first, so siblings are visited in reverse order, but a
        // parent comes before its children.
        for (auto* ch : o->children_) stack.push_back(ch);
    }
    if (nowActive) world_->flushCreated();
}

// The flag is put on the root at the time of the call, whichever object of the tree is asked.
void SceneObject::setKeepOnLoad(bool k) { root()->keepOnLoad_ = k; }

void SceneObject::markPoseChanged() {
    ++poseVersion_;
    // Lists the object that moved, which may be an ancestor of the watched one.
    if (watchTree_) listWatchedChange();
}

uint64_t SceneObject::poseVersion() const {
    uint64_t v = 0;
    // Summing up the chain makes an ancestor's move show here without touching descendants: 3 here
    // and 5 on the parent read 8, then 9 once the parent moves.
    for (const SceneObject* o = this; o; o = o->parent_) v += o->poseVersion_;
    return v;
}

void SceneObject::setLocalPosition(Vec3 p) {
    localPos_ = p;
    markPoseChanged();
}

void SceneObject::setLocalRotation(Quat q) {
    // Quat::inverse() only negates the vector part, which is a true inverse for unit length alone.
    localRot_ = q.normalized();
    markPoseChanged();
}

void SceneObject::setLocalScale(Vec3 s) {
    localScale_ = s;
    markPoseChanged();
}

Vec3 SceneObject::position() const {
    if (!parent_) return localPos_;
    return parent_->transformPoint(localPos_);
}

Quat SceneObject::rotation() const {
    if (!parent_) return localRot_;
    return parent_->rotation() * localRot_;
}

Vec3 SceneObject::lossyScale() const {
    if (!parent_) return localScale_;
    return Vec3::scale(parent_->lossyScale(), localScale_);
}

Vec3 SceneObject::transformPoint(Vec3 local) const {
    // Scale, then rotate, then translate: with position (10, 0, 0), yaw 90 and scale 2, local (0,
    // 0, 1) becomes (0, 0, 2), then (2, 0, 0), then (12, 0, 0).
    Vec3 p = rotation() * Vec3::scale(lossyScale(), local);
    return position() + p;
}

Vec3 SceneObject::inverseTransformPoint(Vec3 world) const {
    Vec3 d = rotation().inverse() * (world - position());
    Vec3 s = lossyScale();
    // An axis scaled to 0 cannot be undone, so it yields 0 instead of infinity or NaN.
    auto safeDiv = [](float a, float b) { return b == 0.0f ? 0.0f : a / b; };
    return {safeDiv(d.x, s.x), safeDiv(d.y, s.y), safeDiv(d.z, s.z)};
}

void SceneObject::setPosition(Vec3 p) {
    localPos_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    markPoseChanged();
}

void SceneObject::setRotation(Quat q) {
    localRot_ = parent_ ? (parent_->rotation().inverse() * q).normalized() : q.normalized();
    markPoseChanged();
}

void SceneObject::setPose(Vec3 p, Quat q) {
    setPosition(p);
    setRotation(q);
}

Component& SceneObject::attach(std::unique_ptr<Component> c) {
    // c must not be null. The reference is taken first because c is empty after the move, and
    // object_ is set before the world registers the component.
    Component& ref = *c;
    ref.object_ = this;
    components_.push_back(std::move(c));
    world_->registerComponent(ref);
    return ref;
}

} // namespace vel
