/*
 * Drives one world through its frames: it advances the clocks, starts components, calls handlers
 * and subsystems in a fixed order, resumes routines, and removes dead objects and swaps scenes at
 * the end. Creating and destroying only queue or mark; flushCreated, runStarts and processDestroys
 * later deliver the handlers. Counters for component order, hierarchy and component state let
 * passes be skipped and lists reused, so a change that affects those passes has to move its
 * counter.
 */
#include "platform/core/world.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>

namespace vel {
namespace {
// One pointer per thread: a world made current on one thread is not current on another.
thread_local World* tCurrent = nullptr;
// Clock comparisons forgive the rounding of many small frame times adding up.
constexpr double kClockSlack = 1e-6;
} // namespace

// ---------------------------------------------------------------- current world

World& World::current() {
    assert(tCurrent && "no current world: run inside a frame or a WorldScope");
    return *tCurrent;
}

World* World::currentOrNull() { return tCurrent; }

// Scopes nest: each remembers the world it replaced, so they have to end in reverse order, as
// stack objects do.
WorldScope::WorldScope(World& w) : previous_(tCurrent) { tCurrent = &w; }
WorldScope::~WorldScope() { tCurrent = previous_; }

// ---------------------------------------------------------------- life

World::World(WorldConfig config) : config_(std::move(config)), random_(config_.seed), log_(config_.name) {
    // The callback keeps this and writes to log_, which is declared before prefs_ and therefore
    // outlives it.
    prefs_ = std::make_unique<Prefs>(config_.dataDir, [this](bool isError, std::string_view m) {
        if (isError) log_.error(m);
        else log_.info(m);
    });
    prefs_->load();
}

World::~World() {
    WorldScope scope(*this);
    // Everything goes, kept-on-load objects included; onDestroy sees a whole world.
    for (auto& o : objects_)
        if (!o->parent_) destroy(*o);
    // Delivers onDisable and onDestroy while the subsystems and services still exist.
    processDestroys();
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    // Objects are freed before the subsystems, so a component's destructor still runs with the
    // subsystems in place.
    objects_.clear();
    while (!systems_.empty()) systems_.pop_back();  // reverse order of creation
}

void World::quit() {
    prefs_->save();
    app_.quitRequested = true;
}

// ---------------------------------------------------------------- objects

SceneObject& World::create(std::string name, SceneObject* parent) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    o->id_ = nextObjectId_++;
    // The reference survives growth of objects_, which holds pointers; it ends when
    // processDestroys erases the object.
    SceneObject& ref = *o;
    objects_.push_back(std::move(o));
    if (parent) ref.setParent(parent, false);
    return ref;
}

// Calls no handler: onCreate waits for flushCreated and onStart for runStarts. Order numbers only
// grow, so order_ and unstarted_ stay in creation order without sorting, and the version bump
// makes the cached moment and type lists stale.
void World::registerComponent(Component& c) {
    c.order_ = nextComponentOrder_++;
    order_.push_back(&c);
    ++orderVersion_;
    pendingCreate_.push_back(&c);
    unstarted_.push_back(&c);
}

// Marks the whole tree at once, so later passes of this frame skip it, but queues only the root
// because destroyNow walks the children again. If a child is destroyed first and its parent
// afterwards, both are queued; the child is unlinked from the parent when its turn comes, so its
// components are retired once.
void World::destroy(SceneObject& o) {
    if (o.pendingDestroy_) return;
    std::vector<SceneObject*> stack{&o};
    while (!stack.empty()) {
        SceneObject* s = stack.back();
        stack.pop_back();
        s->pendingDestroy_ = true;
        for (auto& c : s->components_) c->destroyed_ = true;
        for (auto* ch : s->children_) stack.push_back(ch);
    }
    pendingDestroy_.push_back(&o);
}

void World::destroy(Component& c) {
    if (c.destroyed_) return;
    c.destroyed_ = true;
    // Tells processDestroys that a component died without its object and that the walk over order_
    // is needed.
    orderDirty_ = true;
}

void World::takeWatchedChanges(std::vector<SceneObject*>& out) {
    out.clear();
    // The swap hands over the list and keeps the caller's emptied buffer for the next changes.
    // Clearing the flags below lets the same objects be listed again.
    out.swap(watchedChanges_);
    for (SceneObject* o : out) o->changeListed_ = false;
}

// Scans in creation order. An object destroyed earlier in the frame is no longer found, although
// it exists until the frame ends.
SceneObject* World::find(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->pendingDestroy_ && o->name_ == name && o->activeInHierarchy()) return o.get();
    return nullptr;
}

SceneObject* World::findWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (!o->pendingDestroy_ && o->tag_ == tag && o->activeInHierarchy()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> World::findAllWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    for (auto& o : objects_)
        if (!o->pendingDestroy_ && o->tag_ == tag && o->activeInHierarchy()) out.push_back(o.get());
    return out;
}

void World::flushCreated() {
    // While a builder runs, onCreate is held back so that handlers see the finished tree and trim
    // can still remove parts of it.
    if (building_ > 0 || pendingCreate_.empty()) return;
    // Only waiting components left, and neither the components nor the hierarchy changed since:
    // none of them can have become active.
    if (createStalledAt_ == std::pair{orderVersion_, hierarchyVersion_}) return;
    // onCreate may add components or objects: take the list and loop until it stays empty.
    bool progressed = true;
    while (progressed && !pendingCreate_.empty()) {
        progressed = false;
        std::vector<Component*> batch;
        // Taking the list out first lets an onCreate that calls instantiate flush from inside
        // without meeting this batch again.
        batch.swap(pendingCreate_);
        std::vector<Component*> waiting;
        for (Component* c : batch) {
            if (c->destroyed_) continue;
            if (!c->object_->activeInHierarchy()) {
                waiting.push_back(c);  // created when its object first becomes active
                continue;
            }
            progressed = true;
            c->created_ = true;
            // Lets the next runStarts look again, since a created component may now be ready to
            // start.
            ++stateVersion_;
            c->onCreate();
            // onCreate may have destroyed or disabled the component or deactivated its object, so
            // everything is read afresh; enableSent_ prevents a second onEnable.
            if (!c->destroyed_ && c->enabled_ && c->object_->activeInHierarchy() && !c->enableSent_) {
                c->enableSent_ = true;
                c->onEnable();
            }
        }
        // Waiting components go back in front of those added by handlers, which keeps creation
        // order: if A waits while B's onCreate adds C, the list becomes A, C. A round in which all
        // wait leaves progressed false and ends the loop.
        pendingCreate_.insert(pendingCreate_.begin(), waiting.begin(), waiting.end());
    }
    if (!progressed) createStalledAt_ = {orderVersion_, hierarchyVersion_};
}

void World::runStarts() {
    flushCreated();
    // Nothing that decides whether a waiting component starts changed since a pass that
    // started none: this one would start none either.
    const std::array<uint64_t, 3> at{orderVersion_, hierarchyVersion_, stateVersion_};
    if (at == startsIdleAt_) return;
    bool started = false;
    // Components added by an onStart join this pass, as they would in a walk over order_.
    for (size_t i = 0; i < unstarted_.size(); ++i) {
        Component* c = unstarted_[i];
        // A component added by an onStart starts in this pass only if its onCreate has already
        // been delivered, as instantiate does; otherwise it stays listed for a later pass.
        if (c->started_ || !c->created_ || c->destroyed_ || !c->isActiveAndEnabled()) continue;
        c->started_ = true;
        started = true;
        c->onStart();
    }
    std::erase_if(unstarted_, [](Component* c) { return c->started_ || c->destroyed_; });
    if (!started) startsIdleAt_ = at;
}

// Calls f on the started, active components that handle one moment. The moment must be a single
// bit among the lowest four, since its position picks the list: a value of 4 selects index 2.
template <class F>
void World::forEachLive(uint8_t moment, F&& f) {
    // Components added during the pass join at the next pass; destroyed ones are skipped, and
    // so are those without a handler for the moment.
    MomentList& m = moments_[std::countr_zero(moment)];
    if (m.builtAt != orderVersion_) {
        m.list.clear();
        for (Component* c : order_)
            if (!(c->idle_ & moment)) m.list.push_back(c);
        m.builtAt = orderVersion_;
    }
    bool newlyIdle = false;
    const size_t n = m.list.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = m.list[i];
        if ((c->idle_ & moment) || !c->started_ || c->destroyed_ || !c->isActiveAndEnabled()) continue;
        f(*c);
        newlyIdle = newlyIdle || (c->idle_ & moment);
    }
    // orderVersion_ starts at 1 and only grows, so 0 never matches it and the next pass rebuilds
    // the list without the components that turned idle.
    if (newlyIdle) m.builtAt = 0;
}

// Handlers are paired: onDisable follows only a delivered onEnable, and onDestroy only a delivered
// onCreate. A component removed by trim therefore gets neither.
void World::retire(Component& c) {
    if (c.created_) {
        if (c.enableSent_) {
            c.enableSent_ = false;
            c.onDisable();
        }
        c.onDestroy();
    }
    stopRoutinesOf(c);
    c.revokeRefs();
}

void World::destroyNow(SceneObject& o) {
    // Children first go with their parent; deliver disable and destroy in creation order.
    std::vector<SceneObject*> tree{&o};
    // Goes by index because the loop appends to the vector it walks.
    for (size_t i = 0; i < tree.size(); ++i)
        for (auto* ch : tree[i]->children_) tree.push_back(ch);
    std::vector<Component*> comps;
    for (auto* s : tree)
        for (auto& c : s->components_) comps.push_back(c.get());
    // The walk yields parents before children, which need not be creation order: a child's
    // component numbered 3 must be retired before a root component numbered 5 that was added
    // later.
    std::sort(comps.begin(), comps.end(), [](Component* a, Component* b) { return a->order_ < b->order_; });
    for (Component* c : comps) retire(*c);
    for (auto* s : tree) s->revokeRefs();
    // Only the root can have a parent that survives; links inside the tree die with it.
    if (o.parent_) {
        auto& sib = o.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &o), sib.end());
        o.parent_ = nullptr;
        ++hierarchyVersion_;
    }
}

void World::processDestroys() {
    bool any = orderDirty_;
    // Handlers may destroy further objects, so batches are taken until none is left.
    while (!pendingDestroy_.empty()) {
        any = true;
        std::vector<SceneObject*> batch;
        batch.swap(pendingDestroy_);
        for (SceneObject* o : batch) destroyNow(*o);
    }
    // Components destroyed on their own (object kept); only destroy(Component&) marks one, so a
    // frame without such a call skips the walk over every component.
    if (orderDirty_)
        for (Component* c : order_)
            if (c->destroyed_ && !c->object_->pendingDestroy_) retire(*c);
    if (!any) return;
    orderDirty_ = false;
    // Raw pointers leave order_, pendingCreate_ and unstarted_ before the owning vectors free the
    // components below. The other way round, these filters would read destroyed_ from freed
    // memory.
    order_.erase(std::remove_if(order_.begin(), order_.end(), [](Component* c) { return c->destroyed_; }),
                 order_.end());
    ++orderVersion_;
    pendingCreate_.erase(std::remove_if(pendingCreate_.begin(), pendingCreate_.end(),
                                        [](Component* c) { return c->destroyed_; }),
                         pendingCreate_.end());
    std::erase_if(unstarted_, [](Component* c) { return c->destroyed_; });
    for (auto& o : objects_) {
        if (o->pendingDestroy_) continue;
        auto& cs = o->components_;
        cs.erase(std::remove_if(cs.begin(), cs.end(), [](auto& c) { return c->destroyed_; }), cs.end());
    }
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->pendingDestroy_; }),
                   objects_.end());
}

// ---------------------------------------------------------------- scenes

void World::registerScene(int buildIndex, std::string name, SceneBuilder builder) {
    scenes_[buildIndex] = {std::move(name), std::move(builder)};
}

void World::loadScene(int buildIndex) {
    if (!hasScene(buildIndex)) {
        log_.error("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    // Only notes the request; of several calls before the load, the last wins.
    pendingScene_ = buildIndex;
}

std::string World::activeSceneName() const {
    auto it = scenes_.find(activeScene_);
    return it == scenes_.end() ? std::string() : it->second.name;
}

void World::processSceneLoad() {
    if (pendingScene_ < 0) return;
    int index = pendingScene_;
    // Cleared before any handler or builder runs, so a loadScene call made by one of them is kept
    // for the next frame.
    pendingScene_ = -1;
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->sceneUnloading(activeScene_);
    for (auto& o : objects_)
        if (!o->parent_ && !o->keepOnLoad_) destroy(*o);
    // The old scene's objects receive their handlers and are gone before the new builder runs.
    processDestroys();
    activeScene_ = index;
    time_.sceneLoadTime = time_.time;
    time_.sceneLoadStepTime = time_.stepTime;
    // A counter rather than a flag: an instantiate inside the builder drops it from 2 to 1, so its
    // flush returns at once and onCreate waits for the whole scene.
    ++building_;
    scenes_.at(index).builder(*this);
    --building_;
    flushCreated();
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->sceneLoaded(index);
}

// ---------------------------------------------------------------- templates

void World::registerTemplate(std::string name, TemplateBuilder builder) {
    templates_[std::move(name)] = std::move(builder);
}

bool World::hasTemplate(std::string_view name) const { return templates_.count(std::string(name)) != 0; }

SceneObject* World::instantiate(std::string_view name, Vec3 position, Quat rotation, SceneObject* parent,
                               const std::function<void(SceneObject&)>& trim) {
    auto it = templates_.find(std::string(name));
    if (it == templates_.end()) {
        log_.error("no template named '" + std::string(name) + "'");
        return nullptr;
    }
    WorldScope scope(*this);
    ++building_;
    SceneObject& root = it->second(*this);
    // The parent is set before the pose because the pose is given in world space and has to hold
    // under that parent.
    if (parent) root.setParent(parent, false);
    root.setPose(position, rotation);
    if (trim) trim(root);
    --building_;
    // Outside any builder, onCreate has run on the active parts of the copy by the time the caller
    // gets it; onStart follows at the next runStarts.
    flushCreated();
    return &root;
}

// ---------------------------------------------------------------- routines

void detail::WaitAwaiter::await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    World& w = *p.world;
    p.waitKind = kind;
    // Stores an absolute deadline: a wait of 0.5 begun at game time 10 wakes at 10.5. It reads the
    // frame clocks, not the physics clock, even inside a step. A frame count loses its fraction,
    // so 2.9 waits 2 frames.
    switch (kind) {
    case WaitKind::GameTime: p.wakeAt = w.time_.time + amount; break;
    case WaitKind::UnscaledTime: p.wakeAt = w.time_.unscaledTime + amount; break;
    case WaitKind::Frames: p.wakeFrame = w.time_.frameCount + static_cast<int64_t>(amount); break;
    case WaitKind::None: break;
    }
}

// Takes over the coroutine handle. Returns 0, which is never a real id, for an empty routine or a
// destroyed owner; a routine that finishes without waiting still gets an id, but is not listed.
uint64_t World::startRoutine(Component& owner, Routine r) {
    Routine::Handle h = r.release();
    if (!h) return 0;
    if (owner.destroyed_) {
        h.destroy();
        return 0;
    }
    // Must be set before the resume, because await_suspend reads the world's clocks through it.
    h.promise().world = this;
    uint64_t id = nextRoutineId_++;
    WorldScope scope(*this);
    h.resume();  // runs up to its first wait
    if (h.done()) {
        h.destroy();
        return id;
    }
    routines_.push_back({id, h, &owner});
    return id;
}

void World::stopRoutine(uint64_t id) {
    for (auto& r : routines_)
        if (r.id == id && r.handle) {
            r.handle.destroy();
            // The slot is emptied, not erased, because runRoutines may be walking the vector by
            // index; it compacts the vector afterwards.
            r.handle = {};
        }
}

void World::stopRoutinesOf(Component& owner) {
    for (auto& r : routines_)
        if (r.owner == &owner && r.handle) {
            r.handle.destroy();
            r.handle = {};
        }
}

bool World::routineReady(const RoutineEntry& e) const {
    auto& p = e.handle.promise();
    switch (p.waitKind) {
    case WaitKind::GameTime: return time_.time + kClockSlack >= p.wakeAt;
    case WaitKind::UnscaledTime: return time_.unscaledTime + kClockSlack >= p.wakeAt;
    case WaitKind::Frames: return time_.frameCount >= p.wakeFrame;
    case WaitKind::None: return true;
    }
    return true;
}

// Resumes the routines whose wait is over. The count is taken first, so routines started during
// the pass are not resumed before the next frame.
void World::runRoutines() {
    size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        // Index, not reference: a resumed routine may start others and grow the vector.
        if (!routines_[i].handle || routines_[i].owner->destroyed_) continue;
        if (!routineReady(routines_[i])) continue;
        Routine::Handle h = routines_[i].handle;
        h.resume();
        if (h.done()) {
            h.destroy();
            // The routine may have been stopped (and its slot cleared) while it ran.
            if (routines_[i].handle == h) routines_[i].handle = {};
        }
    }
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](auto& r) { return !r.handle; }),
                    routines_.end());
}

// ---------------------------------------------------------------- frame

// Subsystem loops go by index: a handler may make a new subsystem (world.system<T>()) while
// they run, which grows systems_.
void World::runFrame(float unscaledDt) {
    WorldScope scope(*this);
    inFrame_ = true;
    unscaledDt = std::max(0.0f, unscaledDt);
    time_.unscaledDelta = unscaledDt;
    // At a scale of 0.5, a 0.04 s frame adds 0.02 s of game time; at 0 the game clock and physics
    // stand still while the unscaled clock goes on.
    time_.frameDelta = unscaledDt * std::max(0.0f, time_.timeScale);
    time_.unscaledTime += unscaledDt;
    time_.time += time_.frameDelta;
    ++time_.frameCount;

    input_.beginFrame(unscaledDt);
    runStarts();
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->beginFrame();

    // Physics: fixed steps from the accumulator, capped; a longer frame drops the excess.
    time_.stepAccumulator += time_.frameDelta;
    int steps = 0;
    // With 0.05 s accumulated, two steps run and about 0.01 s is carried over to the next frame.
    while (time_.stepAccumulator + kClockSlack >= Time::kFixedStep && steps < Time::kMaxStepsPerFrame) {
        time_.stepAccumulator -= Time::kFixedStep;
        ++steps;
        // Repeated for each step, so that components made during one step can start before the
        // next.
        runStarts();
        time_.stepTime += Time::kFixedStep;
        time_.inStep = true;
        forEachLive(Component::kIdleStep, [](Component& c) { c.onStep(); });
        for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->step(Time::kFixedStep);
        time_.inStep = false;
        ++time_.stepCount;
    }
    // The slack lets a step run slightly early, which can leave a tiny negative remainder.
    if (time_.stepAccumulator < 0) time_.stepAccumulator = 0;
    // After a 0.25 s frame from an empty accumulator, eight steps use 0.16 s; of the 0.09 s left
    // only the part below one step, about 0.01 s, is kept.
    if (steps == Time::kMaxStepsPerFrame) time_.stepAccumulator = std::fmod(time_.stepAccumulator, Time::kFixedStep);

    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->dispatch();
    mainThread_.drain();
    // Components made by the dispatch or the drained work start here, in time for this frame's
    // onFrame.
    runStarts();
    forEachLive(Component::kIdleFrame, [](Component& c) { c.onFrame(); });
    runRoutines();
    forEachLive(Component::kIdleLateFrame, [](Component& c) { c.onLateFrame(); });
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->preDraw();
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->draw();
    forEachLive(Component::kIdleEndFrame, [](Component& c) { c.onEndFrame(); });
    for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->endFrame();

    // Destruction comes before the scene change, so objects destroyed this frame are gone before
    // sceneUnloading is called.
    processDestroys();
    processSceneLoad();
    inFrame_ = false;
}

void World::advance(int frames, float unscaledDt) {
    for (int i = 0; i < frames; ++i) runFrame(unscaledDt);
}

// unscaledDt must be above zero, or the clock never reaches the end. The slack avoids an extra
// frame from rounding: one second at 1/60 runs 60 frames.
void World::advanceSeconds(double seconds, float unscaledDt) {
    double end = time_.unscaledTime + seconds - kClockSlack;
    while (time_.unscaledTime < end) runFrame(unscaledDt);
}

} // namespace vel
