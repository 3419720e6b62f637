#include <gtest/gtest.h>

#include "platform/core/world.h"

using namespace vel;

namespace {

// Records every moment it receives, into a shared journal.
struct Probe : Component {
    std::vector<std::string>* journal = nullptr;
    std::string id;
    void note(const char* what) {
        if (journal) journal->push_back(id + ":" + what);
    }
    void onCreate() override { note("create"); }
    void onStart() override { note("start"); }
    void onStep() override { note("step"); }
    void onFrame() override { note("frame"); }
    void onLateFrame() override { note("late"); }
    void onEndFrame() override { note("end"); }
    void onEnable() override { note("enable"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
};

Probe& addProbe(World& w, std::vector<std::string>& j, const std::string& id) {
    auto& p = w.create(id).add<Probe>();
    p.journal = &j;
    p.id = id;
    return p;
}

} // namespace

TEST(World, FixedMomentsRunInCreationOrderAcrossComponents) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    addProbe(w, j, "a");
    addProbe(w, j, "b");
    w.runFrame(0.02f);  // exactly one physics step
    std::vector<std::string> expected = {"a:create", "a:enable", "b:create", "b:enable", "a:start", "b:start",
                                         "a:step",   "b:step",   "a:frame",  "b:frame",  "a:late",  "b:late",
                                         "a:end",    "b:end"};
    EXPECT_EQ(j, expected);
}

TEST(World, DisabledComponentGetsNoFrameOrStepCalls) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    auto& a = addProbe(w, j, "a");
    w.runFrame(0.02f);
    j.clear();
    a.setEnabled(false);
    w.runFrame(0.02f);
    EXPECT_EQ(j, (std::vector<std::string>{"a:disable"}));
    j.clear();
    a.setEnabled(true);
    w.runFrame(0.02f);
    EXPECT_EQ(j, (std::vector<std::string>{"a:enable", "a:step", "a:frame", "a:late", "a:end"}));
}

TEST(World, ComponentOnInactiveObjectIsCreatedWhenActivated) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    auto& o = w.create("panel");
    o.setActive(false);
    auto& p = o.add<Probe>();
    p.journal = &j;
    p.id = "p";
    w.runFrame(0.01f);
    EXPECT_TRUE(j.empty());
    o.setActive(true);
    EXPECT_EQ(j, (std::vector<std::string>{"p:create", "p:enable"}));
}

TEST(World, DestroyTakesEffectAtEndOfFrameWithChildren) {
    World w;
    auto& parent = w.create("parent");
    auto& child = w.create("child", &parent);
    Ref<SceneObject> refChild = &child;
    w.destroy(parent);
    EXPECT_TRUE(refChild);  // still there until the frame ends
    w.runFrame(0.01f);
    EXPECT_FALSE(refChild);
    EXPECT_EQ(w.objectCount(), 0u);
}

// A component destroyed on its own goes at the end of that frame, also in a frame after many
// without any destroy, and its object and the other components stay.
TEST(World, ComponentDestroyedAloneGoesAtEndOfFrameAndObjectStays) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    auto& a = addProbe(w, j, "a");
    auto& b = a.object().add<Probe>();
    b.journal = &j;
    b.id = "b";
    for (int i = 0; i < 3; ++i) w.runFrame(0.02f);
    Ref<Probe> refA = &a;
    j.clear();
    w.destroy(a);
    EXPECT_TRUE(refA);  // still there until the frame ends
    w.runFrame(0.02f);
    EXPECT_FALSE(refA);
    EXPECT_EQ(j, (std::vector<std::string>{"b:step", "b:frame", "b:late", "b:end", "a:disable", "a:destroy"}));
    EXPECT_EQ(w.objectCount(), 1u);
    EXPECT_EQ(b.object().components().size(), 1u);
}

TEST(World, SceneLoadDestroysAllButSurvivingObjects) {
    World w;
    int builds = 0;
    w.registerScene(0, "menu", [&](World& world) {
        ++builds;
        world.create("menu-thing");
    });
    w.registerScene(1, "map", [](World& world) { world.create("map-thing"); });
    w.loadScene(0);
    w.runFrame(0.01f);
    ASSERT_EQ(w.activeScene(), 0);
    auto& keeper = w.create("manager");
    keeper.setKeepOnLoad();
    w.loadScene(1);
    EXPECT_EQ(w.activeScene(), 0);  // only at the frame boundary
    w.runFrame(0.01f);
    EXPECT_EQ(w.activeScene(), 1);
    EXPECT_EQ(w.find("menu-thing"), nullptr);
    EXPECT_NE(w.find("map-thing"), nullptr);
    EXPECT_NE(w.find("manager"), nullptr);
    EXPECT_EQ(builds, 1);
}

TEST(World, PhysicsStepsComeFromAnAccumulator) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    addProbe(w, j, "a");
    auto steps = [&] { return std::count(j.begin(), j.end(), "a:step"); };
    w.runFrame(0.05f);
    EXPECT_EQ(steps(), 2);  // 0.01 carried
    EXPECT_NEAR(w.time().stepAccumulator, 0.01, 1e-6);
    w.runFrame(0.01f);
    EXPECT_EQ(steps(), 3);
    j.clear();
    w.runFrame(10.0f);  // a stall: capped
    EXPECT_EQ(steps(), Time::kMaxStepsPerFrame);
    w.time().timeScale = 0;
    j.clear();
    w.runFrame(0.1f);
    EXPECT_EQ(steps(), 0);
}

namespace {
struct Waiter : Component {
    bool done = false;
    Routine waitOne() {
        co_await wait(1.0);
        done = true;
    }
    void onStart() override { startRoutine(waitOne()); }
};
} // namespace

TEST(World, RoutineWaitsGameTime) {
    World w;
    auto& c = w.create("w").add<Waiter>();
    w.advance(5, 0.1f);  // starts in frame 1 at t=0.1
    EXPECT_FALSE(c.done);
    w.advance(5, 0.1f);  // t = 1.0: 0.9 s after the start
    EXPECT_FALSE(c.done);
    w.advance(1, 0.1f);  // t = 1.1: 1 s after
    EXPECT_TRUE(c.done);
}

TEST(World, RoutineHeldAtTimeScaleZeroAndEndsWithOwner) {
    World w;
    w.time().timeScale = 0;
    auto& o = w.create("w");
    auto& c = o.add<Waiter>();
    w.advance(300, 0.1f);
    EXPECT_FALSE(c.done);
    w.destroy(o);
    w.runFrame(0.1f);  // the routine's frame is freed with its owner (ASan would tell otherwise)
    w.time().timeScale = 1;
    w.advance(20, 0.1f);
}

TEST(World, TemplatesMakeNewTreesThatGetCreated) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    w.registerTemplate("box", [&](World& world) -> SceneObject& {
        auto& root = world.create("box");
        auto& p = world.create("inner", &root).add<Probe>();
        p.journal = &j;
        p.id = "inner";
        EXPECT_TRUE(j.empty());  // fields are set before onCreate
        return root;
    });
    auto* a = w.instantiate("box", {1, 2, 3}, Quat::euler(0, 90, 0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->position(), Vec3(1, 2, 3));
    EXPECT_EQ(j, (std::vector<std::string>{"inner:create", "inner:enable"}));
    EXPECT_NEAR(a->findChild("inner")->forward().x, 1.0f, 1e-5f);
    EXPECT_EQ(w.instantiate("nothing"), nullptr);
}

TEST(World, TwoWorldsKeepSeparateState) {
    struct Manager : Component {};
    World a({.name = "a"});
    World b({.name = "b"});
    auto& ma = a.create("m").add<Manager>();
    a.instance<Manager>() = &ma;
    a.prefs().setInt("K", 1);
    EXPECT_FALSE(b.instance<Manager>());
    EXPECT_EQ(b.prefs().getInt("K", 0), 0);
    EXPECT_EQ(b.find("m"), nullptr);
    {
        WorldScope s(a);
        EXPECT_EQ(&World::current(), &a);
    }
    a.destroy(*ma.object().root());
    a.runFrame(0.01f);
    EXPECT_FALSE(a.instance<Manager>());
}

namespace {
struct StepClock : Component {
    std::vector<double> seen;
    void onStep() override { seen.push_back(world().time().timeSinceSceneLoad()); }
};
struct Hit : Component {
    int hits = 0;
    void onOverlapBegin(Collider&) override { ++hits; }
};
} // namespace

TEST(World, StepsOfOneFrameSeeTheirOwnTime) {
    World w;
    w.registerScene(0, "s", [](World&) {});
    w.loadScene(0);
    w.runFrame(0.01f);
    auto& c = w.create("c").add<StepClock>();
    w.runFrame(0.06f);  // three steps in one frame
    ASSERT_EQ(c.seen.size(), 3u);
    EXPECT_NEAR(c.seen[1] - c.seen[0], Time::kFixedStep, 1e-9);
    EXPECT_NEAR(c.seen[2] - c.seen[1], Time::kFixedStep, 1e-9);
}

TEST(World, ContactsReachDisabledButNotInactiveComponents) {
    World w;
    auto& o = w.create("car");
    auto& h = o.add<Hit>();
    w.runFrame(0.02f);
    h.setEnabled(false);
    alignas(std::max_align_t) char storage[64] = {};
    Collider& other = *reinterpret_cast<Collider*>(storage);  // the handler never touches it
    h.raiseOverlapBegin(other);
    EXPECT_EQ(h.hits, 1);
    o.setActive(false);
    h.raiseOverlapBegin(other);
    EXPECT_EQ(h.hits, 1);
}

// A pose watch lists the object that changed once per take: a watched object moved itself or
// with an ancestor, or given a new layer; nothing for unwatched objects; a listed object
// destroyed before the take is not handed out.
TEST(World, WatchedPoseChangesAreListedOnceAndForgetDestroyedObjects) {
    World w;
    auto& root = w.create("root");
    auto& mid = w.create("mid", &root);
    auto& leaf = w.create("leaf", &mid);
    auto& loose = w.create("loose");
    leaf.watchPose(true);
    std::vector<SceneObject*> got;
    loose.setPosition({1, 0, 0});
    w.takeWatchedChanges(got);
    EXPECT_TRUE(got.empty());
    root.setPosition({1, 0, 0});
    root.setRotation(Quat::euler({0, 90, 0}));
    leaf.setLayer(3);
    w.takeWatchedChanges(got);
    EXPECT_EQ(got, (std::vector<SceneObject*>{&root, &leaf}));
    mid.setParent(&loose);  // the watch moves with the subtree
    root.setPosition({2, 0, 0});
    loose.setPosition({2, 0, 0});
    w.takeWatchedChanges(got);
    EXPECT_EQ(got, (std::vector<SceneObject*>{&mid, &loose}));
    leaf.watchPose(false);
    loose.setPosition({3, 0, 0});
    w.takeWatchedChanges(got);
    EXPECT_TRUE(got.empty());
    leaf.watchPose(true);
    leaf.setLocalPosition({0, 1, 0});
    w.destroy(mid);
    w.runFrame(0.01f);
    w.takeWatchedChanges(got);
    EXPECT_TRUE(got.empty());
}

namespace {
// Adds a probe to a new object during its first frame call.
struct Spawner : Component {
    std::vector<std::string>* journal = nullptr;
    bool spawned = false;
    void onFrame() override {
        if (spawned) return;
        spawned = true;
        auto& p = world().create("c").add<Probe>();
        p.journal = journal;
        p.id = "c";
    }
};
// Only a frame handler: idle for the other moments after their first pass.
struct FrameOnly : Component {
    std::vector<std::string>* journal = nullptr;
    void onFrame() override { journal->push_back("f:frame"); }
};
} // namespace

// The passes keep lists of the components with a handler for their moment: components added
// later, between frames or during a pass, must still get their moments (from the next pass on),
// also after others went idle.
TEST(World, ComponentsAddedLaterGetTheirMomentsFromTheNextPass) {
    std::vector<std::string> j;  // outlives the world, whose shutdown still reports
    World w;
    addProbe(w, j, "a");
    w.create("f").add<FrameOnly>().journal = &j;
    for (int i = 0; i < 3; ++i) w.runFrame(0.02f);
    j.clear();
    addProbe(w, j, "b");
    w.create("s").add<Spawner>().journal = &j;
    w.runFrame(0.02f);
    EXPECT_EQ(j, (std::vector<std::string>{"b:create", "b:enable", "b:start", "a:step", "b:step", "a:frame", "f:frame",
                                           "b:frame", "a:late", "b:late", "a:end", "b:end"}));
    j.clear();
    w.runFrame(0.02f);
    EXPECT_EQ(j, (std::vector<std::string>{"c:create", "c:enable", "c:start", "a:step", "b:step", "c:step", "a:frame", "f:frame", "b:frame",
                                           "c:frame", "a:late", "b:late", "c:late", "a:end", "b:end", "c:end"}));
}
