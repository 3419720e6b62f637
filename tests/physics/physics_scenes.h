// Scenes shared by the physics tests and benchmarks: flat ground, a map-sized terrain mesh and a
// test car built the way the vehicle controller sets one up (1500 kg, four wheels).
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace vel::test {

inline constexpr float kCarMass = 1500;
inline constexpr float kSpring = 25000;
inline constexpr float kDamper = 1500;
inline constexpr float kWheelRadius = 0.4f;
inline constexpr float kWheelMass = 1000;
inline constexpr float kTravel = 0.2f;
inline constexpr float kBaseStiffness = 2;
inline constexpr float kBrakePower = 8000;
inline constexpr Vec3 kShiftCentre{0, -0.8f, 0};
inline constexpr Vec3 kCarBodySize{1.8f, 0.6f, 4.0f};
// Local positions of the wheel objects: front right, front left, back right, back left.
inline constexpr std::array<Vec3, 4> kWheelMounts{{{0.8f, -0.2f, 1.3f}, {-0.8f, -0.2f, 1.3f},
                                                   {0.8f, -0.2f, -1.3f}, {-0.8f, -0.2f, -1.3f}}};
// Height of the car object above flat ground with the suspension at its rest point.
inline constexpr float kRideHeight = 0.2f + kTravel * 0.5f + kWheelRadius;

struct TestCar {
    SceneObject* root = nullptr;
    RigidBody* body = nullptr;
    std::array<WheelCollider*, 4> wheels{};

    // The drive step's tyre grip: stiffness = base / divisor on both curves, sideways extremum
    // slip |steer| + 0.2, the other values as the vehicle set-up writes them.
    void setGrip(float divisor, float steer = 0) {
        for (auto* w : wheels) {
            w->forwardFriction.stiffness = kBaseStiffness / divisor;
            w->sidewaysFriction.stiffness = kBaseStiffness / divisor;
            w->sidewaysFriction.extremumSlip = std::fabs(steer) + 0.2f;
        }
    }
    void setMotor(float t) { for (auto* w : wheels) w->motorTorque = t; }
    void setBrake(float t) { for (auto* w : wheels) w->brakeTorque = t; }
    void setSteer(float degrees) { wheels[0]->steerAngle = wheels[1]->steerAngle = degrees; }
    float speed() const { return body->velocity().length(); }
};

inline SceneObject& makeGroundBox(World& w, Vec3 size = {1000, 1, 1000}) {
    SceneObject& g = w.create("Ground");
    g.setPosition({0, -size.y * 0.5f, 0});
    g.add<BoxCollider>().setSize(size);
    return g;
}

// A square terrain of cells × cells quads, `size` metres wide, with gentle waves (amplitude in m).
inline SceneObject& makeTerrainMesh(World& w, float size, int cells, float amplitude) {
    std::vector<Vec3> v;
    std::vector<uint32_t> idx;
    float step = size / static_cast<float>(cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            float px = -size * 0.5f + x * step, pz = -size * 0.5f + z * step;
            v.push_back({px, amplitude * std::sin(px * 0.05f) * std::cos(pz * 0.05f), pz});
        }
    auto at = [&](int x, int z) { return static_cast<uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    SceneObject& g = w.create("Terrain");
    g.add<MeshCollider>().setMesh(std::move(v), std::move(idx));
    return g;
}

inline TestCar makeTestCar(World& w, Vec3 position, Quat rotation = {}, bool withWheels = true) {
    TestCar car;
    car.root = &w.create("TestCar");
    car.root->setPose(position, rotation);
    car.body = &car.root->add<RigidBody>();
    car.body->setMass(kCarMass);
    car.body->setCenterOfMass(kShiftCentre);
    car.root->add<BoxCollider>().setSize(kCarBodySize);
    if (!withWheels) return car;
    const char* names[4] = {"FrontRightWheelCollider", "FrontLeftWheelCollider", "BackRightWheelCollider",
                            "BackLeftWheelCollider"};
    for (int i = 0; i < 4; ++i) {
        SceneObject& o = w.create(names[i], car.root);
        o.setLocalPosition(kWheelMounts[i]);
        auto& wc = o.add<WheelCollider>();
        wc.suspensionDistance = kTravel;
        wc.suspensionSpring.spring = kSpring;
        wc.suspensionSpring.damper = kDamper;
        wc.radius = kWheelRadius;
        wc.mass = kWheelMass;
        wc.forwardFriction.asymptoteValue = 5000;
        wc.forwardFriction.extremumSlip = 2;
        wc.forwardFriction.asymptoteSlip = 20;
        wc.sidewaysFriction.asymptoteValue = 7500;
        wc.sidewaysFriction.asymptoteSlip = 2;
        car.wheels[i] = &wc;
    }
    car.setGrip(1.5f);
    return car;
}

// Runs `steps` physics steps (one frame each), calling `each(stepIndex)` before every step.
template <class F>
void runSteps(World& w, int steps, F&& each) {
    for (int i = 0; i < steps; ++i) {
        each(i);
        w.runFrame(Time::kFixedStep);
    }
}
inline void runSteps(World& w, int steps) { runSteps(w, steps, [](int) {}); }

inline int stepsFor(float seconds) { return static_cast<int>(std::lround(seconds / Time::kFixedStep)); }

} // namespace vel::test
