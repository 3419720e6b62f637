/*
 * Checks how a rigid body answers to gravity, forces, constraints, direct moves, bad input, sleep
 * and child colliders. The FreeBody tests share a fixture with one box body and no ground, so
 * nothing but the tested input changes its motion. The Bodies tests build their own worlds with a
 * ground box. In both, a change is made on the body or object, runSteps advances the world, and
 * the result is compared with the value worked out by hand.
 */
#include <gtest/gtest.h>

#include "physics/physics_scenes.h"
#include "platform/physics/sphere_collider.h"

using namespace vel;
using namespace vel::test;

namespace {

struct FreeBody : ::testing::Test {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    SceneObject& obj = w.create("Body");
    RigidBody& body = obj.add<RigidBody>();

    void SetUp() override {
        obj.add<BoxCollider>();
        // The mass of 2 is what separates the force modes that divide by mass from those that
        // don't.
        body.setMass(2);
        w.flushCreated();
    }
};

struct ForceCase {
    ForceMode mode;
    float expectedSpeed;  // after one step, for (10, 0, 0) on a 2 kg body
};

} // namespace

TEST_F(FreeBody, FallsUnderGravityThatCanBeChangedOrSwitchedOff) {
    runSteps(w, stepsFor(1));
    EXPECT_NEAR(body.velocity().y, -9.81f, 0.01f);
    // Exact free fall gives 4.905 after one second; the tolerance covers the error of moving in
    // discrete steps.
    EXPECT_NEAR(obj.position().y, -0.5f * 9.81f, 0.15f);
    pw.setGravity({0, -1, 0});
    // The body is already falling, so the weaker gravity is judged by the change in speed: one
    // second at 1 m/s² adds -1.
    Vec3 v = body.velocity();
    runSteps(w, stepsFor(1));
    EXPECT_NEAR(body.velocity().y - v.y, -1, 0.01f);
    body.setUseGravity(false);
    v = body.velocity();
    runSteps(w, 10);
    EXPECT_NEAR(body.velocity().y, v.y, 1e-4f);
}

TEST_F(FreeBody, ForceModesChangeVelocityByTheirUnit) {
    body.setUseGravity(false);
    // For 10 on 2 kg, Impulse gives 10 / 2 = 5 and VelocityChange gives 10 whatever the mass.
    // Force and Acceleration act over time, so their 5 and 10 are further multiplied by the step
    // length.
    const ForceCase cases[] = {
        {ForceMode::Force, 10.0f / 2 * Time::kFixedStep},
        {ForceMode::Acceleration, 10.0f * Time::kFixedStep},
        {ForceMode::Impulse, 10.0f / 2},
        {ForceMode::VelocityChange, 10.0f},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        body.setVelocity({});
        runSteps(w, 1);
        body.addForce({10, 0, 0}, c.mode);
        runSteps(w, 1);
        EXPECT_NEAR(body.velocity().x, c.expectedSpeed, 1e-4f);
        // A step without a new force: the speed would grow again if the earlier one were kept.
        runSteps(w, 1);
        EXPECT_NEAR(body.velocity().x, c.expectedSpeed, 1e-4f) << "forces last one step only";
    }
    body.setVelocity({});
    body.setAngularVelocity({});
    // The push acts 1 to the right of the centre, so the turning effect is (1, 0, 0) x (0, 0, 10)
    // = (0, -10, 0), a negative spin about y.
    body.addForceAtPosition({0, 0, 10}, obj.position() + Vec3{1, 0, 0}, ForceMode::Impulse);
    runSteps(w, 1);
    EXPECT_GT(body.velocity().z, 0);
    EXPECT_LT(body.angularVelocity().y, 0) << "a push on the right side's back turns the body left";
}

TEST_F(FreeBody, ConstraintsFreezeTheChosenAxes) {
    body.setConstraints(kFreezePositionY | kFreezeRotation);
    // Only the 1 along x survives. The 5 along y, gravity and the torque below all act on frozen
    // axes.
    body.setVelocity({1, 5, 0});
    body.addTorque({0, 50, 0}, ForceMode::Impulse);
    runSteps(w, 10);
    EXPECT_NEAR(obj.position().y, 0, 1e-5f);
    EXPECT_NEAR(obj.position().x, 10 * Time::kFixedStep, 1e-4f);
    EXPECT_EQ(obj.rotation(), Quat{});
    body.setConstraints(kFreezeAll);
    Vec3 held = obj.position();
    body.addForce({100, 100, 100}, ForceMode::VelocityChange);
    runSteps(w, 10);
    EXPECT_EQ(obj.position(), held);
    body.setConstraints(kConstraintsNone);
    runSteps(w, 10);
    EXPECT_LT(obj.position().y, held.y) << "free again, it falls";
}

TEST_F(FreeBody, DirectSetsKeepVelocityAndDrawingBlendsBetweenSteps) {
    body.setUseGravity(false);
    body.setVelocity({10, 0, 0});
    runSteps(w, 1);
    body.setPosition({100, 0, 0});
    // Asked before any step has run, so the move must reach the query structures directly.
    EXPECT_EQ(pw.raycast({100, 5, 0}, {0, -1, 0})->object, &obj) << "queries see the new place at once";
    runSteps(w, 1);
    EXPECT_NEAR(obj.position().x, 100 + 10 * Time::kFixedStep, 1e-3f);
    EXPECT_NEAR(body.velocity().x, 10, 1e-4f);

    // Half a step into the next one: drawn halfway between the last two step poses.
    w.runFrame(Time::kFixedStep * 1.5f);
    // The frame ran one step and left half a step over. Taking one step of travel at 10 m/s off
    // the current position gives the previous step pose, and the drawn place lies midway.
    float before = obj.position().x - 10 * Time::kFixedStep;
    EXPECT_TRUE(obj.hasDrawPose());
    EXPECT_NEAR(obj.drawPosition().x, before + 0.5f * 10 * Time::kFixedStep, 1e-3f);

    body.teleport({-50, 0, 0}, Quat::euler(0, 90, 0));
    w.runFrame(Time::kFixedStep * 0.5f);
    // Blending from the old place near x = 100 would draw the body far from its new position at
    // -50.
    EXPECT_NEAR(obj.drawPosition().x, obj.position().x, 1e-4f) << "a teleport is not blended across";
    EXPECT_NEAR(body.velocity().x, 10, 1e-4f);

    obj.setPosition({7, 0, 0});  // the game moves the object itself
    w.runFrame(0.001f);
    EXPECT_EQ(obj.drawPosition(), obj.position());
}

TEST_F(FreeBody, CenterOfMassMovesWithoutMovingTheObject) {
    body.setUseGravity(false);
    runSteps(w, 1);
    Vec3 p = obj.position();
    body.setCenterOfMass({0, -0.8f, 0});
    runSteps(w, 1);
    EXPECT_NEAR(Vec3::distance(obj.position(), p), 0, 1e-5f);
    // The centre offset is local to the object, and with no rotation it lies 0.8 below the origin.
    EXPECT_NEAR(body.worldCenterOfMass().y, p.y - 0.8f, 1e-5f);
    EXPECT_NEAR(body.centerOfMass().y, -0.8f, 1e-6f);
    // Spinning about the new centre swings the object's origin around it.
    body.setAngularVelocity({0, 0, 2});
    runSteps(w, 10);
    EXPECT_GT(std::fabs(obj.position().x - p.x), 0.05f);
    // The origin circles the centre at a fixed radius of 0.8, whatever the angle reached.
    EXPECT_NEAR(Vec3::distance(obj.position(), body.worldCenterOfMass()), 0.8f, 1e-3f);
}

TEST_F(FreeBody, NonFiniteInputIsRefusedAndLogged) {
    w.log().startCapture(LogLevel::Warn);
    body.setVelocity({NAN, 0, 0});
    body.addForce({INFINITY, 0, 0});
    body.setPosition({0, NAN, 0});
    body.setMass(-3);
    pw.setGravity({0, NAN, 0});
    runSteps(w, 5);
    EXPECT_TRUE(std::isfinite(obj.position().x) && std::isfinite(obj.position().y));
    EXPECT_EQ(body.mass(), 2);
    EXPECT_TRUE(w.log().hasLineContaining("non-finite velocity on 'Body' ignored"));
    // After five steps the speed is that of plain default gravity from rest, so none of the
    // refused velocity, force or gravity values left a trace.
    EXPECT_NEAR(body.velocity().y, -9.81f * 5 * Time::kFixedStep, 1e-3f);
}

TEST(Bodies, KinematicBodiesPushAndRestingBodiesSleepUntilTouched) {
    World w;
    makeGroundBox(w);
    SceneObject& crate = w.create("Crate");
    crate.setPosition({0, 0.5f, 0});
    auto& cb = crate.add<RigidBody>();
    crate.add<BoxCollider>();
    SceneObject& pusher = w.create("Pusher");
    pusher.setPosition({-3, 0.5f, 0});
    auto& kb = pusher.add<RigidBody>();
    kb.setKinematic(true);
    pusher.add<BoxCollider>();
    w.flushCreated();
    // Long enough for the untouched crate to fall asleep, so the push below has to wake it.
    runSteps(w, stepsFor(3.5f));
    EXPECT_TRUE(cb.isSleeping());
    EXPECT_FALSE(kb.isSleeping());
    // The boxes are 1 wide, so they meet when the pusher's centre is at -1, at i = 40; from there
    // on it shoves the crate along.
    runSteps(w, stepsFor(2), [&](int i) { kb.movePosition({-3 + 0.05f * i, 0.5f, 0}); });
    EXPECT_NEAR(pusher.position().y, 0.5f, 1e-5f) << "no gravity on a kinematic body";
    EXPECT_GT(crate.position().x, 0.5f) << "woken and pushed";
}

TEST(Bodies, ACarInTheAirNeverSleeps) {
    World w;
    makeGroundBox(w);
    TestCar car = makeTestCar(w, {0, 30, 0});
    car.body->setUseGravity(false);  // hangs still in the air
    w.flushCreated();
    // Even an explicit sleep must not last: with gravity off the car hangs motionless, the state
    // in which another body would come to rest.
    car.body->sleep();
    runSteps(w, stepsFor(3));
    EXPECT_FALSE(car.body->isSleeping());
    car.body->setUseGravity(true);
    runSteps(w, stepsFor(1));
    // One second of fall takes it from 30 to about 25.1.
    EXPECT_LT(car.root->position().y, 27);
}

TEST(Bodies, PartsOnChildObjectsFormOneBody) {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    makeGroundBox(w);
    SceneObject& root = w.create("Cart");
    root.setPosition({0, 2, 0});
    auto& body = root.add<RigidBody>();
    body.setMass(50);
    // Left and right have colliders but no body, so both attach to the one on the root.
    SceneObject& left = w.create("Left", &root);
    left.setLocalPosition({-1, 0, 0});
    left.add<SphereCollider>();
    SceneObject& right = w.create("Right", &root);
    right.setLocalPosition({1, 0, 0});
    right.add<SphereCollider>();
    w.flushCreated();
    runSteps(w, stepsFor(2));
    EXPECT_NEAR(root.position().y, 0.5f, 0.02f) << "rests on both spheres";
    EXPECT_NEAR(body.centerOfMass().x, 0, 1e-4f);
    EXPECT_EQ(left.get<SphereCollider>()->attachedBody(), &body);
    EXPECT_EQ(pw.bodyCount(), 1);
    // Removing a part at run time leaves the other one carrying the body.
    left.get<SphereCollider>()->setEnabled(false);
    runSteps(w, stepsFor(2));
    EXPECT_NEAR(root.position().y, 0.5f, 0.05f);
    // The ray ends at y = 5 - 4.8 = 0.2, above the ground, so a hit could come only from the
    // sphere, whose top would be at 1.
    EXPECT_FALSE(pw.raycast({-1, 5, 0}, {0, -1, 0}, 4.8f));
    // A disabled body leaves its colliders in place as static ones.
    body.setEnabled(false);
    runSteps(w, 1);
    EXPECT_EQ(right.get<SphereCollider>()->attachedBody(), nullptr);
    EXPECT_TRUE(pw.raycast({1, 5, 0}, {0, -1, 0}, 4.8f));
}
