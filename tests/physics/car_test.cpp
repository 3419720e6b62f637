#include <gtest/gtest.h>

#include <cstdio>

#include "physics/physics_scenes.h"

using namespace vel;
using namespace vel::test;

namespace {

struct CarOnFlatGround : ::testing::Test {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    TestCar car;

    void SetUp() override {
        makeGroundBox(w);
        car = makeTestCar(w, {0, kRideHeight, 0});
        w.flushCreated();
    }
    // Brings the car to rest on its wheels first.
    void settle() {
        car.setBrake(1000);
        runSteps(w, stepsFor(2));
    }
    // Drives straight at `speed` m/s from rest with the body's velocity set directly.
    void launch(float speed) {
        settle();
        car.body->setVelocity(car.root->forward() * speed);
        for (auto* wh : car.wheels) wh->brakeTorque = 0;
        runSteps(w, 1);
    }
};

} // namespace

TEST_F(CarOnFlatGround, SettlesWithinTwoSecondsAndThenStaysPut) {
    car.setBrake(1000);
    car.root->setPosition({0, kRideHeight + 0.1f, 0});  // a small drop onto the springs
    runSteps(w, stepsFor(2));
    Vec3 settled = car.root->position();
    EXPECT_LT(car.speed(), 0.05f);
    runSteps(w, stepsFor(10));
    float moved = Vec3::distance(car.root->position(), settled);
    EXPECT_LT(moved, 0.01f);
    EXPECT_NEAR(car.root->position().y, kRideHeight, 0.03f) << "rests near the spring's rest point";
    for (auto* wh : car.wheels) {
        WheelHit hit;
        ASSERT_TRUE(wh->groundHit(hit));
        EXPECT_NEAR(hit.force, kCarMass * 9.81f / 4, kCarMass * 9.81f * 0.1f);
    }
    std::printf("[figure] rest: moved %.4f m over 10 s after settling\n", moved);
}

TEST_F(CarOnFlatGround, MotorTorqueAcceleratesAndBrakePowerStopsFrom20) {
    settle();
    car.setBrake(0);
    car.setMotor(1080);  // carPower 120 x first gear 9 x peak efficiency
    runSteps(w, stepsFor(3));
    float after3s = car.speed();
    EXPECT_GT(after3s, 5.0f);
    EXPECT_GT(Vec3::dot(car.body->velocity(), car.root->forward()), 0);
    EXPECT_GT(car.wheels[0]->rpm(), 0);

    // Braking from 20 m/s.
    car.body->setVelocity(car.root->forward() * 20);
    for (auto* wh : car.wheels) wh->motorTorque = 0;
    car.setGrip(1.0f);
    car.setBrake(kBrakePower);
    Vec3 start = car.root->position();
    int steps = 0;
    runSteps(w, 1);
    while (car.speed() > 0.05f && steps < stepsFor(10)) {
        runSteps(w, 1);
        ++steps;
    }
    float distance = Vec3::distance(car.root->position(), start);
    EXPECT_LT(car.speed(), 0.05f);
    EXPECT_GT(distance, 10.0f);
    EXPECT_LT(distance, 45.0f);
    EXPECT_LT(std::fabs(car.root->position().x), 0.5f) << "brakes straight";
    std::printf("[figure] motor 1080 N·m per wheel: %.2f m/s after 3 s; braking 8000 N·m from 20 m/s: %.2f m in %.2f s\n",
                after3s, distance, steps * Time::kFixedStep);
}

TEST_F(CarOnFlatGround, SteeringDrivesACircleAndStraightensAgain) {
    launch(10);
    car.setSteer(25);
    car.setGrip(1.5f, 25.0f / 25.0f);
    // Hold 10 m/s with the motor while turning.
    Vec3 lo{1e9f, 0, 1e9f}, hi{-1e9f, 0, -1e9f};
    float maxSideSlip = 0;
    runSteps(w, stepsFor(12), [&](int i) {
        float v = Vec3::dot(car.body->velocity(), car.root->forward());
        car.setMotor(v < 10 ? 600.0f : 0.0f);
        if (i > stepsFor(4)) {
            Vec3 p = car.root->position();
            lo = {std::min(lo.x, p.x), 0, std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), 0, std::max(hi.z, p.z)};
            for (auto* wh : car.wheels) {
                WheelHit h;
                if (wh->groundHit(h)) maxSideSlip = std::max(maxSideSlip, std::fabs(h.sidewaysSlip));
            }
        }
    });
    float radius = ((hi.x - lo.x) + (hi.z - lo.z)) * 0.25f;
    EXPECT_GT(radius, 4.0f);
    EXPECT_LT(radius, 25.0f);
    EXPECT_GT(car.body->angularVelocity().y, 0.2f) << "a positive steer angle turns right (clockwise from above)";
    EXPECT_LT(maxSideSlip, 0.4f) << "ordinary cornering is not a slide";
    EXPECT_GT(car.root->up().y, 0.95f);

    car.setSteer(0);
    car.setGrip(1.5f, 0);
    runSteps(w, stepsFor(3), [&](int) {
        float v = Vec3::dot(car.body->velocity(), car.root->forward());
        car.setMotor(v < 10 ? 600.0f : 0.0f);
    });
    EXPECT_LT(std::fabs(car.body->angularVelocity().y), 0.05f);
    Vec3 heading = car.root->forward();
    Vec3 travel = car.body->velocity().normalized();
    EXPECT_GT(Vec3::dot(heading, travel), 0.99f) << "drives straight along its heading";
    std::printf("[figure] steer 25 deg at 10 m/s: circle radius %.2f m, peak sideways slip %.3f\n", radius, maxSideSlip);
}

TEST_F(CarOnFlatGround, DroppedCarReportsNoContactInTheAirThenRestsUpright) {
    car.root->setPose({0, 4, 0}, Quat::euler(5, 0, 8));
    car.setBrake(1000);
    runSteps(w, 5);
    for (auto* wh : car.wheels) {
        WheelHit hit;
        hit.sidewaysSlip = 99;
        EXPECT_FALSE(wh->isGrounded());
        EXPECT_FALSE(wh->groundHit(hit));
        EXPECT_EQ(hit.sidewaysSlip, 0);
        EXPECT_EQ(hit.forwardSlip, 0);
        EXPECT_EQ(hit.collider, nullptr);
    }
    EXPECT_FALSE(car.body->isSleeping());
    runSteps(w, stepsFor(5));
    for (auto* wh : car.wheels) EXPECT_TRUE(wh->isGrounded());
    EXPECT_GT(car.root->up().y, 0.99f);
    EXPECT_LT(car.speed(), 0.05f);
    EXPECT_NEAR(car.root->position().y, kRideHeight, 0.05f);
}

TEST_F(CarOnFlatGround, WallAt60MetresPerSecondStopsTheCar) {
    SceneObject& wall = w.create("Wall");
    wall.setPosition({0, 2, 30});
    wall.add<BoxCollider>().setSize({20, 4, 0.5f});
    launch(60);
    runSteps(w, stepsFor(2));
    EXPECT_LT(car.root->position().z, 30.0f) << "the car stays in front of the wall";
    EXPECT_LT(car.body->velocity().z, 5.0f);
}

// The drive step's grip divisor is tiny on a car's first steps, or the curves may be changed to
// extreme values: the tyre stays bounded by the load and the car neither jumps nor drifts.
struct CarAtExtremeStiffness : CarOnFlatGround, ::testing::WithParamInterface<float> {};

TEST_P(CarAtExtremeStiffness, HoldsStillAndPushesNoHarderThanTheLoadAllows) {
    for (auto* wh : car.wheels) {
        wh->forwardFriction.stiffness = GetParam();
        wh->sidewaysFriction.stiffness = GetParam();
    }
    settle();
    EXPECT_LT(car.speed(), 0.02f);
    Vec3 rest = car.root->position();
    runSteps(w, stepsFor(1));
    EXPECT_LT(Vec3::distance(car.root->position(), rest), 0.005f);
    car.setBrake(0);
    car.setMotor(10800);
    runSteps(w, stepsFor(1));
    float gained = car.speed();
    ASSERT_TRUE(std::isfinite(gained));
    float limit = car.wheels[0]->frictionLimit * 9.81f;
    EXPECT_LT(gained, limit * 1.05f) << "one second of full throttle gains at most the friction limit times g";
    EXPECT_GT(car.root->up().y, 0.95f);
    EXPECT_LT(std::fabs(car.root->position().x), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Stiffness, CarAtExtremeStiffness,
                         ::testing::Values(1e4f, 1e9f, INFINITY, NAN, 0.0f));

TEST_F(CarOnFlatGround, LooseGripSlidesSideways) {
    launch(15);
    car.setMotor(0);
    car.setGrip(10.0f);  // a crash's grip divisor
    car.body->setAngularVelocity({0, 2.0f, 0});
    float peak = 0;
    runSteps(w, stepsFor(1), [&](int) {
        for (auto* wh : car.wheels) {
            WheelHit h;
            if (wh->groundHit(h)) peak = std::max(peak, std::fabs(h.sidewaysSlip));
        }
    });
    EXPECT_GT(peak, 0.4f);
}

// Tipped over, or landing on wheels that spun up in the air, with the throttle held: the wheels can
// hand the car at most their own surface speed, and the car never explodes. (With its centre of
// mass low, the test car rights itself and then drives off.)
struct TippedCar : CarOnFlatGround, ::testing::WithParamInterface<float> {};

TEST_P(TippedCar, GainsNoMoreThanItsWheelsSurfaceSpeed) {
    car.root->setPose({0, 1.5f, 0}, Quat::euler(-10, 0, GetParam()));
    car.body->setVelocity({0, 6, 10});
    car.setBrake(0);
    float top = 0, surface = 0;
    runSteps(w, stepsFor(6), [&](int) {
        car.setMotor(10800);
        top = std::max(top, car.speed());
        for (auto* wh : car.wheels) surface = std::max(surface, std::fabs(wh->rpm()) * 2 * kPi / 60 * kWheelRadius);
    });
    ASSERT_TRUE(std::isfinite(top));
    EXPECT_LT(top, std::max(surface, 12.0f) * 1.05f);
    EXPECT_LT(car.body->angularVelocity().length(), 20.0f);
    EXPECT_LT(car.root->position().y, 6.0f);
}

INSTANTIATE_TEST_SUITE_P(Roll, TippedCar, ::testing::Values(0.0f, 70.0f, 90.0f, 120.0f, 180.0f, 250.0f));

// A car's wheels cast together (one broadphase query, one walk of a mesh's tree); each wheel must
// find the ground a ray of its own finds: the terrain's triangles, a kerb box and a body, dropped
// onto the terrain first and then driven over all of them.
TEST(CarWheelCasts, EachWheelFindsWhatItsOwnRayFinds) {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    makeTerrainMesh(w, 60, 60, 1.5f);
    SceneObject& kerb = w.create("Kerb");  // under the left wheels
    kerb.setPosition({-1.0f, 0, 8});
    kerb.add<BoxCollider>().setSize({0.8f, 0.3f, 6});
    SceneObject& plate = w.create("Plate");  // a body under all four
    plate.setPosition({0, 0.05f, 18});
    plate.add<RigidBody>().setKinematic(true);
    plate.add<BoxCollider>().setSize({4, 0.2f, 4});
    TestCar car = makeTestCar(w, {0, 2.5f, 0});
    car.root->setLayer(8);  // the reference rays leave out the own body by its layer
    for (auto* wh : car.wheels) wh->object().setLayer(8);
    w.flushCreated();
    car.setMotor(600);
    int compared = 0, grounded = 0, onKerb = 0, onCar = 0, airborne = 0;  // wheel-steps
    for (int step = 0; step < stepsFor(6) && car.root->position().z < 31; ++step) {
        struct Expect {
            std::optional<RaycastHit> hit;
        } expect[4];
        for (int i = 0; i < 4; ++i) {
            const WheelCollider& wc = *car.wheels[i];
            const SceneObject& o = wc.object();
            auto hit = pw.raycast(o.position(), -o.up(), wc.suspensionDistance + wc.radius, kAllLayers & ~(1u << 8),
                                  TriggerQuery::Ignore);
            if (hit && Vec3::dot(hit->normal, o.up()) < 0.5f) hit.reset();
            expect[i].hit = hit;
        }
        runSteps(w, 1);
        for (int i = 0; i < 4; ++i) {
            WheelHit got;
            const bool ground = car.wheels[i]->groundHit(got);
            const auto& e = expect[i].hit;
            ASSERT_EQ(ground, e.has_value()) << "step " << step << " wheel " << i;
            ++compared;
            if (!ground) {
                ++airborne;
                continue;
            }
            ++grounded;
            EXPECT_EQ(got.collider, e->collider) << "step " << step << " wheel " << i;
            EXPECT_LT(Vec3::distance(got.point, e->point), 1e-3f) << "step " << step << " wheel " << i;
            if (got.collider == kerb.get<BoxCollider>()) ++onKerb;
            if (got.collider == plate.get<BoxCollider>()) ++onCar;
        }
    }
    EXPECT_GT(compared, 800);
    EXPECT_GT(grounded, 400);
    EXPECT_GT(onKerb, 0) << "the kerb was never under a wheel";
    EXPECT_GT(onCar, 0) << "the plate was never under a wheel";
    std::printf("[ casts ] compared %d, grounded %d, on the kerb %d, on the plate %d, airborne %d, z %.1f\n", compared,
                grounded, onKerb, onCar, airborne, car.root->position().z);
    EXPECT_GT(airborne, 0);
}

// A car parked on another car's roof: when the lower car goes, its collider must not be reachable
// through the upper wheels' stored hits, not even in the step handlers that run before the
// physics world casts again (where a controller reads the surface's tag).
namespace {

struct GroundProbe : Component {
    std::array<WheelCollider*, 4> wheels{};
    int steps = 0;
    int grounded = 0;           // wheel-steps with a hit, from the first step after the change
    Collider* gone = nullptr;   // the removed collider
    int stillNamed = 0;         // hits that named it
    void onStep() override {
        ++steps;
        for (auto* wh : wheels) {
            WheelHit h;
            if (!wh->groundHit(h)) continue;
            ++grounded;
            if (h.collider == gone) ++stillNamed;
            else if (h.collider) (void)h.collider->object().tag();
        }
    }
};

enum class GroundGoes { CarDestroyed, ColliderDestroyed, ObjectSwitchedOff, ColliderDisabled };

struct CarOnACarRoof : ::testing::TestWithParam<GroundGoes> {};

} // namespace

TEST_P(CarOnACarRoof, TheRemovedCollidersHitIsGoneBeforeTheNextStep) {
    World w;
    w.system<PhysicsWorld>();
    makeGroundBox(w);
    TestCar lower = makeTestCar(w, {0, kRideHeight, 0});
    TestCar upper = makeTestCar(w, {0, kRideHeight + 0.3f + kRideHeight + 0.05f, 0});
    w.flushCreated();
    lower.setBrake(1000);
    upper.setBrake(1000);
    runSteps(w, stepsFor(2));
    auto* roof = lower.root->get<BoxCollider>();
    for (auto* wh : upper.wheels) {
        WheelHit h;
        ASSERT_TRUE(wh->groundHit(h));
        ASSERT_EQ(h.collider, roof) << "the upper car stands on the lower one";
    }
    auto& probe = upper.root->add<GroundProbe>();
    probe.wheels = upper.wheels;
    w.flushCreated();
    switch (GetParam()) {
    case GroundGoes::CarDestroyed: w.destroy(*lower.root); break;
    case GroundGoes::ColliderDestroyed: w.destroy(*roof); break;
    case GroundGoes::ObjectSwitchedOff: lower.root->setActive(false); break;
    case GroundGoes::ColliderDisabled: roof->setEnabled(false); break;
    }
    // A destroy takes effect at the end of the frame; the next frame's steps start with the
    // handlers, before the casts. Switching off takes effect at once.
    if (GetParam() == GroundGoes::CarDestroyed || GetParam() == GroundGoes::ColliderDestroyed) runSteps(w, 1);
    probe.gone = roof;
    const int before = probe.steps;
    runSteps(w, stepsFor(1));
    EXPECT_GT(probe.steps, before);
    EXPECT_EQ(probe.stillNamed, 0) << "a wheel's hit named the removed collider";
    EXPECT_LT(upper.root->position().y, kRideHeight + 0.3f) << "the upper car fell when its ground went";
}

namespace {
std::string groundGoesName(const ::testing::TestParamInfo<GroundGoes>& i) {
    static const char* const names[] = {"CarDestroyed", "ColliderDestroyed", "ObjectSwitchedOff", "ColliderDisabled"};
    return names[static_cast<int>(i.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Ground, CarOnACarRoof,
                         ::testing::Values(GroundGoes::CarDestroyed, GroundGoes::ColliderDestroyed,
                                           GroundGoes::ObjectSwitchedOff, GroundGoes::ColliderDisabled),
                         groundGoesName);
