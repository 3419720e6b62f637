// Body damage: the two kinds' guards, falloff and limits on hand-made hits, and a car template
// driven into a wall, whose drawn shell dents while its colliders stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/content/cars.h"
#include "game/vehicle/vehicle_damage.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace {

using game::MeshesDeformation;
using game::VehicleDamage;
using vel::Vec3;

constexpr float kFrame = 1.0f / 60.0f;

// A hit on side `p` of the car, the other side coming at `speed` along the normal.
vel::Collision hitAt(Vec3 p, Vec3 normal, Vec3 relativeVelocity, Vec3 impulse = {}) {
    vel::Collision c;
    c.relativeVelocity = relativeVelocity;
    c.impulse = impulse;
    c.points[0] = {p, normal, -0.01f};
    c.pointCount = 1;
    return c;
}

// A car at the origin whose "Shell" holds vertices at the given places.
struct DentRig {
    vel::World w;
    vel::SceneObject* car = nullptr;
    vel::MeshRenderer* shell = nullptr;
    VehicleDamage* damage = nullptr;
    vel::AudioSource* sound = nullptr;

    explicit DentRig(std::vector<Vec3> vertices) {
        car = &w.create("Car");
        vel::SceneObject& s = w.create("Shell", car);
        auto mesh = std::make_shared<vel::Mesh>();
        mesh->positions = std::move(vertices);
        shell = &s.add<vel::MeshRenderer>(mesh, nullptr);
        sound = &car->add<vel::AudioSource>();
        sound->clip = vel::ClipGenerator::crash(0);
        damage = &car->add<VehicleDamage>();
        damage->crashSound = sound;
        w.flushCreated();
        w.runFrame(kFrame);
    }
    Vec3 vertex(size_t i) { return shell->mesh->positions[i]; }
};

} // namespace

TEST(Damage, VehicleDamageFallsOffToNothingAtHalfAUnitAndAStrengthOf25GivesHalfTheForce) {
    const Vec3 p{0, 0, 2};  // 2 units in front of the car's origin
    DentRig r({p + Vec3{0.25f, 0, 0}, p + Vec3{0.5f, 0, 0}, p + Vec3{0, 0.6f, 0}});
    r.damage->hit(hitAt(p, {0, 0, -1}, {0, 0, 25}));
    EXPECT_FLOAT_EQ(r.damage->colStrength, 25.0f);
    // 0.25 away: 0.75 × force 0.5 × maxMoveDelta 1, pushed away from the contact point.
    EXPECT_NEAR(r.vertex(0).x, 0.25f + 0.375f, 1e-5f);
    EXPECT_EQ(r.vertex(1), p + Vec3(0.5f, 0, 0)) << "0.5 away is outside the range";
    EXPECT_EQ(r.vertex(2), p + Vec3(0, 0.6f, 0));
    EXPECT_TRUE(r.sound->isPlaying());
    EXPECT_NEAR(r.sound->volume, 25.0f / 200.0f, 1e-6f);

    // The vertical part of the approach counts a tenth; the form with one 4-vector is the same push.
    DentRig v({p + Vec3{0.25f, 0, 0}});
    v.damage->hit(hitAt(p, {0, 0, -1}, {0, 0, 0.0f}));
    EXPECT_EQ(v.vertex(0), p + Vec3(0.25f, 0, 0)) << "no strength, no dent";
    v.damage->OnMeshForce(vel::Vec4{p.x, p.y, p.z, 2.0f});  // clamped to 1
    EXPECT_NEAR(v.vertex(0).x, 0.25f + 0.75f, 1e-5f);
}

TEST(Damage, VehicleDamageIgnoresHitsNearTheOriginAndHitsWhileTheCrashStillSounds) {
    struct Case {
        const char* what;
        Vec3 point;
        bool soundPlaying;
    } cases[] = {{"within 1 unit of the origin", {0, 0, 0.9f}, false},
                 {"the crash sound still playing", {0, 0, 2}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DentRig r({c.point + Vec3{0.2f, 0, 0}});
        if (c.soundPlaying) r.sound->play();
        r.damage->hit(hitAt(c.point, {0, 0, -1}, {0, 0, 40}));
        EXPECT_EQ(r.vertex(0), c.point + Vec3(0.2f, 0, 0));
        EXPECT_EQ(r.sound->isPlaying(), c.soundPlaying) << "no sound of its own";
    }
    // A mesh shared with another holder is copied before the dent: the other keeps its shape.
    DentRig r({{0.2f, 0, 2}});
    vel::SceneObject& other = r.w.create("Other");
    vel::MeshRenderer& twin = other.add<vel::MeshRenderer>(r.shell->mesh, nullptr);
    r.damage->hit(hitAt({0, 0, 2}, {0, 0, -1}, {0, 0, 50}));
    EXPECT_NE(r.shell->mesh, twin.mesh);
    EXPECT_EQ(twin.mesh->positions[0], Vec3(0.2f, 0, 2));
    EXPECT_NE(r.vertex(0), Vec3(0.2f, 0, 2));
}

// Every copy of a car shows one mesh until it is dented: a hit that moves no vertex leaves the
// mesh shared (copying it for nothing cost every world a shell per bump); a dent makes it its own.
TEST(Damage, AMeshStaysSharedUntilAHitMovesAVertex) {
    const Vec3 p{0, 0, 2};
    struct Case {
        const char* what;
        Vec3 point;
        Vec3 approach;
        bool dents;
    } cases[] = {
        {"no strength", p, {0, 0, 0}, false},
        {"out of range of every vertex", p + Vec3{0, 0, 3}, {0, 0, 25}, false},
        {"a dent", p, {0, 0, 25}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DentRig r({p + Vec3{0.25f, 0, 0}});
        vel::SceneObject& other = r.w.create("Other");
        vel::MeshRenderer& twin = other.add<vel::MeshRenderer>(r.shell->mesh, nullptr);
        r.damage->hit(hitAt(c.point, {0, 0, -1}, c.approach));
        EXPECT_EQ(r.shell->mesh != twin.mesh, c.dents);
        EXPECT_EQ(r.vertex(0) != p + Vec3(0.25f, 0, 0), c.dents);
        EXPECT_EQ(twin.mesh->positions[0], p + Vec3(0.25f, 0, 0));
    }
}

TEST(Damage, MeshesDeformationMovesEachAxisAtMostMaxDeformDownAndStopsAVertexThatMovedThatFar) {
    vel::World w;
    vel::SceneObject& o = w.create("Shell");
    auto mesh = std::make_shared<vel::Mesh>();
    // Around a contact at (1, 1, 1): a vertex on it, one 0.1 away, one outside the radius.
    mesh->positions = {{1, 1, 1}, {1.1f, 1, 1}, {1.5f, 1, 1}};
    vel::MeshRenderer& r = o.add<vel::MeshRenderer>(mesh, nullptr);
    MeshesDeformation& d = o.add<MeshesDeformation>();
    w.flushCreated();
    w.runFrame(kFrame);

    d.hit(hitAt({1, 1, 1}, {0, 1, 0}, {}, {0, 1.0f, 0}));
    EXPECT_EQ(r.mesh->positions[0], Vec3(1, 1, 1)) << "an impulse of 1 dents nothing";

    d.hit(hitAt({1, 1, 1}, {0, 1, 0}, {}, {0, 5.0f, 0}));
    // On the point k = 1: each axis min(1 × 1, 0.1) = 0.1, subtracted.
    EXPECT_NEAR(r.mesh->positions[0].x, 0.9f, 1e-5f);
    EXPECT_NEAR(r.mesh->positions[0].y, 0.9f, 1e-5f);
    EXPECT_NEAR(r.mesh->positions[0].z, 0.9f, 1e-5f);
    // 0.1 away, k = 0.5: 0.5 per axis, capped at 0.1.
    EXPECT_NEAR(r.mesh->positions[1].x, 1.0f, 1e-5f);
    EXPECT_EQ(r.mesh->positions[2], Vec3(1.5f, 1, 1));
    // The first vertex has moved 0.17 from its start: it no longer moves.
    const Vec3 before = r.mesh->positions[0];
    d.hit(hitAt({0.9f, 0.9f, 0.9f}, {0, 1, 0}, {}, {0, 5.0f, 0}));
    EXPECT_EQ(r.mesh->positions[0], before);
    // A contact on the negative side of an axis moves nothing along it (clamped at 0).
    vel::World w2;
    vel::SceneObject& o2 = w2.create("Shell");
    auto m2 = std::make_shared<vel::Mesh>();
    m2->positions = {{-1, 1, -1}};
    vel::MeshRenderer& r2 = o2.add<vel::MeshRenderer>(m2, nullptr);
    MeshesDeformation& d2 = o2.add<MeshesDeformation>();
    d2.damageMultiplier = 0.5f;
    w2.flushCreated();
    w2.runFrame(kFrame);
    d2.hit(hitAt({-1, 1, -1}, {0, 1, 0}, {}, {0, 5.0f, 0}));
    EXPECT_EQ(r2.mesh->positions[0], Vec3(-1, 0.95f, -1));
}

TEST(Damage, ACarDrivenIntoAWallDentsItsDrawnShellAndKeepsItsColliders) {
    for (std::string_view name : {game::kHatchbackTemplate, game::kSportsCarTemplate}) {
        SCOPED_TRACE(name);
        vel::World w;
        game::registerCarTemplates(w);
        vel::SceneObject& ground = w.create("Ground");
        ground.setPosition({0, -0.5f, 0});
        ground.add<vel::BoxCollider>().setSize({60, 1, 60});
        vel::SceneObject& wall = w.create("Wall");
        wall.setPosition({0, 1, 12});
        wall.add<vel::BoxCollider>().setSize({20, 2, 1});
        vel::SceneObject* car = w.instantiate(name, {0, 0.1f, 0});
        ASSERT_NE(car, nullptr);
        w.flushCreated();
        for (int i = 0; i < 30; ++i) w.runFrame(kFrame);  // settle on the springs
        vel::SceneObject* shell = car->findChild(game::kCarBodyPart);
        ASSERT_NE(shell, nullptr);
        const std::vector<Vec3> start = shell->get<vel::MeshRenderer>()->mesh->positions;
        const uint32_t shape = shell->get<vel::BoxCollider>()->shapeVersion();
        const int colliders = w.system<vel::PhysicsWorld>().colliderCount();
        car->get<vel::RigidBody>()->setVelocity({0, 0, 14});
        for (int i = 0; i < 90; ++i) w.runFrame(kFrame);
        const auto& now = shell->get<vel::MeshRenderer>()->mesh->positions;
        ASSERT_EQ(now.size(), start.size());
        float moved = 0;
        for (size_t i = 0; i < now.size(); ++i) moved = std::max(moved, Vec3::distance(now[i], start[i]));
        EXPECT_GT(moved, 0.02f) << "the front is dented";
        EXPECT_EQ(shell->get<vel::BoxCollider>()->shapeVersion(), shape) << "no collider rebuilt";
        EXPECT_EQ(w.system<vel::PhysicsWorld>().colliderCount(), colliders);
    }
}
