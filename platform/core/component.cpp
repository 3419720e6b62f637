/*
 * Switches a component on and off and passes its routine calls on to the world of its object. Both
 * hooks are paired through enableSent_, so onDisable goes out here only after an onEnable.
 */
#include "platform/core/component.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace vel {

Component::~Component() = default;

World& Component::world() const { return object_->world(); }

void Component::setEnabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    ++object_->world().stateVersion_;
    // Before creation or under an inactive object only the flag changes.
    if (!created_ || destroyed_ || !object_->activeInHierarchy()) return;
    if (e && !enableSent_) {
        // Set before the call, so an onEnable that disables its own component still gets
        // onDisable.
        enableSent_ = true;
        onEnable();
    } else if (!e && enableSent_) {
        enableSent_ = false;
        onDisable();
    }
}

bool Component::physicsLive() const { return created_ && !destroyed_ && object_->activeInHierarchy(); }

bool Component::isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }

RoutineHandle Component::startRoutine(Routine r) { return {world().startRoutine(*this, std::move(r))}; }

void Component::stopRoutine(RoutineHandle h) {
    if (h) world().stopRoutine(h.id);
}

void Component::stopAllRoutines() { world().stopRoutinesOf(*this); }

} // namespace vel
