/*
 * Steps small scenes in a World and checks which contact and trigger callbacks reach each object,
 * how often, and with what data. A Recorder component counts the callbacks of its object and can
 * run a hook inside one; makeBall and makeTrigger build objects that carry a Recorder. The tests
 * build their scene, call flushCreated, advance it by fixed steps through runSteps and then read
 * the recorders through pointers kept from the set-up.
 */
#include <gtest/gtest.h>

#include <functional>

#include "physics/physics_scenes.h"
#include "platform/physics/collision.h"
#include "platform/physics/sphere_collider.h"

using namespace vel;
using namespace vel::test;

namespace {

// Counts the contact and trigger moments its object receives.
struct Recorder : Component {
    // Running totals that nothing resets, so a test with several phases compares against the sum
    // so far.
    int begins = 0, stays = 0, ends = 0, enters = 0, insides = 0, exits = 0;
    // -1 stands for "has not happened", since step numbers start at 0.
    int beginStep = -1, lastStayStep = -1;
    Collision lastBegin;
    Collider* lastEntered = nullptr;
    std::function<void(const Collision&)> onBegin;
    std::function<void(Collider&)> onEnter;

    // Read inside a callback this is the number of the step being run, counted from 0: the last of
    // 50 steps reads 49.
    int step() const { return static_cast<int>(world().time().stepCount); }
    void onContactBegin(const Collision& c) override {
        ++begins;
        beginStep = step();
        // Kept by value because the argument is only a reference for the length of the callback,
        // while the tests read the data after the steps are over.
        lastBegin = c;
        // The hook runs last, so this method touches no member after a hook that destroys the
        // recorder's own object.
        if (onBegin) onBegin(c);
    }
    void onContactStay(const Collision&) override {
        ++stays;
        lastStayStep = step();
    }
    void onContactEnd(const Collision&) override { ++ends; }
    void onOverlapBegin(Collider& c) override {
        ++enters;
        lastEntered = &c;
        if (onEnter) onEnter(c);
    }
    void onOverlapStay(Collider&) override { ++insides; }
    void onOverlapEnd(Collider&) override { ++exits; }
};

// Non-owning pointers to an object and components that the World created; obj, body and rec must
// not be used once the object is destroyed.
struct Ball {
    SceneObject* obj;
    RigidBody* body;
    Recorder* rec;
};

Ball makeBall(World& w, Vec3 p, float radius = 0.5f, float mass = 10) {
    SceneObject& o = w.create("Ball");
    o.setPosition(p);
    auto& b = o.add<RigidBody>();
    b.setMass(mass);
    o.add<SphereCollider>().setRadius(radius);
    return {&o, &b, &o.add<Recorder>()};
}

// The trigger has no RigidBody, so a test moves it through its SceneObject, and the Recorder sits
// on the same object to hear the zone's side of each overlap.
SceneObject& makeTrigger(World& w, Vec3 p, Vec3 size) {
    SceneObject& t = w.create("Trigger");
    t.setPosition(p);
    auto& box = t.add<BoxCollider>();
    box.setSize(size);
    box.setTrigger(true);
    t.add<Recorder>();
    return t;
}

} // namespace

TEST(Triggers, ABodyPassingThroughEntersAndExitsExactlyOnce) {
    World w;
    // The zone spans z = 9.5 to 10.5, so a ball of radius 0.5 overlaps it while its centre goes
    // from z = 9 to 11. At 10 m/s it ends near z = 20, well clear, which makes both the enter and
    // the exit due within the run.
    SceneObject& zone = makeTrigger(w, {0, 0, 10}, {4, 4, 1});
    Ball ball = makeBall(w, {0, 0, 0});
    ball.body->setUseGravity(false);
    w.flushCreated();
    ball.body->setVelocity({0, 0, 10});
    runSteps(w, stepsFor(2));
    Recorder& z = *zone.get<Recorder>();
    EXPECT_EQ(z.enters, 1);
    EXPECT_EQ(z.exits, 1);
    EXPECT_GT(z.insides, 0);
    // Both sides hear of the overlap, and each is handed the collider of the other side.
    EXPECT_EQ(ball.rec->enters, 1);
    EXPECT_EQ(ball.rec->exits, 1);
    EXPECT_EQ(z.lastEntered, ball.obj->get<SphereCollider>());
    EXPECT_EQ(ball.rec->lastEntered, zone.get<BoxCollider>());
    EXPECT_EQ(z.begins + ball.rec->begins, 0) << "a trigger raises no contacts";
    EXPECT_GT(ball.obj->position().z, 15.0f) << "and does not stop the body";
}

TEST(Triggers, ACarWithSeveralPartsEntersOnceAndAKinematicBodyIsSeen) {
    World w;
    makeGroundBox(w);
    SceneObject& zone = makeTrigger(w, {0, 1, 10}, {6, 2, 1});
    TestCar car = makeTestCar(w, {0, kRideHeight, 0});
    // The roof is a child object without a RigidBody of its own, so it adds a second collider to
    // the car's body. Counting per collider instead of per body would give the zone an extra enter
    // and exit.
    SceneObject& roof = w.create("Roof", car.root);
    roof.setLocalPosition({0, 0.5f, 0});
    roof.add<BoxCollider>().setSize({1.4f, 0.4f, 2});
    SceneObject& lift = w.create("Lift");
    lift.setPosition({0, 1, -10});
    auto& kb = lift.add<RigidBody>();
    kb.setKinematic(true);
    lift.add<BoxCollider>();
    w.flushCreated();
    car.body->setVelocity({0, 0, 12});
    // The kinematic box is driven by a target position before each step, 0.4 m further each time:
    // from z = -10 it reaches the zone's centre at i = 50, since -10 + 0.4 * 50 = 10.
    runSteps(w, stepsFor(2.5f), [&](int i) { kb.movePosition({0, 1, -10 + 0.4f * i}); });
    Recorder& z = *zone.get<Recorder>();
    EXPECT_EQ(z.enters, 2);  // the car once (two parts), the kinematic box once
    EXPECT_EQ(z.exits, 2);
}

// The step refreshes only the bodies' bounds: a trigger the game moves, and one riding on a body,
// must be found where they are now.
TEST(Triggers, ATriggerMovedByTheGameOrRidingOnABodyIsFoundWhereItIsNow) {
    World w;
    Ball resting = makeBall(w, {0, 0, 0});
    resting.body->setUseGravity(false);
    SceneObject& zone = makeTrigger(w, {0, 0, 20}, {2, 2, 2});
    Ball carrier = makeBall(w, {1.5f, 0, -20});  // passes beside the ball, its trigger over it
    carrier.body->setUseGravity(false);
    SceneObject& rider = w.create("Rider", carrier.obj);
    auto& riderBox = rider.add<BoxCollider>();
    // Centred on the carrier at x = 1.5, the 4 m wide trigger covers x = -0.5 to 3.5 and so the
    // whole resting ball. The carrier's own ball covers x = 1 to 2 and misses it, so only the
    // trigger can raise an event.
    riderBox.setSize({4, 2, 2});
    riderBox.setTrigger(true);
    w.flushCreated();
    runSteps(w, stepsFor(3));  // the resting ball falls asleep
    Recorder& z = *zone.get<Recorder>();
    EXPECT_EQ(z.enters, 0);
    // Only the trigger's object is moved here; the ball is asleep and does nothing that would
    // bring the pair up again.
    zone.setPosition({0, 0, 0});
    runSteps(w, 2);
    EXPECT_EQ(z.enters, 1) << "moved over the ball";
    zone.setPosition({0, 0, 20});
    runSteps(w, 2);
    EXPECT_EQ(z.exits, 1) << "moved away from it";
    carrier.body->setVelocity({0, 0, 10});
    runSteps(w, stepsFor(4));
    // The total of 2 is one enter from the zone moved over the ball earlier and one from the
    // riding trigger.
    EXPECT_EQ(resting.rec->enters, 2) << "the riding trigger passed over the ball";
    EXPECT_EQ(resting.rec->exits, 2);
}

TEST(Contacts, TouchingBodiesBeginOnceAndStayEveryStepUntilTheyPart) {
    World w;
    makeGroundBox(w);
    Ball lower = makeBall(w, {0, 0.5f, 0});
    Ball upper = makeBall(w, {0, 1.5f, 0}, 0.5f, 1);
    // With x, z and rotation frozen the stack cannot topple, so the contact between the balls
    // lasts until the teleport.
    lower.body->setConstraints(kFreezePositionX | kFreezePositionZ | kFreezeRotation);
    upper.body->setConstraints(kFreezePositionX | kFreezePositionZ | kFreezeRotation);
    w.flushCreated();
    const int steps = 50;
    runSteps(w, steps);
    // Each ball touches the ground and the other ball: one begin per pair.
    EXPECT_EQ(upper.rec->begins, 1);
    EXPECT_EQ(lower.rec->begins, 2);
    // The step that begins a contact raises no stay, and each later step raises one. A contact
    // begun at step 0 of 50 gives 50 - 1 - 0 = 49 stays.
    EXPECT_EQ(upper.rec->stays, steps - 1 - upper.rec->beginStep);
    EXPECT_EQ(upper.rec->lastStayStep, steps - 1);
    EXPECT_EQ(upper.rec->ends, 0);
    EXPECT_EQ(upper.rec->lastBegin.body, lower.body);
    EXPECT_EQ(upper.rec->lastBegin.object, lower.obj);

    // A teleport breaks the contact without any separating motion; the end must still come in the
    // next step, and only once.
    upper.body->teleport({0, 5, 0}, {});
    runSteps(w, 1);
    EXPECT_EQ(upper.rec->ends, 1);
    runSteps(w, 5);
    EXPECT_EQ(upper.rec->ends, 1);
}

TEST(Contacts, AHitReportsTheApproachSpeedNormalPointsAndImpulse) {
    World w;
    SceneObject& ground = makeGroundBox(w);
    ground.add<Recorder>();
    // The ball's underside starts 0.05 m above the ground. With gravity off, the speed at impact
    // is still the 8 m/s set below.
    Ball ball = makeBall(w, {0, 0.5f + 0.05f, 0});
    ball.body->setUseGravity(false);
    w.flushCreated();
    ball.body->setVelocity({0, -8, 0});
    runSteps(w, 3);
    ASSERT_EQ(ball.rec->begins, 1);
    const Collision& c = ball.rec->lastBegin;
    EXPECT_NEAR(c.relativeVelocity.y, -8, 0.1f) << "the speed before the impact, not after";
    ASSERT_GT(c.pointCount, 0u);
    EXPECT_NEAR(c.contacts()[0].normal.y, 1, 1e-3f) << "points from the ground toward the ball";
    EXPECT_NEAR(c.contacts()[0].point.y, 0, 0.05f);
    // Stopping 10 kg at 8 m/s takes 80 N·s; the bound of 64 leaves 20% for the solver.
    EXPECT_GT(c.impulse.y, 10 * 8 * 0.8f) << "stops a 10 kg ball from 8 m/s";
    EXPECT_EQ(c.body, nullptr);
    EXPECT_EQ(c.object, &ground);
    // The ground has no RigidBody yet gets its own report of the same hit, seen from its side: the
    // normal and the impulse change sign, and body names the ball.
    const Collision& g = ground.get<Recorder>()->lastBegin;
    EXPECT_EQ(g.body, ball.body);
    EXPECT_NEAR(g.contacts()[0].normal.y, -1, 1e-3f);
    EXPECT_NEAR(g.impulse.y, -c.impulse.y, 1e-3f);
}

TEST(Contacts, CallbacksMayDestroyDisableAndAddWithoutHarm) {
    World w;
    makeGroundBox(w);
    Ball a = makeBall(w, {0, 0.6f, 0});
    Ball b = makeBall(w, {3, 0.6f, 0});
    Ball c = makeBall(w, {6, 0.6f, 0});
    // Destroys the object whose contact is being reported, so a.obj and a.rec are not read after
    // the run.
    a.rec->onBegin = [&](const Collision&) { w.destroy(*a.obj); };
    b.rec->onBegin = [&](const Collision& col) {
        b.obj->get<SphereCollider>()->setEnabled(false);
        // Adds a component to the very object whose callbacks are being delivered; b.rec must stay
        // valid through it, as it is read below.
        col.ownCollider->object().add<Recorder>();
    };
    c.rec->onBegin = [&](const Collision&) { c.body->setEnabled(false); };
    w.flushCreated();
    runSteps(w, 20);
    // All three objects share the name, so finding b, the second one created, shows that a no
    // longer exists.
    EXPECT_EQ(w.find("Ball"), b.obj);  // a is gone, the others remain
    EXPECT_EQ(b.rec->begins, 1);
    EXPECT_EQ(c.rec->begins, 1);
    EXPECT_EQ(w.system<PhysicsWorld>().bodyCount(), 1);  // b's; a is destroyed, c's is disabled
}

TEST(Contacts, LayersThatDoNotCollidePassThroughSilently) {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    SceneObject& ground = makeGroundBox(w);
    ground.setLayer(8);
    Ball ball = makeBall(w, {0, 2, 0});
    ball.obj->setLayer(9);
    pw.setLayerCollision(8, 9, false);
    // Set as (8, 9) and asked as (9, 8): the rule holds in either order, and layer 9 still
    // collides with itself.
    EXPECT_FALSE(pw.layersCollide(9, 8));
    EXPECT_TRUE(pw.layersCollide(9, 9));
    w.flushCreated();
    runSteps(w, stepsFor(1));
    // A ball stopped by the ground would rest with its centre at y = 0.5, so a height below -1
    // means it fell through.
    EXPECT_LT(ball.obj->position().y, -1.0f);
    EXPECT_EQ(ball.rec->begins, 0);
}

TEST(Contacts, ABodyThatFollowsAPoseMeetsOnlyDynamicBodiesThatDoNot) {
    // A ball that follows a pose rolls at 5 m/s along x into what stands in its way.
    enum class Other { staticBox, dynamicBall, kinematicBall, followingBall };
    struct Case {
        Other other;
        bool meets;
    } cases[] = {{Other::staticBox, false}, {Other::dynamicBall, true}, {Other::kinematicBall, false},
                 {Other::followingBall, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.other));
        World w;
        Ball mover = makeBall(w, {0, 2, 0});
        mover.body->setUseGravity(false);
        mover.body->setFollowsPose(true);
        mover.body->setVelocity({5, 0, 0});
        SceneObject* other = nullptr;
        if (c.other == Other::staticBox) {
            other = &w.create("Wall");
            other->setPosition({2, 2, 0});
            other->add<BoxCollider>().setSize({0.5f, 3, 3});
        } else {
            Ball b = makeBall(w, {2, 2, 0});
            b.body->setUseGravity(false);
            b.body->setKinematic(c.other == Other::kinematicBall);
            b.body->setFollowsPose(c.other == Other::followingBall);
            other = b.obj;
        }
        w.flushCreated();
        runSteps(w, stepsFor(1));
        EXPECT_EQ(mover.rec->begins > 0, c.meets);
        if (c.meets) {
            // Pushed as by a body of its mass: the two equal balls share the motion.
            EXPECT_GT(other->position().x, 3.0f);
            EXPECT_LT(mover.obj->position().x, 4.0f);
        } else {
            EXPECT_NEAR(mover.obj->position().x, 5.0f, 0.01f) << "passed through";
        }
    }
}

TEST(Contacts, TheWheelsOfABodyThatFollowsAPoseFeelTheGroundButPushNothing) {
    World w;
    makeGroundBox(w);
    // The mounts sit 0.2 m below the car's origin, here at 0.65 - 0.2 = 0.45 m. A wheel of radius
    // 0.4 m then leaves 0.05 m of the 0.2 m travel extended, so the spring is more than half
    // compressed.
    TestCar car = makeTestCar(w, {0, kRideHeight - 0.05f, 0});
    car.body->setUseGravity(false);
    car.body->setFollowsPose(true);
    car.setMotor(500);
    w.flushCreated();
    runSteps(w, 10);
    // Exact equality is meant: even a tiny push from a spring or tyre would fail it.
    EXPECT_EQ(car.body->velocity(), Vec3{}) << "springs and tyres left the body alone";
    EXPECT_NEAR(car.root->position().y, kRideHeight - 0.05f, 1e-4f);
    for (WheelCollider* wc : car.wheels) {
        EXPECT_TRUE(wc->isGrounded());
        EXPECT_GT(wc->compression(), 0.5f);
        EXPECT_GT(wc->rpm(), 0.0f) << "a wheel still spins up under its motor";
    }
}
