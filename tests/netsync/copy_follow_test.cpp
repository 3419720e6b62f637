// A remote copy of a real car on real ground, fed its owner's stream through a delay in the
// copy's own world: over a kerb, against a silent owner, at its first placement and in contact
// with a local car.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/content/cars.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/net/net_stream.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"

using game::CarLagCompensation;
using vel::NetStream;
using vel::NetValue;
using vel::Quat;
using vel::Vec3;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Degrees between a rotation's up and the world's.
float tilt(Quat q) { return std::acos(std::clamp((q * Vec3::up()).y, -1.0f, 1.0f)) * vel::kRad2Deg; }

// Hands the copy each message once it is `latency` old, in the dispatch phase, aged to the
// moment the copy's body stands at, as the room service does.
struct Delay : vel::Subsystem {
    struct Message {
        double sent;
        std::vector<NetValue> items;
    };
    explicit Delay(vel::World& w) : world(w) {}
    void dispatch() override {
        const vel::Time& t = world.time();
        const double now = t.time - t.stepAccumulator;
        while (!queue.empty() && queue.front().sent + latency <= now + 1e-9) {
            NetStream s(std::move(queue.front().items));
            rep->readState(s, queue.front().sent, now);
            queue.erase(queue.begin());
        }
    }
    void send(double sent, Vec3 p, Quat q, Vec3 v) { queue.push_back({sent, {NetValue(p), NetValue(q), NetValue(v)}}); }
    vel::World& world;
    CarLagCompensation* rep = nullptr;
    double latency = 0;
    std::vector<Message> queue;
};

// Stands in for the step of a copy in a room (this world is in none).
struct CorrectEachStep : vel::Component {
    CarLagCompensation* rep = nullptr;
    void onStep() override { rep->correct(world().time().delta()); }
};

enum class Rule { follow, held };

// A world with flat ground (its top at y = 0, 40 m wide along x, 600 m long along z).
struct Side {
    vel::World world;
    explicit Side(const char* name) : world(vel::WorldConfig{name}) {
        vel::WorldScope scope(world);
        world.log().startCapture();
        game::registerCarTemplates(world);
        vel::SceneObject& g = world.create("Ground");
        g.setPosition({0, -0.5f, 250});
        g.add<vel::BoxCollider>().setSize({40, 1, 600});
    }
    vel::SceneObject& box(Vec3 at, Vec3 size) {
        vel::SceneObject& o = world.create("Kerb");
        o.setPosition(at);
        o.add<vel::BoxCollider>().setSize(size);
        return o;
    }
    vel::SceneObject& car(Vec3 at) {
        vel::WorldScope scope(world);
        vel::SceneObject* c = world.instantiate(game::kHatchbackTemplate, at, Quat::identity());
        return *c;
    }
};

// The copy's side: a hatchback driven by the stream it is handed, as a remote copy is.
struct CopySide : Side {
    vel::SceneObject* copy = nullptr;
    vel::RigidBody* body = nullptr;
    CarLagCompensation* rep = nullptr;
    Delay* link = nullptr;
    CopySide(Rule rule, Vec3 at) : Side("copy") {
        vel::WorldScope scope(world);
        copy = &car(at);
        body = copy->get<vel::RigidBody>();
        rep = copy->get<CarLagCompensation>();
        rep->follow = rule == Rule::follow;
        copy->add<CorrectEachStep>().rep = rep;
        world.flushCreated();
        if (rule == Rule::follow) rep->startFollowing();
        link = &world.system<Delay>();
        link->rep = rep;
    }
};

// Where a hatchback's origin stands over flat ground once it has settled on its springs.
float standingHeight() {
    static const float h = [] {
        Side s("settle");
        vel::SceneObject& c = s.car({0, 1.0f, 0});
        s.world.advance(240, kFrame);
        return c.position().y;
    }();
    return h;
}

// The moment the state of the frame just run stood for, s.
double moment(const vel::World& w) { return w.time().time - w.time().stepAccumulator; }

} // namespace

TEST(netsync, ACopyThatMeetsAKerbAtSpeedStaysUprightAtItsOwnersHeight) {
    // The owner drives straight down +z at 22 m/s on flat road. Where the copy runs, a kerb
    // 0.2 m high lies under its right wheels for 40 m (a copy a little off its owner's line in
    // a bend meets the kerb its owner passed beside).
    for (Rule rule : {Rule::follow, Rule::held}) {
        SCOPED_TRACE(rule == Rule::follow ? "following" : "held rule");
        const float h = standingHeight();
        CopySide c(rule, {0, h, 0});
        c.box({1.5f, 0.1f, 60}, {1.6f, 0.2f, 40});
        c.link->latency = 0.06;
        const Vec3 v{0, 0, 22};
        float worstTilt = 0, worstHeight = 0, worstGap = 0;
        double nextSend = 0;
        for (int i = 0; i < 240; ++i) {
            const double t = moment(c.world);
            if (t + 1e-9 >= nextSend) {
                c.link->send(t, Vec3{0, h, 0} + v * static_cast<float>(t), Quat::identity(), v);
                nextSend += 0.2;
            }
            c.world.runFrame(kFrame);
            if (!c.rep->hasTargetPosition() || moment(c.world) < 0.5) continue;
            const Vec3 owner = Vec3{0, h, 0} + v * static_cast<float>(moment(c.world));
            worstTilt = std::max(worstTilt, tilt(c.copy->rotation()));
            worstHeight = std::max(worstHeight, std::fabs(c.copy->position().y - h));
            worstGap = std::max(worstGap, Vec3::distance(c.copy->position(), owner));
        }
        ASSERT_GT(c.copy->position().z, 80.0f) << "the copy passed the kerb";
        if (rule == Rule::follow) {
            EXPECT_LT(worstTilt, 1.0f) << "degrees";
            EXPECT_LT(worstHeight, 0.02f) << "m off its owner's height";
            EXPECT_LT(worstGap, 0.1f) << "m from its owner";
        } else {
            // The held rule's simulated copy climbs it: what the follower is for.
            EXPECT_GT(worstHeight, 0.05f);
        }
    }
}

TEST(netsync, ASilentOwnersCopyComesToRestWithoutAJumpAndJumpsOnceOnItsNextState) {
    // 22 m/s down +z for 2 s, then 3 s of silence while the owner drives on, then its states
    // again from where it is by then.
    struct Case {
        Rule rule;
        double latency;
    } cases[] = {{Rule::follow, 0.05}, {Rule::follow, 0.15}, {Rule::held, 0.05}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << (k.rule == Rule::follow ? "following, " : "held rule, ") << k.latency);
        const float h = standingHeight();
        CopySide c(k.rule, {0, h, 0});
        c.link->latency = k.latency;
        const Vec3 v{0, 0, 22};
        double nextSend = 0, lastSent = 0;
        int bigMoves = 0, movesAfterRest = 0;
        float worstBack = 0;
        Vec3 last = c.copy->position();
        for (int i = 0; i < 7 * 60; ++i) {
            const double t = moment(c.world);
            const bool silent = t > 2.0 && t < 5.0;
            if (t + 1e-9 >= nextSend) {
                if (!silent) {
                    c.link->send(t, Vec3{0, h, 0} + v * static_cast<float>(t), Quat::identity(), v);
                    lastSent = t;
                }
                nextSend += 0.2;
            }
            c.world.runFrame(kFrame);
            const Vec3 p = c.copy->position();
            const double now = moment(c.world);
            if (now > 1.0) {
                const float moved = Vec3::distance(p, last);
                bigMoves += moved > 1.0f;
                worstBack = std::max(worstBack, last.z - p.z);
                // At rest within a second of its owner's last state, until the next one comes.
                if (now > 3.0 && now < 5.0 + k.latency - 0.01 && now > lastSent + 1.0) movesAfterRest += moved > 0.005f;
            }
            last = p;
        }
        const Vec3 owner = Vec3{0, h, 0} + v * static_cast<float>(moment(c.world));
        if (k.rule == Rule::follow) {
            EXPECT_EQ(movesAfterRest, 0) << "frames in which the copy moved after coming to rest";
            EXPECT_EQ(bigMoves, 1) << "frames in which it moved more than 1 m: once, on the fresh state";
            EXPECT_LT(worstBack, 0.01f) << "m it went back";
            EXPECT_LT(Vec3::distance(c.copy->position(), owner), 0.2f) << "back with its owner";
        } else {
            EXPECT_GT(bigMoves, 1) << "the held rule snaps back again and again";
        }
    }
}

TEST(netsync, ALateJoinersCopyStandsAtItsOwnersHeightFromItsFirstState) {
    // The owner's car is just spawned a little above the road and drops onto its springs; a
    // viewer far away gets its first state late, after the car landed. A target carried on
    // along the fall went under the road. The first state the viewer hears may be sent at any
    // moment of the drop: sent at the low point of the bounce (0.3-0.4 s), held there, the
    // copy stood 0.13 m under its owner as the springs threw the car back up.
    for (double latency : {0.05, 0.15, 0.3, 0.45})
        for (double firstSent : {0.0, 0.2, 0.3, 0.36, 0.42}) {
            SCOPED_TRACE(::testing::Message() << latency << " s late, first state sent at " << firstSent << " s");
            const Vec3 spawn{0, 1.0f, 0};
            Side owner("owner");
            vel::SceneObject& car = owner.car(spawn);
            CopySide c(Rule::follow, spawn);
            c.link->latency = latency;
            std::vector<float> ownerY;  // by physics step
            double nextSend = firstSent;
            float worstBelow = -1e9f, worstTilt = 0;
            for (int i = 0; i < 150; ++i) {
                owner.world.runFrame(kFrame);
                const auto k = static_cast<size_t>(owner.world.time().stepCount);
                if (ownerY.size() <= k) ownerY.resize(k + 1);
                ownerY[k] = car.position().y;
                const double t = moment(owner.world);
                if (t + 1e-9 >= nextSend) {
                    const auto* b = car.get<vel::RigidBody>();
                    c.link->send(t, car.position(), car.rotation(), b->velocity());
                    nextSend += 0.2;
                }
                c.world.runFrame(kFrame);
                const auto kc = static_cast<size_t>(c.world.time().stepCount);
                if (!c.rep->hasTargetPosition() || kc >= ownerY.size()) continue;
                worstBelow = std::max(worstBelow, ownerY[kc] - c.copy->position().y);
                worstTilt = std::max(worstTilt, tilt(c.copy->rotation()));
            }
            ASSERT_TRUE(c.rep->hasTargetPosition());
            EXPECT_LT(worstBelow, 0.1f) << "m below its owner";
            EXPECT_LT(worstTilt, 2.0f) << "degrees";
            EXPECT_NEAR(c.copy->position().y, car.position().y, 0.02f) << "standing where its car stands";
        }
}

TEST(netsync, ACopyThatRunsIntoALocalCarPushesItAndStaysUpright) {
    // The owner drives down +z at 10 m/s through the place where this device's own car stands
    // (on the owner's device it stood elsewhere): the copy pushes the local car on as a car of
    // its mass would, giving way to it across the ground while they touch, and is back on its
    // owner's path once they part.
    for (bool offset : {false, true}) {
        SCOPED_TRACE(offset ? "a glancing blow" : "head on");
        const float h = standingHeight();
        CopySide c(Rule::follow, {0, h, 0});
        vel::SceneObject& local = c.car({offset ? 1.2f : 0.0f, h, 20});
        c.world.flushCreated();
        c.link->latency = 0.06;
        const Vec3 v{0, 0, 10};
        float worstTilt = 0, worstGap = 0, localTilt = 0;
        double nextSend = 0;
        for (int i = 0; i < 420; ++i) {
            const double t = moment(c.world);
            if (t + 1e-9 >= nextSend) {
                c.link->send(t, Vec3{0, h, 0} + v * static_cast<float>(t), Quat::identity(), v);
                nextSend += 0.2;
            }
            c.world.runFrame(kFrame);
            if (moment(c.world) < 0.5) continue;
            const Vec3 owner = Vec3{0, h, 0} + v * static_cast<float>(moment(c.world));
            worstTilt = std::max(worstTilt, tilt(c.copy->rotation()));
            worstGap = std::max(worstGap, Vec3::distance(c.copy->position(), owner));
            localTilt = std::max(localTilt, tilt(local.rotation()));
        }
        const Vec3 owner = Vec3{0, h, 0} + v * static_cast<float>(moment(c.world));
        EXPECT_LT(worstTilt, 3.0f) << "degrees";
        EXPECT_LT(worstGap, 3.0f) << "m from its owner while they touched";
        EXPECT_LT(Vec3::distance(c.copy->position(), owner), 0.3f) << "m from its owner once they parted";
        EXPECT_GT(local.position().z, 30.0f) << "the local car was pushed on";
        EXPECT_LT(localTilt, 30.0f) << "pushed as by a car, not rolled over";
    }
}

TEST(netsync, ACopyRoundABendThroughLostStatesStaysOnItsOwnersPath) {
    // The owner drives a bend of 60 m radius at 20 m/s; its states, 5 a second, arrive 0.25 s
    // old, and now and then one or two in a row are lost. The copy carries its owner's
    // motion on round the bend and does not slow while the next state may still come: carried
    // on straight ahead and slowed from 0.6 s of age, it was 1.5-2 m off its owner after two
    // lost states.
    const float h = standingHeight();
    const float radius = 60.0f, speed = 20.0f;
    const float rate = speed / radius;  // rad/s, turning right
    auto at = [&](double t) {
        const float a = rate * static_cast<float>(t);
        return Vec3{radius - radius * std::cos(a), h, radius * std::sin(a)};
    };
    auto facing = [&](double t) { return Quat::angleAxis(rate * static_cast<float>(t) * vel::kRad2Deg, Vec3::up()); };
    auto moving = [&](double t) {
        const float a = rate * static_cast<float>(t);
        return Vec3{speed * std::sin(a), 0, speed * std::cos(a)};
    };
    CopySide c(Rule::follow, at(0));
    c.box({0, -0.5f, 0}, {300, 1, 300});
    c.link->latency = 0.25;
    // By message number: the lost ones, single and two in a row, twice.
    auto lost = [](int n) { return n == 12 || n == 20 || n == 21 || n == 30 || n == 31; };
    double nextSend = 0;
    int sent = 0;
    float worstGap = 0;
    for (int i = 0; i < 8 * 60; ++i) {
        const double t = moment(c.world);
        if (t + 1e-9 >= nextSend) {
            if (!lost(sent)) c.link->send(t, at(t), facing(t), moving(t));
            ++sent;
            nextSend += 0.2;
        }
        c.world.runFrame(kFrame);
        const double now = moment(c.world);
        if (now < 1.5) continue;
        worstGap = std::max(worstGap, Vec3::distance(c.copy->position(), at(now)));
    }
    EXPECT_LT(worstGap, 0.3f) << "m from its owner";
}

// Drives a local car on along +z as its engine would: a steady push across the ground.
struct Throttle : vel::Component {
    float acceleration = 0;  // m/s²
    void onStep() override {
        if (auto* b = object().get<vel::RigidBody>()) b->addForce({0, 0, acceleration}, vel::ForceMode::Acceleration);
    }
};

TEST(netsync, ACopyAtRestIsNotShovedOffItsOwnersPlaceByALocalCar) {
    // The owner's car stands still (its states arriving, or the owner silent for the last 3 s);
    // this device's own car runs into it at 12 m/s, head on or by a corner, and keeps its
    // throttle open. The copy stands where its owner stands: it may give a little under the
    // blow, but the local car does not drive it away (it shoved a resting copy 17-46 m).
    for (bool silent : {false, true})
        for (float offset : {0.0f, 1.2f}) {
            SCOPED_TRACE(::testing::Message() << (silent ? "owner silent, " : "owner sending, ") << offset << " m aside");
            const float h = standingHeight();
            const Vec3 owner{0, h, 20};
            CopySide c(Rule::follow, owner);
            vel::SceneObject& local = c.car({offset, h, 5});
            local.add<Throttle>().acceleration = 6.0f;
            c.world.flushCreated();
            local.get<vel::RigidBody>()->setVelocity({0, 0, 12});
            c.link->latency = 0.1;
            double nextSend = 0;
            float worstGap = 0, localTilt = 0, copyTilt = 0;
            for (int i = 0; i < 300; ++i) {
                const double t = moment(c.world);
                if (t + 1e-9 >= nextSend) {
                    if (!silent || t < 0.5) c.link->send(t, owner, Quat::identity(), {});
                    nextSend += 0.2;
                }
                c.world.runFrame(kFrame);
                if (moment(c.world) < 0.5) continue;
                worstGap = std::max(worstGap, Vec3::distance(c.copy->position(), owner));
                localTilt = std::max(localTilt, tilt(local.rotation()));
                copyTilt = std::max(copyTilt, tilt(c.copy->rotation()));
            }
            EXPECT_LT(worstGap, 0.7f) << "m the copy was moved off its owner's place";
            EXPECT_LT(Vec3::distance(c.copy->position(), owner), 0.7f) << "m off at the end, the local car still pushing";
            EXPECT_LT(copyTilt, 3.0f) << "degrees";
            EXPECT_LT(localTilt, 30.0f) << "the local car stopped as by a car, not rolled over";
            EXPECT_LT(local.position().z, owner.z) << "the local car did not pass through it";
        }
}

TEST(netsync, ACopyRollingDownARampNeverSinksIntoTheFlatBelowIt) {
    // The owner's car rolls down a 30 m ramp onto flat road at about 15 m/s. Its last states on the ramp,
    // carried on along its floor, would run on downhill into the flat road.
    constexpr float kLength = 30.0f, kHeight = 5.0f;
    const float pitch = std::atan2(kHeight, kLength) * vel::kRad2Deg;
    auto ramp = [&](Side& s) {
        const Quat r = Quat::euler(pitch, 0, 0);
        const Vec3 top{0, kHeight * 0.5f, -kLength * 0.5f};
        vel::SceneObject& o = s.box(top - r * Vec3::up() * 0.5f, {8, 1, std::hypot(kLength, kHeight)});
        o.setRotation(r);
    };
    for (double latency : {0.1, 0.3}) {
        SCOPED_TRACE(latency);
        const float h = standingHeight();
        const Vec3 start{0, kHeight * (kLength - 3.0f) / kLength + h + 0.05f, -kLength + 3.0f};
        Side owner("owner");
        ramp(owner);
        vel::SceneObject& car = owner.car(start);
        car.setRotation(Quat::euler(pitch, 0, 0));
        car.get<vel::RigidBody>()->setVelocity(Quat::euler(pitch, 0, 0) * Vec3::forward() * 14.0f);
        CopySide c(Rule::follow, start);
        ramp(c);
        c.link->latency = latency;
        std::vector<float> ownerY;
        double nextSend = 0;
        float worstBelow = -1e9f;
        for (int i = 0; i < 4 * 60; ++i) {
            owner.world.runFrame(kFrame);
            const auto k = static_cast<size_t>(owner.world.time().stepCount);
            if (ownerY.size() <= k) ownerY.resize(k + 1);
            ownerY[k] = car.position().y;
            const double t = moment(owner.world);
            if (t + 1e-9 >= nextSend) {
                c.link->send(t, car.position(), car.rotation(), car.get<vel::RigidBody>()->velocity());
                nextSend += 0.2;
            }
            c.world.runFrame(kFrame);
            const auto kc = static_cast<size_t>(c.world.time().stepCount);
            // From the ramp's last metres on (on the slope a copy a little ahead of its owner is
            // lower by the slope's share of that).
            if (c.rep->hasTargetPosition() && kc < ownerY.size() && car.position().z > -3.0f)
                worstBelow = std::max(worstBelow, ownerY[kc] - c.copy->position().y);
        }
        ASSERT_GT(car.position().z, 10.0f) << "the owner rolled off the ramp";
        EXPECT_LT(worstBelow, 0.1f) << "m below its owner";
    }
}
