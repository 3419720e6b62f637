/*
 * Runs identical scenes side by side and compares the hash of their body states after every step.
 * Scene builds terrain, cars and crates in its constructor; its step derives the inputs from the
 * step index, the car number and the throttle scale, then advances one frame. A third scene with
 * slightly more throttle shows that the hash reacts.
 */
#include <gtest/gtest.h>

#include "physics/physics_scenes.h"
#include "platform/physics/sphere_collider.h"

using namespace vel;
using namespace vel::test;

namespace {

// A small race: three cars driven by scripted inputs into a pile of crates on a terrain mesh.
struct Scene {
    World w;
    std::vector<TestCar> cars;

    explicit Scene(float throttleScale) {
        makeTerrainMesh(w, 200, 40, 0.5f);
        for (int i = 0; i < 3; ++i) cars.push_back(makeTestCar(w, {i * 4.0f - 4, 2, 0}));
        for (int i = 0; i < 6; ++i) {
            SceneObject& c = w.create("Crate");
            c.setPosition({(i % 3) * 1.1f - 1.1f, 1.5f + (i / 3) * 1.1f, 25});
            c.add<RigidBody>().setMass(40);
            c.add<BoxCollider>();
        }
        w.flushCreated();
        scale = throttleScale;
    }
    void step(int i) {
        for (size_t k = 0; k < cars.size(); ++k) {
            TestCar& car = cars[k];
            car.setMotor(i < 150 ? 1500 * scale : 0);
            car.setBrake(i < 150 ? 0 : kBrakePower);
            car.setSteer(std::sin(i * 0.03f + k) * 15);
            // For the first ten steps the divisor 0.001 raises stiffness to 2 / 0.001 = 2000;
            // later it is 2 / 1.5, about 1.33.
            car.setGrip(i < 10 ? 0.001f : 1.5f, 0.3f);
        }
        w.runFrame(Time::kFixedStep);
    }
    uint64_t hash() { return w.system<PhysicsWorld>().stateHash(); }
    float scale = 1;
};

} // namespace

TEST(Determinism, SameInputsGiveTheSameBodyStatesStepForStep) {
    Scene a(1), b(1), c(1.001f);
    bool diverged = false;
    for (int i = 0; i < 250; ++i) {
        a.step(i);
        b.step(i);
        c.step(i);
        ASSERT_EQ(a.hash(), b.hash()) << "step " << i;
        // Latched, since the difference of 1501.5 against 1500 in torque needs to show only once.
        diverged = diverged || a.hash() != c.hash();
    }
    EXPECT_TRUE(diverged) << "the hash does see a different input";
    EXPECT_GT(a.cars[1].root->position().z, 10.0f) << "the cars did drive";
}
