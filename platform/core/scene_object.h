// A scene object: a named node of the scene tree with a pose, an active flag, a tag, a layer
// and a list of components. Objects are owned by their World; destroy them through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {

class Component;
class World;

class SceneObject final : public Tracked {
public:
    SceneObject(World& world, std::string name);
    ~SceneObject() override;

    World& world() const { return *world_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }  // 0..31
    void setLayer(int l);
    // Unique within the world, in creation order.
    uint64_t id() const { return id_; }

    // --- hierarchy
    SceneObject* parent() const { return parent_; }
    const std::vector<SceneObject*>& children() const { return children_; }
    // Keeps the world pose when keepWorldPose is set, else keeps the local pose.
    void setParent(SceneObject* p, bool keepWorldPose = true);
    SceneObject* root();
    SceneObject* findChild(std::string_view name) const;  // direct children only
    SceneObject* findDescendant(std::string_view name) const;

    // --- active state: an object is active in the hierarchy when it and all its parents are.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void setActive(bool a);

    // Survives scene loads (only meaningful on a root object).
    bool keepOnLoad() const { return keepOnLoad_; }
    void setKeepOnLoad(bool k = true);
    // Marked for destruction at the end of the frame.
    bool pendingDestroy() const { return pendingDestroy_; }

    // --- pose. Local values are relative to the parent; world values are derived.
    Vec3 localPosition() const { return localPos_; }
    Quat localRotation() const { return localRot_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalRotation(Quat q);
    void setLocalScale(Vec3 s);
    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossyScale() const;
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    void setPose(Vec3 p, Quat q);
    Vec3 localEulerAngles() const { return localRot_.eulerAngles(); }
    Vec3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vec3 e) { setRotation(Quat::euler(e)); }
    void setLocalEulerAngles(Vec3 e) { setLocalRotation(Quat::euler(e)); }

    Vec3 forward() const { return rotation() * Vec3::forward(); }
    Vec3 right() const { return rotation() * Vec3::right(); }
    Vec3 up() const { return rotation() * Vec3::up(); }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;
    Vec3 transformDirection(Vec3 local) const { return rotation() * local; }
    Vec3 inverseTransformDirection(Vec3 world) const { return rotation().inverse() * world; }
    // Drawing pose: a layer that moves this object at another rate (physics at 50 Hz) may give
    // the pose to draw this frame; drawing composes children from it. Cleared with clearDrawPose.
    void setDrawPose(Vec3 p, Quat q) { drawPos_ = p; drawRot_ = q; hasDrawPose_ = true; }
    void clearDrawPose() { hasDrawPose_ = false; }
    bool hasDrawPose() const { return hasDrawPose_; }
    Vec3 drawPosition() const { return hasDrawPose_ ? drawPos_ : position(); }
    Quat drawRotation() const { return hasDrawPose_ ? drawRot_ : rotation(); }
    // Bumped by every pose change of this object or an ancestor; lets layers cache world poses.
    uint64_t poseVersion() const;
    // A layer that keeps copies of some objects' world poses (the physics world's static
    // colliders) watches them (counted): a pose change of a watched object or of an ancestor of
    // one, and a layer change of a watched object, then lists the object that changed for
    // World::takeWatchedChanges, so that the layer visits those rather than every copy it keeps.
    void watchPose(bool on);
    bool poseWatched() const { return watchSelf_ > 0; }
    bool watchedBelow() const { return watchTree_ > 0; }  // this object or a descendant is watched

    // --- components
    template <class T, class... Args>
    T& add(Args&&... args);
    template <class T>
    T* get() const;
    template <class T>
    T* getInChildren(bool includeInactive = false) const;  // this object first, then depth-first
    template <class T>
    T* getInParent() const;  // this object first, then up the chain
    template <class T>
    std::vector<T*> getAll() const;
    template <class T>
    std::vector<T*> getAllInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class World;
    Component& attach(std::unique_ptr<Component> c);
    void markPoseChanged();
    void listWatchedChange();
    void collectActivationChange(bool wasActive);

    World* world_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    uint64_t id_ = 0;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    bool activeSelf_ = true;
    mutable uint64_t activeAt_ = 0;   // the world's hierarchy version activeCached_ was read at
    mutable bool activeCached_ = true;
    bool keepOnLoad_ = false;
    bool pendingDestroy_ = false;
    Vec3 localPos_{};
    Quat localRot_{};
    Vec3 localScale_{1, 1, 1};
    uint64_t poseVersion_ = 0;
    uint32_t watchSelf_ = 0;  // watchers of this object
    uint32_t watchTree_ = 0;  // watchers of this object and its descendants
    bool changeListed_ = false;
    bool hasDrawPose_ = false;
    Vec3 drawPos_{};
    Quat drawRot_{};
    std::vector<std::unique_ptr<Component>> components_;
};

} // namespace vel

#include "platform/core/component.h"

namespace vel {

template <class T, class... Args>
T& SceneObject::add(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "add<T>: T must be a Component");
    return static_cast<T&>(attach(std::make_unique<T>(std::forward<Args>(args)...)));
}

template <class T>
T* SceneObject::get() const {
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getAll() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (!c->destroyed_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* SceneObject::getInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = get<T>()) return t;
    for (auto* ch : children_)
        if (auto* t = ch->getInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::getAllInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    for (auto* t : getAll<T>()) out.push_back(t);
    for (auto* ch : children_)
        for (auto* t : ch->getAllInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

template <class T>
T* SceneObject::getInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (auto* t = o->get<T>()) return t;
    return nullptr;
}

} // namespace vel
