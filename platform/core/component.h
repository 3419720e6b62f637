// A component: behaviour attached to a scene object. The engine calls its handlers at fixed
// moments of the frame, across all components in creation order (see docs/architecture.md).
// Handlers run on the main thread of the world that owns the object.
#pragma once

#include <string>

#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace vel {

class SceneObject;
class World;
class Collider;         // physics layer
struct Collision;       // physics layer
struct PointerEvent;    // input.h

class Component : public Tracked {
public:
    Component() = default;
    ~Component() override;

    SceneObject& object() const { return *object_; }
    World& world() const;

    bool enabled() const { return enabled_; }
    // Disabled components receive no frame, step or late calls; onEnable/onDisable follow.
    void setEnabled(bool e);
    // Enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;
    bool destroyed() const { return destroyed_; }
    bool started() const { return started_; }

    // Starts a routine owned by this component: it ends when the component is destroyed.
    // The routine runs at once up to its first co_await.
    RoutineHandle startRoutine(Routine r);
    void stopRoutine(RoutineHandle h);
    void stopAllRoutines();

protected:
    friend class World;
    friend class SceneObject;

    // --- fixed moments (all optional)
    // Once, after the object and its fields were set up (end of a scene build or template copy,
    // or the next phase boundary for a component added at run time), when the object is active.
    virtual void onCreate() {}
    // Once, before the component's first frame or step call, when active and enabled.
    virtual void onStart() {}
    // The per-step and per-frame moments below: a component that does not override one is not
    // called for it again (its default marks it idle), so passes skip what has nothing to do.
    // Each fixed physics step (0.02 s of game time), before the physics world steps.
    virtual void onStep() { idle_ |= kIdleStep; }
    // Once per rendered frame.
    virtual void onFrame() { idle_ |= kIdleFrame; }
    // After every component's onFrame and the routines.
    virtual void onLateFrame() { idle_ |= kIdleLateFrame; }
    // After drawing, last call of the frame.
    virtual void onEndFrame() { idle_ |= kIdleEndFrame; }
    virtual void onEnable() {}
    virtual void onDisable() {}
    // When the engine destroys the component (end of frame, scene load or world shutdown).
    virtual void onDestroy() {}

    // --- physics contacts, raised after each physics step (physics layer)
    virtual void onContactBegin(const Collision&) {}
    virtual void onContactStay(const Collision&) {}
    virtual void onContactEnd(const Collision&) {}
    virtual void onOverlapBegin(Collider&) {}
    virtual void onOverlapStay(Collider&) {}
    virtual void onOverlapEnd(Collider&) {}

    // --- pointer events on this object's widget (UI layer)
    virtual void onPointerDown(const PointerEvent&) {}
    virtual void onPointerDrag(const PointerEvent&) {}
    virtual void onPointerUp(const PointerEvent&) {}
    virtual void onPointerClick(const PointerEvent&) {}

public:
    // Entry points for the layers that raise these moments (physics, UI). Game code overrides
    // the protected handlers above and never calls these.
    // Contacts and triggers reach disabled components too (a switched-off car still reacts to
    // being hit); only an inactive or destroyed one is left out.
    void raiseContactBegin(const Collision& c) { if (physicsLive()) onContactBegin(c); }
    void raiseContactStay(const Collision& c) { if (physicsLive()) onContactStay(c); }
    void raiseContactEnd(const Collision& c) { if (physicsLive()) onContactEnd(c); }
    void raiseOverlapBegin(Collider& c) { if (physicsLive()) onOverlapBegin(c); }
    void raiseOverlapStay(Collider& c) { if (physicsLive()) onOverlapStay(c); }
    void raiseOverlapEnd(Collider& c) { if (physicsLive()) onOverlapEnd(c); }
    void raisePointerDown(const PointerEvent& e) { if (live()) onPointerDown(e); }
    void raisePointerDrag(const PointerEvent& e) { if (live()) onPointerDrag(e); }
    void raisePointerUp(const PointerEvent& e) { if (live()) onPointerUp(e); }
    void raisePointerClick(const PointerEvent& e) { if (live()) onPointerClick(e); }

private:
    bool live() const { return created_ && !destroyed_ && isActiveAndEnabled(); }
    bool physicsLive() const;

    SceneObject* object_ = nullptr;
    uint64_t order_ = 0;  // creation order within the world
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool destroyed_ = false;
    bool enableSent_ = false;  // onEnable delivered and not yet matched by onDisable
    static constexpr uint8_t kIdleStep = 1, kIdleFrame = 2, kIdleLateFrame = 4, kIdleEndFrame = 8;
    uint8_t idle_ = 0;  // the moments whose default (empty) handler ran
};

} // namespace vel
