// Our physics layer's car against Bullet's own raycast vehicle (btRaycastVehicle, the baseline a
// user of Bullet would pick) on the same colliders, in the same run: each map's static colliders
// that a car can touch (copied out of the map scene as the game builds it), 1 to 200 cars
// driving laps of the map's race route at race pace, spread evenly round it in two lanes. Our
// car is the one the vehicle controller sets up (a 1500 kg body with four wheel colliders,
// stepped by our physics world); the baseline is the same body, wheel places, radius and springs
// as a raycast vehicle in a plain Bullet world, whose level is static rigid bodies put to sleep
// with only the awake objects' bounds refreshed each step, as our layer keeps its own (without
// that, Bullet refreshes every static object's bounds each step and costs half as much again).
// Both are driven by the same driver (steering for a point ahead on the line, flat out on the
// straights, braking for the bends; a car stuck or on its roof is put back on the line) and
// counted over the same steps: those our single car takes for one lap. Neither side runs the
// game's drive step (engine, gearbox): bench_step_cost counts that.
//
//   bench_physics [--map driveground|cybertown] [--cars 1,20,50,200] [--instructions 1,20]
//
// Instructions per car-step are counted by callgrind (valgrind must be installed; the program
// runs itself under it, once per side and car count, counting only the measured steps) for the
// counts in --instructions; time per car-step (median of three runs) for every count. The
// times follow the machine's load, the instructions do not.
#include <btBulletDynamicsCommon.h>
#include <valgrind/callgrind.h>
#include <valgrind/valgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "game/content/content.h"
#include "game/entry/launch.h"
#include "game/entry/player_prefs.h"
#include "game/race/race_route.h"
#include "physics/physics_scenes.h"
#include "platform/core/scene_object.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/convex_hull_collider.h"
#include "platform/physics/sphere_collider.h"

using namespace vel;
using namespace vel::test;

namespace {

constexpr int kSceneFrames = 60;       // the map scene is built and its colliders placed by then
constexpr int kMaxLapSteps = 15000;
constexpr int kTimedRuns = 3;
constexpr float kLane = 2.5f;          // m either side of the line, alternating car by car
constexpr float kSpawnDrop = 0.05f;    // m above the ride height
constexpr float kStraightSpeed = 35.0f;  // m/s
constexpr float kBendSpeed = 14.0f;    // m/s
constexpr float kBendAngle = 35.0f;    // degrees the line turns within kBendLook metres
constexpr float kBendLook = 45.0f;     // m
constexpr float kLookAhead = 14.0f;    // m
constexpr float kReach = 10.0f;        // m: a point this close counts as passed
constexpr float kSteerLock = 25.0f;    // degrees
constexpr float kFullLockError = 30.0f;  // degrees of heading error for full lock
constexpr float kMotorTorque = 1200.0f;  // N m per wheel, all four driven
constexpr float kBrakeTorque = 8000.0f;  // N m per wheel
constexpr int kStuckSteps = 150;       // 3 s slower than 0.5 m/s, or on its side: back on the line
constexpr float kHullMarginBase = 0.01f;  // m, as our layer gives hulls

struct Map {
    std::string_view name;
    int scene;
};
constexpr Map kMaps[] = {{"driveground", game::kDriveGroundScene}, {"cybertown", game::kCyberTownScene}};

Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }

// One static collider of the map, as it stands in the world.
struct StaticCopy {
    ColliderShape shape = ColliderShape::Box;
    Vec3 position;  // the shape's centre
    Quat rotation;
    Vec3 scale{1, 1, 1};
    Vec3 size{1, 1, 1};
    float radius = 0.5f, height = 2;
    int axis = 1;
    std::vector<Vec3> points;
    std::vector<uint32_t> indices;
    float friction = 0.6f;
    int layer = 0;
};

struct Source {
    std::vector<StaticCopy> statics;
    std::vector<Vec3> line;
    size_t triangles = 0;
    float lapLength = 0;
};

bool loadMap(const Map& m, const std::filesystem::path& dataDir, Source& out) {
    WorldConfig cfg;
    cfg.name = "physics-bench";
    cfg.dataDir = dataDir;
    cfg.seed = 7;
    cfg.headless = true;
    World world(cfg);
    WorldScope scope(world);
    world.prefs().setString(game::keys::PlayerName, "Bench");
    game::LaunchOptions o;
    o.server = "127.0.0.1:9";  // nothing answers there: the map plays offline
    game::launchGame(world, o);
    world.loadScene(m.scene);
    for (int i = 0; i < kSceneFrames; ++i) world.runFrame(Time::kFixedStep);
    const game::RaceRoute* route = world.findFirst<game::RaceRoute>();
    if (!route || route->centreLine.size() < 3) return false;
    out.line = route->centreLine;
    for (size_t i = 0; i < out.line.size(); ++i)
        out.lapLength += Vec3::distance(flat(out.line[i]), flat(out.line[(i + 1) % out.line.size()]));
    for (Collider* c : world.findAll<Collider>()) {
        if (!c->enabled() || !c->object().activeInHierarchy() || c->isTrigger() || c->attachedBody()) continue;
        // Only what a car can touch (the cars are on layer 0): the mini-map's rim is not.
        if (!world.system<PhysicsWorld>().layersCollide(0, c->object().layer())) continue;
        StaticCopy s;
        s.shape = c->shape();
        s.position = c->object().transformPoint(c->center());
        s.rotation = c->object().rotation();
        s.scale = c->object().lossyScale();
        s.scale = {std::fabs(s.scale.x), std::fabs(s.scale.y), std::fabs(s.scale.z)};
        s.friction = c->friction();
        s.layer = c->object().layer();
        switch (s.shape) {
        case ColliderShape::Box: s.size = static_cast<BoxCollider*>(c)->size(); break;
        case ColliderShape::Sphere: s.radius = static_cast<SphereCollider*>(c)->radius(); break;
        case ColliderShape::Capsule: {
            auto* cap = static_cast<CapsuleCollider*>(c);
            s.radius = cap->radius();
            s.height = cap->height();
            s.axis = static_cast<int>(cap->axis());
            break;
        }
        case ColliderShape::ConvexHull: s.points = static_cast<ConvexHullCollider*>(c)->points(); break;
        case ColliderShape::Mesh:
            s.points = static_cast<MeshCollider*>(c)->vertices();
            s.indices = static_cast<MeshCollider*>(c)->indices();
            out.triangles += s.indices.size() / 3;
            break;
        }
        out.statics.push_back(std::move(s));
    }
    return true;
}

// Where car k of n starts: evenly round the lap, alternating lanes, facing along the line.
struct Spot {
    Vec3 position;
    Quat rotation;
    size_t next;
    float lane;
};
Spot spotOf(const Source& src, int k, int n) {
    const float along = src.lapLength * static_cast<float>(k) / static_cast<float>(n);
    float walked = 0;
    const size_t count = src.line.size();
    for (size_t i = 0; i < count; ++i) {
        const Vec3 a = src.line[i], b = src.line[(i + 1) % count];
        const float seg = Vec3::distance(flat(a), flat(b));
        if (walked + seg >= along || i + 1 == count) {
            const float t = seg > 0 ? std::clamp((along - walked) / seg, 0.0f, 1.0f) : 0.0f;
            const Vec3 dir = flat(b - a).normalized();
            const float lane = n > 1 ? (k % 2 ? kLane : -kLane) : 0.0f;
            Spot s;
            s.position = a + (b - a) * t + Vec3{dir.z, 0, -dir.x} * lane;
            s.rotation = Quat::lookRotation(dir);
            s.next = (i + 1) % count;
            s.lane = lane;
            return s;
        }
        walked += seg;
    }
    return {};
}

// What the driver asks of a car this step.
struct Controls {
    float steer = 0;   // degrees, positive right
    float motor = 0;   // N m per wheel
    float brake = 0;   // N m per wheel
    bool reset = false;
};

struct Driver {
    size_t next = 0;
    float lane = 0;
    int stuck = 0;
    size_t passed = 0;  // points passed since the start

    float heading(Vec3 a, Vec3 b) const {
        return std::atan2(a.z * b.x - a.x * b.z, a.x * b.x + a.z * b.z) * kRad2Deg;
    }
    Vec3 lanePoint(const std::vector<Vec3>& line, size_t i) const {
        const Vec3 d = flat(line[(i + 1) % line.size()] - line[i]).normalized();
        return line[i] + Vec3{d.z, 0, -d.x} * lane;
    }
    Controls drive(const std::vector<Vec3>& line, Vec3 pos, Vec3 forward, Vec3 up, Vec3 velocity) {
        const size_t n = line.size();
        for (size_t guard = 0; guard < n && Vec3::distance(flat(pos), flat(lanePoint(line, next))) < kReach; ++guard) {
            next = (next + 1) % n;
            ++passed;
        }
        // Aim kLookAhead metres on along the line.
        size_t i = next;
        Vec3 aim = lanePoint(line, i);
        for (float left = kLookAhead - Vec3::distance(flat(pos), flat(aim)); left > 0;) {
            const Vec3 b = lanePoint(line, (i + 1) % n);
            const float seg = Vec3::distance(flat(aim), flat(b));
            if (seg >= left) {
                aim = aim + (b - aim) * (left / seg);
                break;
            }
            left -= seg;
            aim = b;
            i = (i + 1) % n;
        }
        float turn = 0, covered = 0;
        for (size_t j = next; covered < kBendLook; j = (j + 1) % n) {
            const Vec3 a = flat(line[(j + 1) % n] - line[j]), b = flat(line[(j + 2) % n] - line[(j + 1) % n]);
            turn += heading(a, b);
            covered += a.length();
        }
        const float error = heading(flat(forward), flat(aim - pos));
        const float speed = Vec3::dot(velocity, forward);
        const float wanted = std::fabs(turn) >= kBendAngle || std::fabs(error) >= kBendAngle ? kBendSpeed : kStraightSpeed;
        Controls c;
        c.steer = std::clamp(error / kFullLockError, -1.0f, 1.0f) * kSteerLock;
        if (speed < wanted) c.motor = kMotorTorque;
        else if (speed > wanted + 3.0f) c.brake = kBrakeTorque;
        stuck = (std::fabs(speed) < 0.5f || up.y < 0.3f) ? stuck + 1 : 0;
        if (stuck >= kStuckSteps) {
            stuck = 0;
            c.reset = true;
        }
        return c;
    }
};

struct Result {
    int steps = 0;
    int resets = 0;
    double meanSpeed = 0;  // m/s, over all cars and steps
    double seconds = 0;
    size_t lapPoints = 0;  // points car 0 passed
};

// ------------------------------------------------------------------ our layer

struct OurSide {
    World w;
    std::vector<TestCar> cars;
    std::vector<Driver> drivers;

    OurSide(const Source& src, int n) {
        for (const StaticCopy& s : src.statics) {
            SceneObject& o = w.create("Static");
            o.setPose(s.position, s.rotation);
            o.setLocalScale(s.scale);
            o.setLayer(s.layer);
            Collider* c = nullptr;
            switch (s.shape) {
            case ColliderShape::Box: c = &o.add<BoxCollider>(); static_cast<BoxCollider*>(c)->setSize(s.size); break;
            case ColliderShape::Sphere: {
                auto& sc = o.add<SphereCollider>();
                sc.setRadius(s.radius);
                c = &sc;
                break;
            }
            case ColliderShape::Capsule: {
                auto& cc = o.add<CapsuleCollider>();
                cc.setRadius(s.radius);
                cc.setHeight(s.height);
                cc.setAxis(static_cast<CapsuleCollider::Axis>(s.axis));
                c = &cc;
                break;
            }
            case ColliderShape::ConvexHull: {
                auto& hc = o.add<ConvexHullCollider>();
                hc.setPoints(s.points);
                c = &hc;
                break;
            }
            case ColliderShape::Mesh: {
                auto& mc = o.add<MeshCollider>();
                mc.setMesh(s.points, s.indices);
                c = &mc;
                break;
            }
            }
            c->setFriction(s.friction);
        }
        for (int k = 0; k < n; ++k) {
            const Spot sp = spotOf(src, k, n);
            cars.push_back(makeTestCar(w, sp.position + Vec3{0, kRideHeight + kSpawnDrop, 0}, sp.rotation));
            Driver d;
            d.next = sp.next;
            d.lane = sp.lane;
            drivers.push_back(d);
        }
        w.flushCreated();
    }
    void step(const Source& src, Result& r) {
        for (size_t k = 0; k < cars.size(); ++k) {
            TestCar& car = cars[k];
            const Quat q = car.root->rotation();
            const Vec3 v = car.body->velocity();
            r.meanSpeed += v.length();
            const Controls c = drivers[k].drive(src.line, car.root->position(), q * Vec3::forward(), q * Vec3::up(), v);
            if (c.reset) {
                ++r.resets;
                const Vec3 a = src.line[drivers[k].next], b = src.line[(drivers[k].next + 1) % src.line.size()];
                car.body->teleport(a + Vec3{0, kRideHeight + kSpawnDrop, 0}, Quat::lookRotation(flat(b - a).normalized()));
                car.body->setVelocity({});
                car.body->setAngularVelocity({});
            }
            car.setSteer(c.steer);
            car.setMotor(c.motor);
            car.setBrake(c.brake);
        }
        w.system<PhysicsWorld>().step(Time::kFixedStep);
    }
};

// ------------------------------------------------------------------ the baseline: plain Bullet

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

struct BulletSide {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld dyn{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> meshes;
    std::vector<std::vector<float>> meshVerts;
    std::vector<std::vector<int>> meshIdx;
    std::vector<std::unique_ptr<btRigidBody>> statics;
    btBoxShape box{btVector3(kCarBodySize.x * 0.5f, kCarBodySize.y * 0.5f, kCarBodySize.z * 0.5f)};
    btCompoundShape compound;
    btRaycastVehicle::btVehicleTuning tuning;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    std::vector<Driver> drivers;

    btCollisionShape* shapeOf(const StaticCopy& s) {
        const Vec3 sc = s.scale;
        switch (s.shape) {
        case ColliderShape::Box: {
            const Vec3 h = Vec3::scale(s.size, sc) * 0.5f;
            return new btBoxShape(btVector3(std::max(h.x, 1e-3f), std::max(h.y, 1e-3f), std::max(h.z, 1e-3f)));
        }
        case ColliderShape::Sphere: return new btSphereShape(s.radius * std::max({sc.x, sc.y, sc.z}));
        case ColliderShape::Capsule: {
            const float along = sc[s.axis], across = std::max(sc[(s.axis + 1) % 3], sc[(s.axis + 2) % 3]);
            const float r = s.radius * across, cyl = std::max(s.height * along - 2 * r, 0.0f);
            if (s.axis == 0) return new btCapsuleShapeX(r, cyl);
            if (s.axis == 2) return new btCapsuleShapeZ(r, cyl);
            return new btCapsuleShape(r, cyl);
        }
        case ColliderShape::ConvexHull: {
            auto* hull = new btConvexHullShape();
            for (Vec3 p : s.points) hull->addPoint(bt(Vec3::scale(p, sc)), false);
            hull->recalcLocalAabb();
            hull->setMargin(kHullMarginBase);
            return hull;
        }
        case ColliderShape::Mesh: {
            std::vector<float>& v = meshVerts.emplace_back();
            for (Vec3 p : s.points) {
                const Vec3 q = Vec3::scale(p, sc);
                v.insert(v.end(), {q.x, q.y, q.z});
            }
            std::vector<int>& idx = meshIdx.emplace_back(s.indices.begin(), s.indices.end());
            meshes.push_back(std::make_unique<btTriangleIndexVertexArray>(
                static_cast<int>(idx.size() / 3), idx.data(), 3 * static_cast<int>(sizeof(int)),
                static_cast<int>(s.points.size()), v.data(), 3 * static_cast<int>(sizeof(float))));
            return new btBvhTriangleMeshShape(meshes.back().get(), true);
        }
        }
        return nullptr;
    }

    BulletSide(const Source& src, int n) {
        dyn.setGravity(btVector3(0, -9.81f, 0));
        dyn.setForceUpdateAllAabbs(false);
        meshVerts.reserve(src.statics.size());
        meshIdx.reserve(src.statics.size());
        for (const StaticCopy& s : src.statics) {
            shapes.emplace_back(shapeOf(s));
            // Bullet's raycaster stands a wheel only on rigid bodies: static ones of mass 0, as a
            // Bullet user builds a level.
            btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shapes.back().get());
            info.m_startWorldTransform = btTransform(bt(s.rotation), bt(s.position));
            info.m_friction = s.friction;
            auto o = std::make_unique<btRigidBody>(info);
            dyn.addRigidBody(o.get());
            // Tuned as our layer is: the level sleeps, so the step refreshes only the cars' bounds.
            o->setActivationState(ISLAND_SLEEPING);
            statics.push_back(std::move(o));
        }
        // The body's origin is its centre of mass, as in our layer.
        btTransform part;
        part.setIdentity();
        part.setOrigin(bt(kShiftCentre * -1.0f));
        compound.addChildShape(part, &box);
        btVector3 inertia;
        box.calculateLocalInertia(kCarMass, inertia);
        // The suspension as our wheel colliders have it: per kilogram of the body's mass.
        tuning.m_suspensionStiffness = kSpring / kCarMass;
        tuning.m_suspensionDamping = kDamper / kCarMass;
        tuning.m_suspensionCompression = kDamper / kCarMass;
        tuning.m_maxSuspensionTravelCm = kTravel * 100.0f;
        tuning.m_frictionSlip = 1.5f;
        tuning.m_maxSuspensionForce = 4.0f * kCarMass * 9.81f;
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(&dyn);
        for (int k = 0; k < n; ++k) {
            const Spot sp = spotOf(src, k, n);
            btRigidBody::btRigidBodyConstructionInfo info(kCarMass, nullptr, &compound, inertia);
            auto b = std::make_unique<btRigidBody>(info);
            const Vec3 origin = sp.position + Vec3{0, kRideHeight + kSpawnDrop, 0};
            b->setWorldTransform(btTransform(bt(sp.rotation), bt(origin + sp.rotation * kShiftCentre)));
            b->setActivationState(DISABLE_DEACTIVATION);
            dyn.addRigidBody(b.get());
            auto v = std::make_unique<btRaycastVehicle>(tuning, b.get(), raycaster.get());
            v->setCoordinateSystem(0, 1, 2);
            for (int i = 0; i < 4; ++i) {
                btWheelInfo& wi = v->addWheel(bt(kWheelMounts[i] - kShiftCentre), btVector3(0, -1, 0),
                                              btVector3(-1, 0, 0), kTravel, kWheelRadius, tuning, i < 2);
                wi.m_rollInfluence = 0.1f;
            }
            dyn.addAction(v.get());
            bodies.push_back(std::move(b));
            vehicles.push_back(std::move(v));
            Driver d;
            d.next = sp.next;
            d.lane = sp.lane;
            drivers.push_back(d);
        }
    }
    ~BulletSide() {
        for (auto& v : vehicles) dyn.removeAction(v.get());
        for (auto& b : bodies) dyn.removeRigidBody(b.get());
        for (auto& o : statics) dyn.removeRigidBody(o.get());
    }
    void step(const Source& src, Result& r) {
        for (size_t k = 0; k < vehicles.size(); ++k) {
            btRaycastVehicle& v = *vehicles[k];
            btRigidBody& b = *bodies[k];
            const btTransform& t = b.getWorldTransform();
            const Quat q{t.getRotation().x(), t.getRotation().y(), t.getRotation().z(), t.getRotation().w()};
            const Vec3 vel = vec(b.getLinearVelocity());
            r.meanSpeed += vel.length();
            const Vec3 origin = vec(t.getOrigin()) - q * kShiftCentre;
            const Controls c = drivers[k].drive(src.line, origin, q * Vec3::forward(), q * Vec3::up(), vel);
            if (c.reset) {
                ++r.resets;
                const Vec3 a = src.line[drivers[k].next], nb = src.line[(drivers[k].next + 1) % src.line.size()];
                const Quat rot = Quat::lookRotation(flat(nb - a).normalized());
                b.setWorldTransform(btTransform(bt(rot), bt(a + Vec3{0, kRideHeight + kSpawnDrop, 0} + rot * kShiftCentre)));
                b.setLinearVelocity(btVector3(0, 0, 0));
                b.setAngularVelocity(btVector3(0, 0, 0));
                v.resetSuspension();
            }
            for (int i = 0; i < 4; ++i) {
                v.applyEngineForce(c.motor / kWheelRadius, i);
                // Bullet's brake is the largest impulse a wheel's rolling friction gives in a step.
                v.setBrake(c.brake / kWheelRadius * Time::kFixedStep, i);
            }
            v.setSteeringValue(c.steer * kDeg2Rad, 0);
            v.setSteeringValue(c.steer * kDeg2Rad, 1);
        }
        dyn.stepSimulation(Time::kFixedStep, 0, Time::kFixedStep);
    }
};

template <class Side>
Result runSide(const Source& src, int cars, int steps, bool untilLap = false) {
    Side side(src, cars);
    Result r;
    const auto t0 = std::chrono::steady_clock::now();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (; untilLap ? side.drivers[0].passed < src.line.size() && r.steps < kMaxLapSteps : r.steps < steps; ++r.steps)
        side.step(src, r);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT("measured");
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.meanSpeed /= std::max(1, r.steps * cars);
    r.lapPoints = side.drivers[0].passed;
    return r;
}

long long readTotal(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    long long total = -1;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + line.find(':') + 1);
    return total;
}

std::vector<int> listOf(const std::string& s) {
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (int v = std::atoi(item.c_str()); v > 0) out.push_back(v);
    return out;
}

// Instructions per car-step of one side, counted by callgrind in a child process; -1 on failure.
double countInstructions(const std::filesystem::path& tmp, std::string_view map, std::string_view side, int cars,
                         int steps) {
    const std::string tag = std::string(map) + "-" + std::string(side) + "-" + std::to_string(cars);
    const auto out = tmp / (tag + ".callgrind");
    const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out.string() + " " +
                            std::filesystem::canonical("/proc/self/exe").string() + " --child " + std::string(map) +
                            " --side " + std::string(side) + " --cars " + std::to_string(cars) + " --steps " +
                            std::to_string(steps) + " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    long long total = -1;
    for (const auto& f : std::filesystem::directory_iterator(tmp))
        if (f.path().filename().string().rfind(out.filename().string(), 0) == 0) total = std::max(total, readTotal(f.path()));
    return total < 0 ? -1 : static_cast<double>(total) / (static_cast<double>(steps) * cars);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string only, child, side;
    std::vector<int> counts{1, 20, 50, 200}, counted{1, 20};
    int steps = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view a = argv[i];
        if (a == "--map") only = argv[i + 1];
        else if (a == "--cars") counts = listOf(argv[i + 1]);
        else if (a == "--instructions") counted = listOf(argv[i + 1]);
        else if (a == "--child") child = argv[i + 1];
        else if (a == "--side") side = argv[i + 1];
        else if (a == "--steps") steps = std::atoi(argv[i + 1]);
    }
    const auto tmp = std::filesystem::temp_directory_path() / ("velmora-physics-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    if (!child.empty()) {
        // Inside callgrind: one side, one count, the given steps.
        int rc = 2;
        for (const Map& m : kMaps) {
            if (m.name != child) continue;
            Source src;
            if (!loadMap(m, tmp / "data", src)) break;
            const int cars = counts.empty() ? 1 : counts.front();
            if (side == "ours") runSide<OurSide>(src, cars, steps);
            else runSide<BulletSide>(src, cars, steps);
            rc = 0;
        }
        std::filesystem::remove_all(tmp);
        return rc;
    }
    int failed = 0;
    std::printf("our car (body + four wheel colliders, our physics world) against Bullet's raycast vehicle, the same\n"
                "static colliders, the same driver, laps of the race route at race pace (%.0f m/s straights, %.0f m/s "
                "bends)\n",
                kStraightSpeed, kBendSpeed);
    for (const Map& m : kMaps) {
        if (!only.empty() && m.name != only) continue;
        Source src;
        if (!loadMap(m, tmp / ("data-" + std::string(m.name)), src)) {
            std::printf("%s: no race route\n", std::string(m.name).c_str());
            ++failed;
            continue;
        }
        const Result lap = runSide<OurSide>(src, 1, 0, true);
        const int lapSteps = lap.steps;
        std::printf("\n%s: %zu static colliders (%zu mesh triangles), route %.0f m; %d steps counted (our single car's "
                    "lap%s)\n",
                    std::string(m.name).c_str(), src.statics.size(), src.triangles, src.lapLength, lapSteps,
                    lap.lapPoints >= src.line.size() ? "" : ", NOT CLOSED");
        std::printf("%6s | %14s %14s %7s | %12s %12s %7s | %11s | %9s\n", "cars", "ours instr", "raycast instr",
                    "ratio", "ours us", "raycast us", "ratio", "mean m/s", "resets");
        for (int n : counts) {
            std::vector<double> ours, base;
            Result ro, rb;
            for (int k = 0; k < kTimedRuns; ++k) {
                ro = runSide<OurSide>(src, n, lapSteps);
                rb = runSide<BulletSide>(src, n, lapSteps);
                ours.push_back(ro.seconds * 1e6 / (static_cast<double>(lapSteps) * n));
                base.push_back(rb.seconds * 1e6 / (static_cast<double>(lapSteps) * n));
            }
            double io = -1, ib = -1;
            if (std::find(counted.begin(), counted.end(), n) != counted.end()) {
                io = countInstructions(tmp, m.name, "ours", n, lapSteps);
                ib = countInstructions(tmp, m.name, "raycast", n, lapSteps);
                if (io < 0 || ib < 0) ++failed;
            }
            char instr[64] = "";
            if (io > 0 && ib > 0)
                std::snprintf(instr, sizeof instr, "%12.1f k %12.1f k %7.2f", io / 1000, ib / 1000, io / ib);
            else
                std::snprintf(instr, sizeof instr, "%14s %14s %7s", "-", "-", "-");
            std::printf("%6d | %s | %12.2f %12.2f %7.2f | %5.1f %5.1f | %4d %4d\n", n, instr, median(ours), median(base),
                        median(ours) / median(base), ro.meanSpeed, rb.meanSpeed, ro.resets, rb.resets);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(tmp);
    return failed ? 1 : 0;
}
