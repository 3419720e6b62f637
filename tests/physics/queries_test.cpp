/*
 * Checks what PhysicsWorld's queries find: rays, sphere casts and overlaps against a fixed scene,
 * each collider shape by a ray from above, and static colliders after each kind of change. The
 * QueryScene tests run no physics step, so they rely on flushCreated alone to make new colliders
 * visible to queries. Changes to colliders that already exist are checked after a step instead.
 * Expected distances are the ray's start height minus the height of the surface it should meet.
 */
#include <gtest/gtest.h>

#include "physics/physics_scenes.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/convex_hull_collider.h"
#include "platform/physics/sphere_collider.h"

using namespace vel;
using namespace vel::test;

namespace {

constexpr int kGroundLayer = 0;
// A layer number, not a mask: queries take the bit 1u << 5.
constexpr int kZoneLayer = 5;

// Ground on layer 0 with its top at y = 0; a trigger slab on layer 5 from y = 2 to 3; a floating
// body at y = 6 (top at 6.5) with a lid part on layer 7 on top of it (top at 7).
struct QueryScene : ::testing::Test {
    // Members are initialised in the order they are declared, so w has to stay above pw and
    // ground, which are built from it.
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    SceneObject& ground = makeGroundBox(w, {100, 1, 100});
    SceneObject* zone = nullptr;
    SceneObject* crate = nullptr;
    SceneObject* lid = nullptr;

    void SetUp() override {
        zone = &w.create("Zone");
        zone->setPosition({0, 2.5f, 0});
        zone->setLayer(kZoneLayer);
        auto& t = zone->add<BoxCollider>();
        t.setSize({10, 1, 10});
        t.setTrigger(true);
        crate = &w.create("Crate");
        crate->setPosition({20, 6, 0});
        crate->add<RigidBody>().setUseGravity(false);
        crate->add<BoxCollider>();
        lid = &w.create("Lid", crate);
        // The lid's centre is at 6 + 0.75 = 6.75 and it is 0.5 high, so it spans y = 6.5 to 7 and
        // rests on the crate's top face. Having no RigidBody of its own, it counts as part of the
        // crate's body.
        lid->setLocalPosition({0, 0.75f, 0});
        lid->setLayer(7);
        lid->add<BoxCollider>().setSize({1, 0.5f, 1});
        w.flushCreated();
    }
};

// One row of the ray table: the query's filter and what it should report. The distance is not
// looked at when no hit is expected.
struct RayCase {
    const char* name;
    uint32_t mask;
    TriggerQuery triggers;
    const char* expected;  // object name, or nullptr for no hit
    float distance;
};

} // namespace

TEST_F(QueryScene, RayCastsHonourTheMaskAndTheTriggerChoice) {
    // All layers with only the zone's bit cleared.
    const uint32_t noZone = kAllLayers & ~(1u << kZoneLayer);
    const RayCase cases[] = {
        {"default mask and triggers", kDefaultQueryLayers, TriggerQuery::UseDefault, "Zone", 7},
        {"triggers ignored", kAllLayers, TriggerQuery::Ignore, "Ground", 10},
        {"triggers collide", kAllLayers, TriggerQuery::Collide, "Zone", 7},
        {"zone layer masked", noZone, TriggerQuery::Collide, "Ground", 10},
        {"only the zone layer", 1u << kZoneLayer, TriggerQuery::Collide, "Zone", 7},
        {"nothing", 0, TriggerQuery::Collide, nullptr, 0},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The ray falls from y = 10 inside the slab's footprint and far from the crate at x = 20.
        // It meets the zone's top at y = 3 after 7 m or, with the zone filtered out, the ground at
        // y = 0 after 10 m.
        auto hit = pw.raycast({1, 10, 1}, {0, -1, 0}, 50, c.mask, c.triggers);
        if (!c.expected) {
            EXPECT_FALSE(hit);
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->object->name(), c.expected);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
        EXPECT_NEAR(hit->point.y, 10 - c.distance, 1e-3f);
        EXPECT_NEAR(hit->normal.y, 1, 1e-4f);
        EXPECT_EQ(hit->collider, hit->object->get<Collider>());
    }
    // Turns off the world-wide setting that UseDefault falls back on, so the same call with
    // default arguments now goes through the zone to the ground.
    pw.setQueriesHitTriggers(false);
    EXPECT_EQ(pw.raycast({1, 10, 1}, {0, -1, 0})->object, &ground);
}

TEST_F(QueryScene, RaysTellABodysPartsApartByTheirOwnLayer) {
    auto top = pw.raycast({20, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(top);
    EXPECT_EQ(top->object, lid);
    // The hit names the part as its object, but the crate's body as its body.
    EXPECT_EQ(top->body, crate->get<RigidBody>());
    EXPECT_NEAR(top->distance, 3.0f, 1e-3f);
    // With the lid's layer masked out the ray goes on to the crate's own top: 10 - 6.5 = 3.5
    // instead of 10 - 7 = 3.
    auto under = pw.raycast({20, 10, 0}, {0, -1, 0}, kUnlimitedDistance, kAllLayers & ~(1u << 7));
    ASSERT_TRUE(under);
    EXPECT_EQ(under->object, crate);
    EXPECT_NEAR(under->distance, 3.5f, 1e-3f);
    EXPECT_EQ(lid->get<BoxCollider>()->attachedBody(), crate->get<RigidBody>());
}

TEST_F(QueryScene, RayLengthAndBadRaysAreHandled) {
    // The zone's top is 7 m down, so 6.9 falls short and 7.1 reaches it.
    EXPECT_FALSE(pw.raycast({1, 10, 1}, {0, -1, 0}, 6.9f));
    EXPECT_TRUE(pw.raycast({1, 10, 1}, {0, -1, 0}, 7.1f));
    // A zero direction, a NaN origin and a negative length each count as a miss instead of
    // upsetting the query; the last ray is valid but points up at nothing.
    EXPECT_FALSE(pw.raycast({1, 10, 1}, {0, 0, 0}));
    EXPECT_FALSE(pw.raycast({NAN, 10, 1}, {0, -1, 0}));
    EXPECT_FALSE(pw.raycast({1, 10, 1}, {0, -1, 0}, -1));
    EXPECT_FALSE(pw.raycast({1, 10, 1}, {0, 1, 0}));
    SceneObject& far = w.create("Far");
    far.setPosition({0, 0, 5000});
    far.add<SphereCollider>().setRadius(2);
    w.flushCreated();
    auto hit = pw.raycast({0, 0, 0}, {0, 0, 3}, kUnlimitedDistance);  // direction need not be unit length
    ASSERT_TRUE(hit);
    // The sphere's near side is at 5000 - 2 = 4998. The distance is in metres although the
    // direction has length 3; in units of that direction it would be 1666.
    EXPECT_NEAR(hit->distance, 4998, 0.05f);
}

TEST_F(QueryScene, SphereCastAndOverlapFindWhatTheCameraNeeds) {
    auto hit = pw.sphereCast({20, 10, 0}, 0.25f, {0, -1, 0}, 20, kAllLayers, TriggerQuery::Ignore);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, lid);
    // The distance is how far the sphere's centre travels: it stops 0.25 above the lid's top at 7,
    // and 10 - 7.25 = 2.75.
    EXPECT_NEAR(hit->distance, 2.75f, 0.02f);
    EXPECT_FALSE(pw.sphereCast({20, 10, 0}, 0.25f, {0, 1, 0}, 20));

    std::vector<Collider*> found;
    // The sphere spans y = 1.5 to 3.5, which takes in the slab but not the ground, so refusing
    // triggers further down leaves nothing to find.
    EXPECT_EQ(pw.overlapSphere({0, 2.5f, 0}, 1, found, kAllLayers, TriggerQuery::Collide), 1u);
    EXPECT_EQ(found.at(0), zone->get<BoxCollider>());
    found.clear();
    EXPECT_EQ(pw.overlapSphere({0, 2.5f, 0}, 1, found, kAllLayers, TriggerQuery::Ignore), 0u);
    // Reaching from y = 5.2 to 7.2, the sphere touches crate and lid. An overlap lists colliders,
    // so one body can appear more than once.
    EXPECT_EQ(pw.overlapSphere({20, 6.2f, 0}, 1, found), 2u) << "both parts of the crate";
    EXPECT_EQ(pw.overlapSphere({0, 0, 0}, -1, found), 0u);
}

TEST(Shapes, EveryKindCollidesAndBadDescriptionsAreRefusedWithALogLine) {
    World w;
    // Capture starts before any shape is described, so that the warnings about the bad ones are on
    // record for the checks below.
    w.log().startCapture(LogLevel::Warn);
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    // The return type is spelled out because a deduced one would drop the reference and try to
    // return the object by value.
    auto place = [&](const char* name, float x) -> SceneObject& {
        SceneObject& o = w.create(name);
        o.setPosition({x, 0, 0});
        return o;
    };
    place("Box", 0).add<BoxCollider>().setSize({2, 2, 2});
    place("Sphere", 10).add<SphereCollider>().setRadius(1);
    place("Capsule", 20).add<CapsuleCollider>().setHeight(2);
    place("Hull", 30).add<ConvexHullCollider>().setPoints({{-1, -1, -1}, {1, -1, -1}, {0, -1, 1}, {0, 1, 0}});
    // The index order 0, 2, 1 makes the triangle face up: its edges (1, 0, 2) and (2, 0, 0) have
    // the cross product (0, 4, 0).
    place("Mesh", 40).add<MeshCollider>().setMesh({{-1, 1, -1}, {1, 1, -1}, {0, 1, 1}}, {0, 2, 1});
    // Index 7 points past the three vertices.
    place("BadMesh", 50).add<MeshCollider>().setMesh({{-1, 1, -1}, {1, 1, -1}, {0, 1, 1}}, {0, 1, 7});
    place("BadHull", 60).add<ConvexHullCollider>().setPoints({{0, 0, 0}, {NAN, 0, 0}, {1, 1, 1}, {1, 0, 1}});
    place("BadBox", 70).add<BoxCollider>().setSize({-1, INFINITY, 1});
    w.flushCreated();
    // Each good shape tops out at y = 1: half the box's and the capsule's height of 2, the
    // sphere's radius, the hull's apex and the flat triangle.
    const float expectedTop[] = {1, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        auto hit = pw.raycast({10.0f * i, 10, 0}, {0, -1, 0});
        ASSERT_TRUE(hit) << i;
        EXPECT_NEAR(hit->point.y, expectedTop[i], 0.02f) << i;
    }
    // This world has no ground, so a ray over a refused shape must hit nothing at all.
    for (float x : {50.0f, 60.0f, 70.0f}) EXPECT_FALSE(pw.raycast({x, 10, 0}, {0, -1, 0})) << x;
    EXPECT_TRUE(w.log().hasLineContaining("'BadMesh' has no shape: index out of range"));
    EXPECT_TRUE(w.log().hasLineContaining("'BadHull' has no shape"));
    EXPECT_TRUE(w.log().hasLineContaining("'BadBox' has no shape"));

    // A fixed description takes effect at the next step.
    w.find("BadMesh")->get<MeshCollider>()->setMesh({{-1, 1, -1}, {1, 1, -1}, {0, 1, 1}}, {0, 2, 1});
    runSteps(w, 1);
    EXPECT_TRUE(pw.raycast({50, 10, 0}, {0, -1, 0}));
}

// The step visits a static collider only when something about it may have changed; each kind of
// change must still reach it: its object moved, an ancestor moved, a new parent, a new layer, a
// new shape size, a new friction.
TEST(StaticColliders, FollowTheirObjectAncestorsParentLayerShapeAndMaterial) {
    World w;
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    SceneObject& base = w.create("Base");
    SceneObject& other = w.create("Other");
    other.setPosition({-20, 0, 0});
    SceneObject& slab = w.create("Slab", &base);
    auto& box = slab.add<BoxCollider>();
    box.setSize({2, 1, 2});
    w.flushCreated();
    auto step = [&] { runSteps(w, 1); };
    // True only if the first thing under (x, z) is the slab itself. The slab reaches 1 m to each
    // side, and every move below is longer than that, so the old spot can be tested as empty.
    auto hitAt = [&](float x, float z = 0, uint32_t mask = kAllLayers) {
        auto h = pw.raycast({x, 5, z}, {0, -1, 0}, 10, mask);
        return h && h->collider == &box;
    };
    for (int i = 0; i < 3; ++i) step();  // long enough to be left alone
    EXPECT_TRUE(hitAt(0));
    slab.setLocalPosition({4, 0, 0});
    step();
    EXPECT_TRUE(hitAt(4)) << "its object moved";
    EXPECT_FALSE(hitAt(0));
    base.setPosition({10, 0, 0});
    step();
    EXPECT_TRUE(hitAt(14)) << "its parent moved";
    EXPECT_FALSE(hitAt(4));
    // With false the slab keeps its local position of 4 under the new parent, so it jumps to -20 +
    // 4 = -16.
    slab.setParent(&other, false);
    step();
    EXPECT_TRUE(hitAt(-16)) << "a new parent";
    other.setPosition({-30, 0, 0});
    step();
    EXPECT_TRUE(hitAt(-26)) << "the new parent moved";
    // Brings the slab back to x = -16 for the remaining checks; base is no longer its parent and
    // has no say in where it is.
    other.setPosition({-20, 0, 0});
    base.setPosition({0, 0, 0});
    step();
    slab.setLayer(5);
    step();
    EXPECT_FALSE(hitAt(-16, 0, kAllLayers & ~(1u << 5))) << "a new layer";
    EXPECT_TRUE(hitAt(-16));
    // The slab now reaches 5 m each way in z, so z = 4 is a hit that the old reach of 1 m would
    // miss.
    box.setSize({2, 1, 10});
    step();
    EXPECT_TRUE(hitAt(-16, 4)) << "a new size";
    // A new friction: a box sliding on the slab stops much sooner.
    SceneObject& slider = w.create("Slider");
    slider.setPosition({-16, 1.0f, -4});
    auto& rb = slider.add<RigidBody>();
    rb.setMass(1);
    auto& sb = slider.add<BoxCollider>();
    sb.setSize({0.5f, 1, 0.5f});
    sb.setFriction(1);
    w.flushCreated();
    // Puts the slider back at the same start, lets it settle on the slab for 20 steps, then pushes
    // it and reports how far it got in 10 steps. The two runs differ only in the slab's friction.
    auto slide = [&] {
        slider.setPose({-16, 1.0f, -4}, Quat{});
        rb.setVelocity({});
        runSteps(w, 20);
        rb.setVelocity({0, 0, 3});
        runSteps(w, 10);
        return slider.position().z;
    };
    box.setFriction(0);
    const float slippery = slide();
    box.setFriction(2);
    EXPECT_LT(slide(), slippery - 0.2f) << "a new friction";
}

TEST(Queries, AStaticRaycastLooksPastBodiesAndTriggers) {
    World w;
    makeGroundBox(w);
    SceneObject& box = w.create("Box");
    box.setPosition({0, 2, 0});
    box.add<RigidBody>().setUseGravity(false);
    box.add<BoxCollider>().setSize({1, 1, 1});
    SceneObject& zone = w.create("Zone");
    zone.setPosition({0, 4, 0});
    auto& t = zone.add<BoxCollider>();
    t.setSize({2, 1, 2});
    t.setTrigger(true);
    w.flushCreated();
    w.runFrame(Time::kFixedStep);
    PhysicsWorld& pw = w.system<PhysicsWorld>();
    // The ray passes the ignored trigger at y = 3.5 to 4.5 and stops at the box's top at 2.5.
    const auto any = pw.raycast({0, 10, 0}, Vec3::down(), 20, kDefaultQueryLayers, TriggerQuery::Ignore);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->object, &box);
    // The zone has no body, so skipping bodies alone would still stop the ray there; the ground is
    // reached only if triggers are passed over as well.
    const auto ground = pw.raycastStatic({0, 10, 0}, Vec3::down(), 20);
    ASSERT_TRUE(ground);
    EXPECT_EQ(ground->body, nullptr);
    EXPECT_NEAR(ground->point.y, 0.0f, 1e-4f);
    EXPECT_FALSE(pw.raycastStatic({0, 10, 0}, Vec3::down(), 5)) << "the ground is out of reach";
}
