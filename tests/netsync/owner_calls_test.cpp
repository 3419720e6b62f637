// The two calls acted on only when their sender owns the object: "ChangeLightsByNetwork" of a
// car's head lights and "ResetCarLocation" of a pushable vehicle's location check; and the
// vehicle's contact freeze, which needs no room.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/netsync/vehicle_network_controller.h"
#include "game/vehicle/player_front_lights.h"
#include "loopback_room.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/light.h"
#include "server/embedded_server.h"

using game::PlayerFrontLights;
using game::VehicleNetworkController;
using vel::Vec3;

namespace {

// Every frame count below converts through this step: 60 frames are one second, 300 are five.
constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kApp = "5e5e5e5e-0000-4000-8000-00000000b016";
// The van is never instantiated over the network, so both worlds must give it this same view id
// for a call from one to find its counterpart in the other.
constexpr int kVanView = 900;

// Gravity is off because there is no ground to hold the van, and its position has to stay where
// the test put it. No network view is added here: the offline test uses the van bare, and
// sceneVans() adds the view itself. The caller flushes the world afterwards.
vel::SceneObject& makeVan(vel::World& w, Vec3 at) {
    vel::SceneObject& o = w.create("Van");
    o.setPosition(at);
    auto& b = o.add<vel::RigidBody>();
    b.setUseGravity(false);
    o.add<vel::BoxCollider>().setSize({2, 2, 4.5f});
    o.add<VehicleNetworkController>();
    return o;
}

// One participant: a world of its own with its client. Log capture starts in the constructor, so
// linesWith() counts from the beginning of the test and its totals only grow.
struct Player {
    vel::World world;
    vel::RoomClient* rc = nullptr;
    explicit Player(const std::string& name) : world(vel::WorldConfig{name}) {
        world.log().startCapture();
        world.registerTemplate("LitCar", [](vel::World& w) -> vel::SceneObject& {
            vel::SceneObject& o = w.create("LitCar");
            o.add<vel::NetworkView>();
            vel::Light& l = w.create("HeadLight", &o).add<vel::Light>(vel::LightType::Spot);
            // The light starts off, so finding it on proves that a call was carried out.
            l.setEnabled(false);
            o.add<PlayerFrontLights>().lights = {&l};
            return o;
        });
        rc = &world.system<vel::RoomClient>();
        rc->setNickname(name);
    }
    // Null for no match and also for several, so a poll on it waits for a copy to appear and a
    // duplicate never passes as the one expected.
    template <class T>
    T* one() {
        auto all = world.findAll<T>();
        return all.size() == 1 ? all[0] : nullptr;
    }
    // Counts lines rather than occurrences: a line holding the text twice adds one.
    int linesWith(const std::string& part) {
        int n = 0;
        for (const std::string& line : world.log().captured()) n += line.find(part) != std::string::npos;
        return n;
    }
};

// A room server on a free loopback port and two players: "owner" (the master) and "viewer".
struct Room {
    // Declared before the players so that it is destroyed after them, as members go in reverse
    // order.
    vel::EmbeddedServer server{nettest::loopbackServer(kApp)};
    Player a{"owner"}, b{"viewer"};
    std::vector<vel::World*> all{&a.world, &b.world};

    // Both worlds advance one frame per turn, bounded in turns and in wall time.
    bool pump(const std::function<bool()>& done, int maxFrames = 600) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < end; ++i) {
            if (done()) return true;
            for (auto* w : all) w->runFrame(kFrame);
            // Frames advance simulated time only; the short sleep gives the server and the sockets
            // real time to pass messages.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // One more look, since the last frame may have been the one that fulfilled the condition.
        return done();
    }
    // The condition never holds, so this runs n frames, or fewer if the wall time bound is reached
    // first.
    void frames(int n) { pump([] { return false; }, n); }
    ::testing::AssertionResult enter() {
        // The order of the list matters: a enters first and so creates the room and becomes its
        // master, then b joins it.
        return nettest::enterRoom(server, {a.rc, b.rc}, kApp, "OwnerCalls",
                                  [&](const std::function<bool()>& done) { return pump(done); });
    }
    // The same scene van in both worlds (owned by the master, "owner"), at a's and b's places.
    void sceneVans(Vec3 atA, Vec3 atB) {
        for (auto [p, at] : {std::pair{&a, atA}, std::pair{&b, atB}}) {
            vel::WorldScope scope(p->world);
            vel::SceneObject& o = makeVan(p->world, at);
            o.add<vel::NetworkView>().setViewId(kVanView);
            p->world.flushCreated();
        }
        frames(2);
    }
    // The frames after the disconnects let both clients work through their leaving while the
    // worlds and the server still exist.
    ~Room() {
        a.rc->disconnect();
        b.rc->disconnect();
        frames(6);
    }
};

vel::Collision contactAt(float speed) {
    vel::Collision c;
    c.relativeVelocity = {speed, 0, 0};
    return c;
}

} // namespace

TEST(OwnerCalls, OnlineTheLightsReachEveryCopyAndTheSendersOwnButAnotherPlayersCallIsIgnored) {
    Room r;
    ASSERT_TRUE(r.enter());
    {
        // The car is instantiated from a's side, which makes a its owner; b receives a copy.
        vel::WorldScope scope(r.a.world);
        ASSERT_NE(r.a.rc->instantiate("LitCar", {}, vel::Quat::identity()), nullptr);
    }
    ASSERT_TRUE(r.pump([&] { return r.a.one<PlayerFrontLights>() && r.b.one<PlayerFrontLights>(); }));
    r.frames(3);
    PlayerFrontLights* mine = r.a.one<PlayerFrontLights>();
    PlayerFrontLights* copy = r.b.one<PlayerFrontLights>();
    // Online is the game's NetworkManager's word; here the call goes out by hand as it would.
    {
        vel::WorldScope scope(r.a.world);
        mine->isEnabled = true;
        ASSERT_TRUE(mine->networkView->rpc(game::kChangeLightsByNetwork, vel::RpcTargets::All, true));
    }
    // No frame has run since the call, so this holds only if the sender's copy is switched within
    // rpc() itself. The viewer's copy needs the network and is polled for.
    EXPECT_TRUE(mine->lights[0]->enabled()) << "the sender's own copy, through the call";
    ASSERT_TRUE(r.pump([&] { return copy->lights[0]->enabled(); }));
    EXPECT_FALSE(copy->isEnabled) << "the call switches lights, not the toggle state";

    // The viewer forges a call on the owner's car: nobody acts on it, the viewer neither.
    {
        vel::WorldScope scope(r.b.world);
        // Sends false while both lights are on, so obeying it in either world would show.
        ASSERT_TRUE(copy->networkView->rpc(game::kChangeLightsByNetwork, vel::RpcTargets::All, false));
    }
    // That something does not happen cannot be polled for, so half a second is given for the call
    // to arrive.
    r.frames(30);
    EXPECT_TRUE(mine->lights[0]->enabled());
    EXPECT_TRUE(copy->lights[0]->enabled());
    // Lights that stay on could also mean a lost message; the owner's log line shows that the call
    // arrived and was refused.
    EXPECT_GE(r.a.linesWith("does not own the car"), 1);
}

TEST(OwnerCalls, TheLocationCheckGoesEveryFiveSecondsAndFreezesACopyOver10UnitsOffForOneSecond) {
    struct Case {
        // The distance between the two worlds' vans along x. The pair brackets the threshold:
        // exactly 10 must not freeze, 10.5 must.
        float gap;
        bool freezes;
    } cases[] = {{10.0f, false}, {10.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        Room r;
        ASSERT_TRUE(r.enter());
        r.sceneVans({0, 0, 0}, {c.gap, 0, 0});
        VehicleNetworkController* own = r.a.one<VehicleNetworkController>();
        VehicleNetworkController* copy = r.b.one<VehicleNetworkController>();
        ASSERT_TRUE(own && copy);
        ASSERT_TRUE(own->networkView->isMine());
        // Restarts both timers, so the frames spent entering the room do not count towards the
        // five seconds.
        own->_resetTime = copy->_resetTime = 0;
        // 5 s is 300 frames: the call goes out in the first frame past it, then 300 frames later.
        r.frames(295);
        EXPECT_EQ(r.a.linesWith("Call To Reset Location RPC"), 0);
        ASSERT_TRUE(r.pump([&] { return r.a.linesWith("Call To Reset Location RPC") == 1; }, 10));
        EXPECT_EQ(r.b.linesWith("Call To Reset Location RPC"), 0) << "only the owner sends";
        if (!c.freezes) {
            r.frames(40);
            EXPECT_FALSE(copy->frozen());
            EXPECT_EQ(r.b.linesWith("Reseting Location RPC"), 0);
            // With the 40 frames above this makes 290 since the first call, or 4.83 s, so the
            // second is still to come.
            r.frames(250);
            EXPECT_EQ(r.a.linesWith("Call To Reset Location RPC"), 1);
            ASSERT_TRUE(r.pump([&] { return r.a.linesWith("Call To Reset Location RPC") == 2; }, 15));
            continue;
        }
        ASSERT_TRUE(r.pump([&] { return r.b.linesWith("Reseting Location RPC") == 1; }, 120));
        EXPECT_TRUE(copy->frozen());
        EXPECT_FALSE(own->frozen()) << "the owner ignores its own call";
        // The pump stopped in the frame that logged the reset, so the second counts from there: 55
        // frames are 0.92 s, still frozen, and 8 more make 1.05 s, free.
        r.frames(55);
        EXPECT_TRUE(copy->frozen());
        r.frames(8);
        EXPECT_FALSE(copy->frozen()) << "free again a second later";
    }
}

// Calls the handler directly, without the network, so that each row can choose the sender stamped
// on the message.
TEST(OwnerCalls, ALocationCheckIsActedOnOnlyWhenTheOwnerSentItAndNeverByTheOwner) {
    Room r;
    ASSERT_TRUE(r.enter());
    r.sceneVans({0, 0, 0}, {0, 0, 0});
    VehicleNetworkController* own = r.a.one<VehicleNetworkController>();
    VehicleNetworkController* copy = r.b.one<VehicleNetworkController>();
    // Both vans stand at the origin, so 50 units is over the limit in every row and only the
    // receiver and the sender decide the outcome.
    const Vec3 far{50, 0, 0};
    struct Case {
        const char* what;
        VehicleNetworkController* receiver;
        vel::NetPlayerPtr sender;
        bool freezes;
    } cases[] = {
        {"the owner's own call at its own copy", own, r.a.rc->localPlayer(), false},
        {"the viewer's forged call at its copy", copy, r.b.rc->localPlayer(), false},
        {"no stamped sender", copy, nullptr, false},
        {"the owner's call at the viewer's copy", copy, r.b.rc->masterClient(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows share a receiver, so each starts unfrozen and cannot inherit the result of an
        // earlier one.
        c.receiver->release();
        vel::NetMessageInfo info;
        info.sender = c.sender;
        c.receiver->ResetCarLocation({}, far, info);
        EXPECT_EQ(c.receiver->frozen(), c.freezes);
    }
}

TEST(OwnerCalls, AContactOver2FreesAndPushesTheBodyAndTwoHitsScheduleTwoFreezes) {
    vel::World w;
    VehicleNetworkController& v = *makeVan(w, {}).get<VehicleNetworkController>();
    w.flushCreated();
    w.runFrame(kFrame);
    vel::RigidBody& body = *v.body;
    // Starts frozen, so that the release by a contact can be seen.
    v.freeze();

    v.contact(contactAt(2.0f));
    EXPECT_TRUE(v.frozen()) << "exactly 2 does nothing";

    v.contact(contactAt(2.5f));
    EXPECT_FALSE(v.frozen());
    w.runFrame(0.02f);
    EXPECT_GT(body.velocity().x, 0.0f) << "pushed along the relative velocity";
    // One step of 0.02 s gives 2.5 / 1 * 0.02 = 0.05 m/s.
    EXPECT_NEAR(body.velocity().x, 2.5f / 1.0f * 0.02f, 1e-4f) << "a force of 2.5 N for one step on 1 kg";
    // A second hit a second later: the first freeze still comes at 3 s, the second at 4 s.
    for (int i = 0; i < 49; ++i) w.runFrame(0.02f);
    v.contact(contactAt(3.0f));
    for (int i = 0; i < 97; ++i) w.runFrame(0.02f);  // 2.96 s after the first hit
    EXPECT_FALSE(v.frozen());
    // Now 151 frames, or 3.02 s, have passed since the first hit.
    for (int i = 0; i < 4; ++i) w.runFrame(0.02f);
    EXPECT_TRUE(v.frozen()) << "3 s after the first hit";
    // Brings the total to 211 frames: 4.22 s after the first hit and 3.22 s after the second, so
    // both freezes have come.
    for (int i = 0; i < 60; ++i) w.runFrame(0.02f);
    EXPECT_TRUE(v.frozen()) << "the second freeze keeps it frozen";
    // Offline nothing is sent, however long it runs.
    w.log().startCapture();
    // 400 frames are 8 s, longer than the five second interval, so a call would have fallen due.
    for (int i = 0; i < 400; ++i) w.runFrame(0.02f);
    for (const std::string& l : w.log().captured()) EXPECT_EQ(l.find("Call To Reset Location RPC"), std::string::npos);
}
