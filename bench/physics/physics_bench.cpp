// Cost of one physics step with 1, 10 and 50 driving cars on a map-sized terrain mesh, per car
// and step, against a plain Bullet world holding the same static mesh and the same car bodies
// without wheels (pushed along so that they keep sliding). Both are measured in this run.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "physics/physics_scenes.h"

using namespace vel;
using namespace vel::test;

namespace {

constexpr float kMapSize = 2000;        // m
constexpr int kMapCells = 256;          // per side: 131072 triangles
constexpr float kMapWaves = 1.5f;       // m
constexpr int kWarmSteps = 100;
constexpr int kTimedSteps = 400;
// An odd count gives medianOf a true middle run: with 5 it returns the third smallest.
constexpr int kRepeats = 5;
constexpr float kSpacing = 12;          // m between cars
constexpr float kBaselinePush = 9000;   // N: keeps a wheel-less body sliding

using Clock = std::chrono::steady_clock;

// Rows of eight centred near the origin: car 9 lands at column 1, row 1, so x = z = 12 - 40 = -28.
// Both measurements place their bodies through this, so the layouts match.
Vec3 gridSpot(int i) {
    int side = 8;
    return {(i % side) * kSpacing - 40, 3, (i / side) * kSpacing - 40};
}

// Sorts its own copy, so the caller's runs keep their order. The list must not be empty.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per step of our layer with `n` cars.
double measureLayer(int n) {
    World w;
    makeTerrainMesh(w, kMapSize, kMapCells, kMapWaves);
    std::vector<TestCar> cars;
    for (int i = 0; i < n; ++i) cars.push_back(makeTestCar(w, gridSpot(i)));
    w.flushCreated();
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    int step = 0;
    auto drive = [&] {
        for (size_t k = 0; k < cars.size(); ++k) {
            // The inputs are set inside the timed step, so their cost counts. Adding k to the
            // angle shifts the phase from car to car, and the cars do not all steer alike.
            cars[k].setMotor(1200);
            cars[k].setSteer(std::sin(step * 0.01f + k) * 10);
        }
        pw.step(Time::kFixedStep);
        ++step;
    };
    // The step counter runs on through the warm-up, so the first timed step steers from step 100.
    for (int i = 0; i < kWarmSteps; ++i) drive();
    std::vector<double> runs;
    for (int r = 0; r < kRepeats; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < kTimedSteps; ++i) drive();
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kTimedSteps);
    }
    return medianOf(runs);
}

// Microseconds per step of plain Bullet with the same static mesh and `n` car boxes.
double measureBaseline(int n) {
    // The world keeps pointers to these four objects. Locals are destroyed in reverse order, so
    // declaring the world last makes it go first.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn(&dispatcher, &broadphase, &solver, &config);
    dyn.setGravity(btVector3(0, -9.81f, 0));

    std::vector<float> verts;
    std::vector<int> idx;
    float step = kMapSize / kMapCells;
    // The inclusive bounds give 257 x 257 vertices for 256 x 256 cells of 2000 / 256 = 7.8125 m,
    // spanning -1000 to 1000 m.
    for (int z = 0; z <= kMapCells; ++z)
        for (int x = 0; x <= kMapCells; ++x) {
            float px = -kMapSize * 0.5f + x * step, pz = -kMapSize * 0.5f + z * step;
            verts.insert(verts.end(), {px, kMapWaves * std::sin(px * 0.05f) * std::cos(pz * 0.05f), pz});
        }
    auto at = [&](int x, int z) { return z * (kMapCells + 1) + x; };
    // Two triangles per cell share a diagonal, both wound so that their normals point up.
    for (int z = 0; z < kMapCells; ++z)
        for (int x = 0; x < kMapCells; ++x)
            idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z), at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
    // Bullet reads these arrays in place, so both vectors must stay alive and unresized while the
    // mesh is used.
    btTriangleIndexVertexArray mesh(static_cast<int>(idx.size() / 3), idx.data(), 3 * sizeof(int),
                                    static_cast<int>(verts.size() / 3), verts.data(), 3 * sizeof(float));
    btBvhTriangleMeshShape ground(&mesh, true);
    btCollisionObject groundObj;
    groundObj.setCollisionShape(&ground);
    dyn.addCollisionObject(&groundObj);

    btBoxShape box(btVector3(kCarBodySize.x * 0.5f, kCarBodySize.y * 0.5f, kCarBodySize.z * 0.5f));
    btCompoundShape compound;
    btTransform part;
    part.setIdentity();
    // A body's origin is its centre of mass, so the box is moved the opposite way to put that
    // centre at kShiftCentre within the box.
    part.setOrigin(btVector3(-kShiftCentre.x, -kShiftCentre.y, -kShiftCentre.z));
    compound.addChildShape(part, &box);
    btVector3 inertia;
    box.calculateLocalInertia(kCarMass, inertia);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < n; ++i) {
        btRigidBody::btRigidBodyConstructionInfo info(kCarMass, nullptr, &compound, inertia);
        auto b = std::make_unique<btRigidBody>(info);
        Vec3 p = gridSpot(i);
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(p.x, p.y - 0.8f, p.z));
        b->setWorldTransform(t);
        // Without this, a body that came to rest would fall asleep and make later steps cheaper.
        b->setActivationState(DISABLE_DEACTIVATION);
        dyn.addRigidBody(b.get());
        bodies.push_back(std::move(b));
    }
    auto run = [&] {
        // The force follows the body's own z axis and, being central, adds no torque. Bullet
        // clears forces after a step, so it is applied again each time.
        for (auto& b : bodies) b->applyCentralForce(b->getWorldTransform().getBasis() * btVector3(0, 0, kBaselinePush));
        // Zero substeps selects Bullet's variable step mode: exactly one step of the given length
        // per call, with no leftover time accumulated.
        dyn.stepSimulation(Time::kFixedStep, 0, Time::kFixedStep);
    };
    for (int i = 0; i < kWarmSteps; ++i) run();
    std::vector<double> runs;
    for (int r = 0; r < kRepeats; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < kTimedSteps; ++i) run();
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kTimedSteps);
    }
    // The bodies are destroyed before the world, which holds bare pointers to them, so they must
    // be taken out first.
    for (auto& b : bodies) dyn.removeRigidBody(b.get());
    dyn.removeCollisionObject(&groundObj);
    return medianOf(runs);
}

} // namespace

int main() {
    std::printf("physics step on a %.0f m terrain mesh (%d triangles), median of %d runs of %d steps\n", kMapSize,
                kMapCells * kMapCells * 2, kRepeats, kTimedSteps);
    std::printf("%6s %14s %16s %18s %20s %8s\n", "cars", "layer us/step", "layer us/car-step", "bullet us/step",
                "bullet us/body-step", "ratio");
    for (int n : {1, 10, 50}) {
        double layer = measureLayer(n);
        double base = measureBaseline(n);
        std::printf("%6d %14.1f %16.2f %18.1f %20.2f %8.2f\n", n, layer, layer / n, base, base / n, layer / base);
    }
    return 0;
}
