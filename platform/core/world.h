// One engine world: its objects and components, scenes, templates, time, input, random
// source, settings store, log, layer subsystems and single instances. Nothing of it is
// process-wide, so one process can run several game clients side by side (each its own World,
// advanced in lockstep). While a world runs its frame it is the current world.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/application.h"
#include "platform/core/input.h"
#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/core/time.h"
#include "platform/prefs/prefs.h"

namespace vel {

struct WorldConfig {
    std::string name = "world";          // prefixes this world's log lines
    std::filesystem::path dataDir;       // settings store folder; empty keeps the store in memory
    uint64_t seed = 0x5eed;              // random source
    bool headless = true;                // no window, no audio device
};

// A layer's per-world service (physics world, room-service client, renderer, ...). The world
// calls it at its phase of the frame, in the order the subsystems were first asked for.
class Subsystem {
public:
    virtual ~Subsystem() = default;
    virtual void beginFrame() {}               // after input, before the physics steps
    virtual void step(float /*dt*/) {}         // each physics step, after the step handlers
    virtual void dispatch() {}                 // after the physics steps: network callbacks
    virtual void preDraw() {}                  // after the late handlers, before any draw (e.g. pose interpolation)
    virtual void draw() {}                     // after every preDraw
    virtual void endFrame() {}                 // after the end-of-frame handlers
    virtual void sceneUnloading(int /*buildIndex*/) {}
    virtual void sceneLoaded(int /*buildIndex*/) {}
};

using SceneBuilder = std::function<void(World&)>;
using TemplateBuilder = std::function<SceneObject&(World&)>;

class World {
public:
    explicit World(WorldConfig config = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world whose frame is running (or that a WorldScope selected).
    static World& current();
    static World* currentOrNull();

    const WorldConfig& config() const { return config_; }
    const std::string& name() const { return config_.name; }

    // --- frame
    // Runs one frame that lasted `unscaledDt` real seconds (see docs/architecture.md).
    void runFrame(float unscaledDt);
    void advance(int frames, float unscaledDt);
    // Runs frames of `unscaledDt` until `seconds` of real time have passed.
    void advanceSeconds(double seconds, float unscaledDt = 1.0f / 60.0f);
    bool inFrame() const { return inFrame_; }

    // --- objects
    SceneObject& create(std::string name, SceneObject* parent = nullptr);
    // Destruction takes effect at the end of the frame (children with their parent).
    void destroy(SceneObject& o);
    void destroy(Component& c);
    SceneObject* find(std::string_view name) const;  // first active object of that name
    SceneObject* findWithTag(std::string_view tag) const;
    std::vector<SceneObject*> findAllWithTag(std::string_view tag) const;
    // Every component of type T on an active object (or any object with includeInactive), in creation order.
    template <class T>
    std::vector<T*> findAll(bool includeInactive = false) const;
    template <class T>
    T* findFirst(bool includeInactive = false) const;
    size_t objectCount() const { return objects_.size(); }

    // --- scenes (0 is the menu, 1 and 2 the maps)
    void registerScene(int buildIndex, std::string name, SceneBuilder builder);
    bool hasScene(int buildIndex) const { return scenes_.count(buildIndex) != 0; }
    // Loads at the end of the current frame (or of the next one, when called between frames):
    // every object not kept on load is destroyed, then the scene's builder runs.
    void loadScene(int buildIndex);
    int activeScene() const { return activeScene_; }
    std::string activeSceneName() const;
    bool sceneLoadPending() const { return pendingScene_ >= 0; }

    // --- templates: named object trees that can be copied (cars, particles, UI rows)
    void registerTemplate(std::string name, TemplateBuilder builder);
    bool hasTemplate(std::string_view name) const;
    // A new copy at a world pose; nullptr (and an error line) for an unknown name. `trim`, when
    // given, sees the copy right after the builder made it, before any of its components is
    // created: what it destroys there never starts, never reaches a subsystem.
    SceneObject* instantiate(std::string_view name, Vec3 position = {}, Quat rotation = {},
                             SceneObject* parent = nullptr, const std::function<void(SceneObject&)>& trim = {});

    // --- services
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Input& input() { return input_; }
    Random& random() { return random_; }
    Prefs& prefs() { return *prefs_; }
    Log& log() { return log_; }
    Application& app() { return app_; }
    // Work other threads hand to this world's main thread; drained once per frame after the
    // room-service dispatch.
    MainThreadQueue& mainThread() { return mainThread_; }
    const std::filesystem::path& dataDir() const { return config_.dataDir; }
    // Flushes the settings store and asks the front end to stop.
    void quit();

    // A layer's subsystem, made on first use (T is constructed from World&).
    template <class T>
    T& system();
    template <class T>
    T* findSystem() const;

    // Per-world single instances: the slot reads null once its component is destroyed.
    template <class T>
    Ref<T>& instance();

    // The objects listed by a change of a watched pose (SceneObject::watchPose) since the last
    // take, each once; a watched object moved with an ancestor is found below the one listed.
    void takeWatchedChanges(std::vector<SceneObject*>& out);
    // Moves on each change of a parent or an active flag.
    uint64_t hierarchyVersion() const { return hierarchyVersion_; }

    // Starts, in this world, the components made since the last phase boundary (normally the
    // engine does this itself; tests that build objects by hand between frames may call it).
    void flushCreated();

private:
    friend class SceneObject;
    friend class Component;
    friend struct detail::WaitAwaiter;

    void registerComponent(Component& c);
    void runStarts();
    void processDestroys();
    void destroyNow(SceneObject& o);
    void retire(Component& c);  // disable, destroy and unlink one component
    void processSceneLoad();
    template <class F>
    void forEachLive(uint8_t moment, F&& f);

    // routines
    struct RoutineEntry {
        uint64_t id;
        Routine::Handle handle;
        Component* owner;
    };
    uint64_t startRoutine(Component& owner, Routine r);
    void stopRoutine(uint64_t id);
    void stopRoutinesOf(Component& owner);
    void runRoutines();
    bool routineReady(const RoutineEntry& e) const;

    WorldConfig config_;
    Time time_;
    Input input_;
    Random random_;
    Log log_;
    Application app_;
    std::unique_ptr<Prefs> prefs_;
    MainThreadQueue mainThread_;

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<Component*> order_;          // every live component, creation order
    // findAll's candidates per type (a subsequence of order_), rebuilt when order_ has changed
    // since: a scan with a dynamic_cast of every component per query made a per-step query of
    // a few cars cost more than the cars' physics.
    struct TypeList {
        uint64_t version = 0;
        std::vector<Component*> items;
    };
    mutable std::unordered_map<std::type_index, TypeList> typeLists_;
    uint64_t orderVersion_ = 1;  // moves on each change of order_
    // Per moment (step, frame, late, end of frame): the components of order_ that were not idle
    // for it when the list was made, so that a pass skips a map's many idle ones without a visit.
    struct MomentList {
        std::vector<Component*> list;
        uint64_t builtAt = 0;  // orderVersion_ when made; 0: make again
    };
    std::array<MomentList, 4> moments_;
    uint64_t hierarchyVersion_ = 1;  // moves on each change of a parent or an active flag
    std::vector<SceneObject*> watchedChanges_;
    std::pair<uint64_t, uint64_t> createStalledAt_{0, 0};  // versions at which flushCreated made no progress
    uint64_t stateVersion_ = 1;  // moves when a component is created or its enabled flag changes
    std::array<uint64_t, 3> startsIdleAt_{};  // versions at which the start pass started nothing
    template <class T>
    const std::vector<Component*>& ofType() const;
    std::vector<Component*> pendingCreate_;  // made, onCreate not yet delivered
    std::vector<Component*> unstarted_;      // made, onStart not yet delivered; creation order
    std::vector<SceneObject*> pendingDestroy_;
    bool orderDirty_ = false;
    uint64_t nextObjectId_ = 1;
    uint64_t nextComponentOrder_ = 1;
    int building_ = 0;  // >0 while a scene or template builder runs
    bool inFrame_ = false;

    struct SceneEntry {
        std::string name;
        SceneBuilder builder;
    };
    std::map<int, SceneEntry> scenes_;
    int activeScene_ = -1;
    int pendingScene_ = -1;
    std::unordered_map<std::string, TemplateBuilder> templates_;

    std::vector<RoutineEntry> routines_;
    uint64_t nextRoutineId_ = 1;

    std::vector<std::unique_ptr<Subsystem>> systems_;
    std::unordered_map<std::type_index, Subsystem*> systemByType_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> instances_;
};

// Makes a world current for code run outside its frame (set-up, tests).
class WorldScope {
public:
    explicit WorldScope(World& w);
    ~WorldScope();
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

private:
    World* previous_;
};

// ---------------------------------------------------------------- templates

template <class T>
const std::vector<Component*>& World::ofType() const {
    TypeList& list = typeLists_[typeid(T)];
    if (list.version != orderVersion_) {
        list.items.clear();
        for (Component* c : order_)
            if (dynamic_cast<T*>(c)) list.items.push_back(c);
        list.version = orderVersion_;
    }
    return list.items;
}

template <class T>
std::vector<T*> World::findAll(bool includeInactive) const {
    std::vector<T*> out;
    for (Component* c : ofType<T>()) {
        if (c->destroyed_) continue;
        if (!includeInactive && !c->object().activeInHierarchy()) continue;
        out.push_back(dynamic_cast<T*>(c));
    }
    return out;
}

template <class T>
T* World::findFirst(bool includeInactive) const {
    for (Component* c : order_) {
        if (c->destroyed_) continue;
        if (!includeInactive && !c->object().activeInHierarchy()) continue;
        if (auto* t = dynamic_cast<T*>(c)) return t;
    }
    return nullptr;
}

template <class T>
T& World::system() {
    static_assert(std::is_base_of_v<Subsystem, T>);
    auto it = systemByType_.find(typeid(T));
    if (it != systemByType_.end()) return static_cast<T&>(*it->second);
    auto s = std::make_unique<T>(*this);
    T& ref = *s;
    systems_.push_back(std::move(s));
    systemByType_[typeid(T)] = &ref;
    return ref;
}

template <class T>
T* World::findSystem() const {
    auto it = systemByType_.find(typeid(T));
    return it == systemByType_.end() ? nullptr : static_cast<T*>(it->second);
}

template <class T>
Ref<T>& World::instance() {
    auto& slot = instances_[typeid(T)];
    if (!slot) slot = std::make_shared<Ref<T>>();
    return *static_cast<Ref<T>*>(slot.get());
}

} // namespace vel
