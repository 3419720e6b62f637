#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/netsync/car_lag_compensation.h"
#include "loopback_room.h"
#include "platform/core/world.h"
#include "platform/net/net_stream.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "server/embedded_server.h"

using game::CarLagCompensation;
using vel::NetStream;
using vel::NetValue;
using vel::Quat;
using vel::Vec3;

namespace {

constexpr float kStep = 0.02f;
constexpr float kFrame = 1.0f / 60.0f;

// The rule a copy is driven by: following its target (the default), or pulled toward it at the
// bounded speeds (the held rule).
enum class Rule { follow, held };

// A floating box (no gravity) with the replication component, outside any room.
struct Car {
    vel::World world{vel::WorldConfig{"netsync"}};
    vel::SceneObject* obj = nullptr;
    vel::RigidBody* body = nullptr;
    CarLagCompensation* rep = nullptr;

    explicit Car(Rule rule = Rule::follow) {
        vel::WorldScope scope(world);
        world.log().startCapture();
        obj = &world.create("Car");
        body = &obj->add<vel::RigidBody>();
        body->setUseGravity(false);
        obj->add<vel::BoxCollider>().setSize({1.8f, 1.2f, 4.0f});
        rep = &obj->add<CarLagCompensation>();
        rep->body = body;
        rep->follow = rule == Rule::follow;
        world.flushCreated();
    }
    // Hands the component one message as the room service would.
    void receive(std::vector<NetValue> items, double sentTime = 10.0, double now = 10.0) {
        NetStream s(std::move(items));
        rep->readState(s, sentTime, now);
    }
    // A first message at rest where the body stands: the copy is placed, later ones are pulled.
    void placeHere() {
        receive({NetValue(body->position()), NetValue(body->rotation()), NetValue(Vec3{})});
        rep->correct(kStep);
    }
};

float angleBetween(Quat a, Quat b) { return Quat::angle(a, b); }

} // namespace

TEST(CarLagCompensation, PositionPullLandsWithinTheStepAllowanceElseMovesOneUnitPerSecond) {
    struct Case {
        float gap;        // distance to the target along x
        float afterStep;  // distance left after one 0.02 s step
    } cases[] = {{0.0f, 0.0f}, {0.015f, 0.0f}, {0.02f, 0.0f}, {5.0f, 4.98f}, {-5.0f, 4.98f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Car car(Rule::held);
        car.body->setPosition({1, 2, 3});
        car.placeHere();
        car.receive({NetValue(Vec3{1 + c.gap, 2, 3}), NetValue(Quat::identity()), NetValue(Vec3{})});
        car.rep->correct(kStep);
        const Vec3 p = car.body->position();
        EXPECT_NEAR(std::fabs(car.rep->networkPosition.x - p.x), c.afterStep, 1e-5f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_EQ(car.body->velocity(), Vec3{}) << "the pull never changes the velocity";
    }
    // Many steps: 0.02 units each, never overshooting.
    Car car(Rule::held);
    car.placeHere();
    car.receive({NetValue(Vec3{5, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{})});
    for (int i = 0; i < 100; ++i) car.rep->correct(kStep);
    EXPECT_NEAR(car.body->position().x, 2.0f, 1e-4f);
}

TEST(CarLagCompensation, RotationPullClosesTwoDegreesPerStep) {
    struct Case {
        float offDeg, afterOne, afterFive;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {90.0f, 88.0f, 80.0f}, {-90.0f, 88.0f, 80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offDeg);
        Car car(Rule::held);
        const Quat start = Quat::euler(0, 30, 0);
        car.body->setRotation(start);
        car.placeHere();
        const Quat target = Quat::angleAxis(c.offDeg, Vec3::up()) * start;
        car.receive({NetValue(car.body->position()), NetValue(target), NetValue(Vec3{})});
        car.rep->correct(kStep);
        EXPECT_NEAR(angleBetween(car.body->rotation(), target), c.afterOne, 0.02f);
        for (int i = 0; i < 4; ++i) car.rep->correct(kStep);
        EXPECT_NEAR(angleBetween(car.body->rotation(), target), c.afterFive, 0.05f);
    }
    // The shorter arc: a target given as the negated quaternion is the same rotation.
    Car car(Rule::held);
    car.placeHere();
    const Quat t = Quat::angleAxis(10.0f, Vec3::up());
    car.receive({NetValue(Vec3{}), NetValue(Quat{-t.x, -t.y, -t.z, -t.w}), NetValue(Vec3{})});
    car.rep->correct(kStep);
    EXPECT_NEAR(angleBetween(car.body->rotation(), t), 8.0f, 0.02f);
}

TEST(CarLagCompensation, TheFirstStatePlacesTheCopyAndAFarTargetIsJumpedTo) {
    // The first message puts the copy at its state, however near or far.
    for (float gap : {0.5f, 40.0f}) {
        SCOPED_TRACE(gap);
        Car car(Rule::held);
        car.body->setPosition({0, 1, 0});
        const Quat turned = Quat::euler(0, 90, 0);
        car.receive({NetValue(Vec3{0, 1, gap}), NetValue(turned), NetValue(Vec3{})});
        car.rep->correct(kStep);
        EXPECT_NEAR(Vec3::distance(car.body->position(), {0, 1, gap}), 0.0f, 1e-4f);
        EXPECT_NEAR(angleBetween(car.body->rotation(), turned), 0.0f, 1e-3f);
    }
    // Later: up to 10 m the pull crawls (0.02 m a step), beyond it the copy jumps, pose and all.
    struct Case {
        float gap, left;
    } cases[] = {{9.9f, 9.88f}, {10.0f, 9.98f}, {10.5f, 0.0f}, {40.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Car car(Rule::held);
        car.placeHere();
        const Quat turned = Quat::euler(0, 120, 0);
        car.receive({NetValue(Vec3{c.gap, 0, 0}), NetValue(turned), NetValue(Vec3{})});
        car.rep->correct(kStep);
        EXPECT_NEAR(c.gap - car.body->position().x, c.left, 1e-4f);
        EXPECT_EQ(angleBetween(car.body->rotation(), turned) < 0.01f, c.left == 0.0f);
    }
    // With the jump off (the held rule) a far copy only crawls.
    Car car(Rule::held);
    car.rep->jumpWhenFar = false;
    car.receive({NetValue(Vec3{40, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{})});
    car.rep->correct(kStep);
    EXPECT_NEAR(car.body->position().x, 0.02f, 1e-5f);
}

TEST(CarLagCompensation, BetweenMessagesTheTargetMovesOnAsTheOwnerDid) {
    // Two messages 0.2 s apart: 10 then 12 m/s along x, so the owner speeds up by 10 m/s².
    struct Case {
        bool moveTarget;
        float afterHalfSecond;  // target x 0.5 s after the second message was sent (received at once)
        float bodySpeed;        // velocity given to the body
        float bodySpeedLater;   // the body's velocity 0.5 s later (no physics runs here)
    } cases[] = {
        {true, 100.0f + 12.0f * 0.5f + 0.5f * 10.0f * 0.25f, 12.0f, 17.0f},
        {false, 100.0f, 12.0f, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveTarget);
        Car car(Rule::held);
        car.rep->moveTarget = c.moveTarget;
        car.rep->jumpWhenFar = false;
        car.receive({NetValue(Vec3{98, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{10, 0, 0})}, 9.8, 9.8);
        car.receive({NetValue(Vec3{100, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{12, 0, 0})}, 10.0, 10.0);
        EXPECT_NEAR(car.body->velocity().x, c.bodySpeed, 1e-4f);
        for (int i = 0; i < 25; ++i) car.rep->correct(kStep);
        EXPECT_NEAR(car.rep->networkPosition.x, c.afterHalfSecond, 1e-3f);
        EXPECT_NEAR(car.body->velocity().x, c.bodySpeedLater, 1e-3f) << "a copy speeds up as its owner did";
    }
    // A message 0.1 s old gives the body the velocity the owner has by now, and the target
    // where the owner is by now.
    {
        Car car(Rule::held);
        car.receive({NetValue(Vec3{98, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{10, 0, 0})}, 9.8, 9.8);
        car.receive({NetValue(Vec3{100, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{12, 0, 0})}, 10.0, 10.1);
        EXPECT_NEAR(car.body->velocity().x, 13.0f, 1e-4f);
        EXPECT_NEAR(car.rep->networkPosition.x, 100.0f + 1.2f + 0.05f, 1e-3f);
    }
    // The target stops moving on 1 s after its message was sent (an owner gone quiet).
    {
        Car car(Rule::held);
        car.receive({NetValue(Vec3{0, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{10, 0, 0})});
        for (int i = 0; i < 200; ++i) car.rep->correct(kStep);
        EXPECT_NEAR(car.rep->networkPosition.x, 10.0f, 1e-3f);
    }
    // Braking to a stop: it stays stopped rather than backing away.
    {
        Car car(Rule::held);
        car.receive({NetValue(Vec3{0, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{4, 0, 0})}, 9.8, 9.8);
        car.receive({NetValue(Vec3{0.6f, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{2, 0, 0})}, 10.0, 10.0);
        for (int i = 0; i < 50; ++i) car.rep->correct(kStep);
        EXPECT_NEAR(car.rep->networkPosition.x, 0.6f + 0.2f, 1e-3f) << "2 m/s braked at 10 m/s² covers 0.2 m";
        EXPECT_EQ(car.rep->velocityAt(0.5f), Vec3{});
    }
    // A crash is no trend: the change carried on is at most 15 m/s².
    {
        Car car(Rule::held);
        car.receive({NetValue(Vec3{0, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{0, 0, 0})}, 9.8, 9.8);
        car.receive({NetValue(Vec3{0, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{0, 0, 30})}, 10.0, 10.0);
        EXPECT_NEAR(car.rep->velocityAt(0.2f).z, 30.0f + CarLagCompensation::kMaxAcceleration * 0.2f, 1e-3f);
    }
}

TEST(CarLagCompensation, BeforeTheFirstMessageACopyStaysWhereItIs) {
    Car car;
    car.body->setPosition({50, 1, -20});
    car.body->setRotation(Quat::euler(0, 120, 0));
    EXPECT_FALSE(car.rep->hasTargetPosition());
    EXPECT_FALSE(car.rep->hasTargetRotation());
    for (int i = 0; i < 50; ++i) car.rep->correct(kStep);
    EXPECT_EQ(car.body->position(), (Vec3{50, 1, -20}));
    const Quat q = car.body->rotation();
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
    EXPECT_NEAR(angleBetween(q, Quat::euler(0, 120, 0)), 0.0f, 1e-3f);
}

TEST(CarLagCompensation, ReadSetsTheVelocityAndExtrapolatesByTheAbsoluteAge) {
    for (double age : {0.2, -0.2}) {
        SCOPED_TRACE(age);
        Car car;
        car.receive({NetValue(Vec3{100, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{10, 0, 0})}, 50.0 - age, 50.0);
        EXPECT_NEAR(car.rep->networkPosition.x, 102.0f, 1e-4f);
        EXPECT_EQ(car.rep->networkPosition.y, 0.0f);
        EXPECT_EQ(car.body->velocity(), (Vec3{10, 0, 0}));
        EXPECT_EQ(car.rep->networkRotation, Quat::identity());
    }
    // A later message replaces both targets.
    Car car;
    car.receive({NetValue(Vec3{1, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{})});
    const Quat turned = Quat::euler(0, 45, 0);
    car.receive({NetValue(Vec3{7, 0, 0}), NetValue(turned), NetValue(Vec3{})});
    EXPECT_EQ(car.rep->networkPosition, (Vec3{7, 0, 0}));
    EXPECT_EQ(car.rep->networkRotation, turned);
}

TEST(CarLagCompensation, BadMessagesStopAtTheBadItemAndKeepWhatCameBefore) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {  // a rotation of the wrong type: the position is taken, the rest ignored
        Car car;
        NetStream s({NetValue(Vec3{3, 0, 0}), NetValue(Vec3{0, 0, 0}), NetValue(Vec3{9, 9, 9})});
        car.rep->readState(s, 1.0, 1.0);
        EXPECT_TRUE(s.failed());
        EXPECT_EQ(car.rep->networkPosition, (Vec3{3, 0, 0}));
        EXPECT_FALSE(car.rep->hasTargetRotation());
        EXPECT_EQ(car.body->velocity(), Vec3{});
        car.rep->correct(kStep);  // no zero quaternion reaches the interpolation
        EXPECT_TRUE(std::isfinite(car.body->rotation().w));
    }
    {  // a zero or non-finite rotation counts as unreadable
        for (Quat bad : {Quat{0, 0, 0, 0}, Quat{nan, 0, 0, 1}}) {
            Car car;
            car.receive({NetValue(Vec3{3, 0, 0}), NetValue(bad), NetValue(Vec3{9, 9, 9})});
            EXPECT_TRUE(car.rep->hasTargetPosition());
            EXPECT_FALSE(car.rep->hasTargetRotation());
            EXPECT_EQ(car.body->velocity(), Vec3{});
        }
    }
    {  // a position that is not a number changes nothing
        Car car;
        car.receive({NetValue(Vec3{nan, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{1, 0, 0})});
        EXPECT_FALSE(car.rep->hasTargetPosition());
        EXPECT_EQ(car.body->velocity(), Vec3{});
    }
    {  // a short message: position and rotation taken, velocity left alone
        Car car;
        car.receive({NetValue(Vec3{3, 0, 0}), NetValue(Quat::identity())});
        EXPECT_TRUE(car.rep->hasTargetRotation());
        EXPECT_EQ(car.body->velocity(), Vec3{});
    }
    {  // an absurd send time leaves the received position as the target
        Car car;
        car.receive({NetValue(Vec3{3, 0, 0}), NetValue(Quat::identity()), NetValue(Vec3{1e30f, 0, 0})}, -1e300, 1e300);
        EXPECT_TRUE(std::isfinite(car.rep->networkPosition.x));
    }
}

TEST(CarLagCompensation, TheOwnerWritesItsBodyAsOnePackedStateACopyTakes) {
    Car car;
    car.body->setPosition({1, 2, 3});
    car.body->setRotation(Quat::euler(0, 90, 0));
    car.body->setVelocity({4, 5, 6});
    NetStream out;
    car.rep->onNetStream(out, {});
    ASSERT_EQ(out.items().size(), 1u);
    vel::PackedBodyState packed;
    ASSERT_TRUE(out.items()[0].get(packed));
    const vel::BodyState s = vel::unpackBodyState(packed);
    EXPECT_LT(Vec3::distance(s.position, Vec3{1, 2, 3}), 0.002f);
    EXPECT_NEAR(angleBetween(s.rotation, Quat::euler(0, 90, 0)), 0.0f, 0.1f);
    EXPECT_LT(Vec3::distance(s.velocity, Vec3{4, 5, 6}), 0.01f);
    // What the owner wrote is what a copy reads.
    Car copy;
    NetStream in(out.items());
    copy.rep->readState(in, 10.0, 10.0);
    EXPECT_FALSE(in.failed()) << in.error();
    EXPECT_TRUE(copy.rep->hasTargetRotation());
    EXPECT_LT(Vec3::distance(copy.rep->networkPosition, s.position), 1e-4f);
    EXPECT_NEAR(angleBetween(copy.rep->networkRotation, s.rotation), 0.0f, 1e-3f);
}

TEST(CarLagCompensation, AnOfflineCarIsNeverPulled) {
    Car car;
    car.obj->add<vel::NetworkView>().setEnabled(false);
    car.world.advance(2, kFrame);  // starts: the view is found
    car.body->setPosition({0, 5, 0});
    car.receive({NetValue(Vec3{40, 5, 0}), NetValue(Quat::euler(0, 90, 0)), NetValue(Vec3{})});
    EXPECT_FALSE(car.rep->isRemoteCopy());
    car.world.advance(30, kFrame);
    EXPECT_NEAR(car.body->position().x, 0.0f, 1e-4f);
    EXPECT_NEAR(angleBetween(car.body->rotation(), Quat::identity()), 0.0f, 1e-3f);
}

// ---------------------------------------------------------------- two worlds, no network

namespace {

// The owner's body at each physics step, and the messages its stream sends, stamped with the
// time of the state they carry; the copy's world takes them in its dispatch phase once they
// are `latency` old, aged by the time its own body stands at, as the room service does.
struct Relay : vel::Subsystem {
    struct Message {
        double sent;
        std::vector<NetValue> items;
    };
    explicit Relay(vel::World& w) : world(w) {}
    void dispatch() override {
        const vel::Time& t = world.time();
        const double now = t.time - t.stepAccumulator;
        while (!queue.empty() && queue.front().sent + latency <= now + 1e-9) {
            NetStream s(std::move(queue.front().items));
            rep->readState(s, queue.front().sent, now);
            queue.erase(queue.begin());
        }
    }
    vel::World& world;
    CarLagCompensation* rep = nullptr;
    double latency = 0;
    std::vector<Message> queue;
};

// Stands in for the step of a copy in a room (this world is in none): the correction, before
// the physics world moves the body.
struct CorrectEachStep : vel::Component {
    CarLagCompensation* rep = nullptr;
    void onStep() override { rep->correct(world().time().delta()); }
};

struct TrackEachStep : vel::Component {
    vel::RigidBody* body = nullptr;
    std::vector<Vec3>* track = nullptr;
    void onStep() override { record(); }
    // The body before this step moves it: where it stands after `stepCount` steps.
    void record() {
        const auto k = static_cast<size_t>(world().time().stepCount);
        if (track->size() <= k) track->resize(k + 1);
        (*track)[k] = body->position();
    }
};

struct FloatingBox {
    vel::World world;
    vel::RigidBody* body = nullptr;
    CarLagCompensation* rep = nullptr;
    explicit FloatingBox(const char* name) : world(vel::WorldConfig{name}) {
        vel::WorldScope scope(world);
        vel::SceneObject& o = world.create("Car");
        body = &o.add<vel::RigidBody>();
        body->setUseGravity(false);
        o.add<vel::BoxCollider>().setSize({1.8f, 1.2f, 4.0f});
        rep = &o.add<CarLagCompensation>();
        rep->body = body;
        world.flushCreated();
    }
};

} // namespace

TEST(CarLagCompensation, AtConstantSpeedTheCopyStandsLevelWithItsOwner) {
    // The owner drives straight at 40 m/s, streaming 5 times a second; the two devices may run
    // at different frame rates. Where the copy stands against its owner at the same physics
    // step, along the way: one step of age counted too many puts it 0.8 m ahead.
    struct Case {
        float ownerFps, copyFps;
        double latency;  // s from a state to its reading
    } cases[] = {{60, 60, 0.0}, {60, 60, 0.1}, {30, 60, 0.05}, {60, 45, 0.25}, {144, 30, 0.12}};
    const Vec3 velocity = Vec3{3, 0, 4} * 8.0f;  // 40 m/s
    const Vec3 along = velocity.normalized();
    for (Rule rule : {Rule::follow, Rule::held})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (rule == Rule::follow ? "following, " : "held rule, ") << c.ownerFps
                                          << " / " << c.copyFps << " fps, " << c.latency << " s");
        FloatingBox owner("owner"), copy("copy");
        copy.rep->follow = rule == Rule::follow;
        std::vector<Vec3> track;
        auto& tracker = owner.body->object().add<TrackEachStep>();
        tracker.body = owner.body;
        tracker.track = &track;
        copy.body->object().add<CorrectEachStep>().rep = copy.rep;
        owner.world.flushCreated();
        copy.world.flushCreated();
        Relay& relay = copy.world.system<Relay>();
        relay.rep = copy.rep;
        relay.latency = c.latency;
        owner.body->setVelocity(velocity);
        copy.body->setPosition({0, 0, -30});

        float worstLead = 0.0f;
        double nextSend = 0.0;
        const double ownerFrame = 1.0 / c.ownerFps, copyFrame = 1.0 / c.copyFps;
        for (int i = 1; i * copyFrame <= 6.0; ++i) {
            // The owner runs up to the copy's time first, so the track holds the copy's step.
            while (owner.world.time().time < i * copyFrame - 1e-9) {
                owner.world.runFrame(static_cast<float>(ownerFrame));
                const vel::Time& t = owner.world.time();
                tracker.record();
                if (t.time + 1e-9 < nextSend) continue;
                nextSend += 0.2;
                NetStream s;
                owner.rep->onNetStream(s, {});
                relay.queue.push_back({t.time - t.stepAccumulator, std::move(s.items())});
            }
            copy.world.runFrame(static_cast<float>(copyFrame));
            const auto k = static_cast<size_t>(copy.world.time().stepCount);
            ASSERT_LT(k, track.size());
            if (copy.world.time().time < 2.0) continue;  // placed, and pulled onto the path
            const float lead = Vec3::dot(copy.body->position() - track[k], along);
            if (std::fabs(lead) > std::fabs(worstLead)) worstLead = lead;
            ASSERT_LT(Vec3::distance(copy.body->position(), track[k] + along * lead), 0.01f) << "off the owner's path";
        }
        EXPECT_LT(std::fabs(worstLead), 0.05f) << "worst lead of the copy, m (negative: behind)";
        // A following copy's velocity also closes what is left of the gap (millimetres).
        EXPECT_NEAR(Vec3::dot(copy.body->velocity(), along), 40.0f, rule == Rule::follow ? 0.05f : 1e-3f);
    }
}

// ---------------------------------------------------------------- in a room

namespace {

constexpr const char* kApp = "5e5e5e5e-0000-4000-8000-00000000b002";

bool pump(std::vector<vel::World*> worlds, const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        for (auto* w : worlds) w->runFrame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

struct Player {
    vel::World world;
    vel::RoomClient* rc = nullptr;
    explicit Player(const std::string& name) : world(vel::WorldConfig{name}) {
        world.log().startCapture();
        world.registerTemplate("Box", [](vel::World& w) -> vel::SceneObject& {
            vel::SceneObject& o = w.create("Box");
            auto& b = o.add<vel::RigidBody>();
            b.setUseGravity(false);
            o.add<vel::BoxCollider>();
            o.add<vel::NetworkView>();
            o.add<CarLagCompensation>();
            return o;
        });
        rc = &world.system<vel::RoomClient>();
        rc->setSendRate(20);
        rc->setSerializationRate(20);
        rc->setNickname(name);
    }
    CarLagCompensation* box() {
        auto all = world.findAll<CarLagCompensation>();
        return all.size() == 1 ? all[0] : nullptr;
    }
};

// A room server on a free loopback port and two players, "owner" and "viewer", in one room.
struct SyncRoom {
    vel::EmbeddedServer server{nettest::loopbackServer(kApp)};
    Player a{"owner"}, b{"viewer"};
    std::vector<vel::World*> all{&a.world, &b.world};

    ::testing::AssertionResult enter() {
        return nettest::enterRoom(server, {a.rc, b.rc}, kApp, "SyncRoom",
                                  [&](const std::function<bool()>& done) { return pump(all, done); });
    }
    bool ownerCar() {
        vel::WorldScope scope(a.world);
        return a.rc->instantiate("Box", {0, 3, 0}, Quat::identity()) != nullptr;
    }
    ~SyncRoom() {
        a.rc->disconnect();
        b.rc->disconnect();
        pump(all, [] { return false; }, 0.1);
    }
};

int linesWith(vel::World& w, const std::string& part) {
    int n = 0;
    for (const std::string& line : w.log().captured()) n += line.find(part) != std::string::npos;
    return n;
}

// On the owner, a frame slow to draw (its stream is written after the drawing); on the viewer,
// slow physics steps (the stream is read after them). Records, for each stream message it sees,
// by how much it was stamped (owner) or aged to (viewer) later than the moment of the state its
// car stands in. That moment is no later than the frame's first step less the part of the frame
// no step has used yet. The local clock of that step is put on the shared one as this client
// estimates it when the stream is written or read: a clock sample taken in between moves the
// estimate, not the moment.
struct SlowFrames : vel::Component, vel::NetObserver {
    std::chrono::milliseconds drawFor{0}, stepFor{0};
    std::vector<double> lateBy;  // s

    static double localClock() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void onStep() override {
        if (stepFrame_ == world().time().frameCount) return;
        stepFrame_ = world().time().frameCount;
        stepLocal_ = localClock();
        std::this_thread::sleep_for(stepFor);
    }
    void onEndFrame() override { std::this_thread::sleep_for(drawFor); }
    void onNetStream(NetStream& stream, const vel::NetMessageInfo& info) override {
        const vel::Time& t = world().time();
        if (stepFrame_ != t.frameCount) return;  // no step this frame
        const double offset = world().system<vel::RoomClient>().serverTime() - localClock();
        const double moment = stepLocal_ + offset - t.stepAccumulator / t.timeScale;
        if (stream.isWriting()) {
            lateBy.push_back(info.sentTime - moment);
            return;
        }
        // The copy's target is the streamed position moved on by the velocity for the age it
        // gave the message.
        const auto* rep = object().get<CarLagCompensation>();
        vel::PackedBodyState packed;
        if (stream.items().empty() || !stream.items()[0].get(packed)) return;
        const vel::BodyState state = vel::unpackBodyState(packed);
        const Vec3 p = state.position, v = state.velocity;
        if (v.length() < 1.0f) return;
        const double age = Vec3::dot(rep->networkPosition - p, v) / Vec3::dot(v, v);
        lateBy.push_back(info.sentTime + age - moment);
    }

private:
    int64_t stepFrame_ = -1;
    double stepLocal_ = 0;  // s, local clock in the frame's first step
};

} // namespace

TEST(CarLagCompensation, AStateIsAgedFromTheMomentItStoodHoweverLongFramesTake) {
    SyncRoom r;
    for (Player* p : {&r.a, &r.b})
        p->world.registerTemplate("SlowBox", [](vel::World& w) -> vel::SceneObject& {
            vel::SceneObject& o = w.create("SlowBox");
            o.add<vel::RigidBody>().setUseGravity(false);
            o.add<vel::BoxCollider>();
            o.add<vel::NetworkView>();
            o.add<CarLagCompensation>();
            o.add<SlowFrames>();
            return o;
        });
    ASSERT_TRUE(r.enter());
    vel::SceneObject* owned = nullptr;
    {
        vel::WorldScope scope(r.a.world);
        owned = r.a.rc->instantiate("SlowBox", {0, 3, 0}, Quat::identity());
    }
    ASSERT_NE(owned, nullptr);
    ASSERT_TRUE(pump(r.all, [&] { return r.b.box() != nullptr; }));
    SlowFrames* drawing = owned->get<SlowFrames>();
    SlowFrames* stepping = r.b.box()->object().get<SlowFrames>();
    owned->get<vel::RigidBody>()->setVelocity({5, 0, 0});
    drawing->drawFor = std::chrono::milliseconds(15);
    stepping->stepFor = std::chrono::milliseconds(15);
    ASSERT_TRUE(pump(r.all, [&] { return drawing->lateBy.size() >= 8 && stepping->lateBy.size() >= 8; }, 20.0));
    // Late by nothing (0.1 ms for the clock reads): the frame's moment is taken as it begins,
    // before its first step. Read after the drawing or the steps it would be 15 ms late.
    for (double late : drawing->lateBy) EXPECT_LE(late, 1e-4) << "the owner stamped a state after drawing";
    for (double late : stepping->lateBy) EXPECT_LE(late, 1e-4) << "the viewer aged a state to after its steps";
}

TEST(CarLagCompensation, InARoomTheOwnerStaysAndTheCopyFollowsItsStream) {
    for (Rule rule : {Rule::follow, Rule::held}) {
        SCOPED_TRACE(rule == Rule::follow ? "following" : "held rule");
        SyncRoom r;
        ASSERT_TRUE(r.enter());
        Player& a = r.a;
        Player& b = r.b;
        const std::vector<vel::World*>& all = r.all;
        ASSERT_TRUE(r.ownerCar());

        ASSERT_TRUE(pump(all, [&] { return a.box() && b.box() && b.box()->hasTargetPosition(); }));
        CarLagCompensation* mine = a.box();
        CarLagCompensation* copy = b.box();
        copy->follow = rule == Rule::follow;
        EXPECT_FALSE(mine->isRemoteCopy());
        EXPECT_TRUE(copy->isRemoteCopy());

        // The owner ignores targets it might be handed; the copy moves with the owner's velocity.
        {
            NetStream s({NetValue(Vec3{30, 3, 0}), NetValue(Quat::euler(0, 90, 0)), NetValue(Vec3{})});
            mine->readState(s, 0, 0);
        }
        mine->body->setVelocity({5, 0, 0});
        pump(all, [] { return false; }, 1.5);
        const Vec3 owner = mine->body->position();
        EXPECT_GT(owner.x, 2.0f) << "the owner moves by its own velocity only";
        EXPECT_LT(Vec3::distance(owner, copy->body->position()), 1.0f);
        EXPECT_EQ(copy->body->followsPose(), rule == Rule::follow);
        EXPECT_FALSE(mine->body->followsPose());
        // A following copy's velocity also closes the gap the clock's estimate leaves (a few
        // centimetres on a busy machine, over a tenth of a second).
        EXPECT_NEAR(copy->body->velocity().x, 5.0f, rule == Rule::follow ? 2.5f : 0.1f);
    }
}

TEST(CarLagCompensation, ARemoteCarThatGoesIsLoggedOnceWithItsOwnersNickname) {
    struct Case {
        const char* name;
        std::function<void(SyncRoom&)> remove;
    };
    const Case cases[] = {
        {"the owner removes its car",
         [](SyncRoom& r) {
             vel::WorldScope scope(r.a.world);
             r.a.rc->destroy(r.a.box()->object());
         }},
        {"the owner leaves the room", [](SyncRoom& r) { r.a.rc->leaveRoom(); }},
    };
    const std::string line = "removed the car of remote player \"owner\"";
    for (const Case& c : cases) {
        SyncRoom r;
        ASSERT_TRUE(r.enter()) << c.name;
        ASSERT_TRUE(r.ownerCar()) << c.name;
        ASSERT_TRUE(pump(r.all, [&] { return r.b.box() != nullptr; })) << c.name;
        c.remove(r);
        ASSERT_TRUE(pump(r.all, [&] { return r.a.box() == nullptr && r.b.box() == nullptr; })) << c.name;
        pump(r.all, [] { return false; }, 0.1);
        EXPECT_EQ(linesWith(r.b.world, line), 1) << c.name;
        EXPECT_EQ(linesWith(r.a.world, "removed the car"), 0) << c.name << ": the owner's own car is no remote car";
    }
}
