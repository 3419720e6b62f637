// Network views: instantiated objects and the room's cache, remote procedure calls and
// observed streams between clients.
#include "net_harness.h"

using namespace nettest;
using vel::NetValue;

namespace {

// Each test gets its own server and three clients that are built but not yet in a room. The server
// is declared first because the clients read its port as they are constructed, and it is therefore
// also destroyed after them. `all` points at the clients so that every wait can pump them
// together.
struct Room3 : ::testing::Test {
    TestServer server;
    Client a{"A", server.clientPort()}, b{"B", server.clientPort()}, c{"C", server.clientPort()};
    std::vector<Client*> all{&a, &b, &c};

    // A enters before B, so A is actor 1 and the master client and B is actor 2. The expected view
    // numbers, the ":1" and ":2" endings and the master client test rest on that order. A failed
    // ASSERT in here returns from this helper only, and the calling test goes on.
    void enterAB() {
        ASSERT_TRUE(enterRoom(all, a, "R"));
        ASSERT_TRUE(enterRoom(all, b, "R"));
        ASSERT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 2; }));
    }
    // The owner's spawn, as the game scene does it: the car, then its properties, one frame.
    vel::SceneObject* spawn(Client& x, int level, vel::Vec3 at = {}) {
        // Each client has a world of its own, so work on its objects is done in a scope on that
        // world.
        vel::WorldScope scope(*x.world);
        vel::SceneObject* car = x.rc->instantiate("Car", at, vel::Quat::identity(), 0, {NetValue(level)});
        // The level is sent twice, as instantiation data and as a player property. The property
        // goes out after the object, which is why copies need checking for it when they start.
        x.rc->setPlayerProperties({{"PlayerLevel", NetValue(level)}});
        return car;
    }
};

} // namespace

TEST_F(Room3, CopiesSeeTheirOwnersPropertiesWhenTheyStart) {
    enterAB();
    vel::SceneObject* car = spawn(a, 250);
    ASSERT_NE(car, nullptr);
    auto* view = car->get<vel::NetworkView>();
    EXPECT_TRUE(view->isMine());
    // A view number is the owner's actor number times the block size, plus a place in the block
    // that begins at 1. This is the first view of actor 1.
    EXPECT_EQ(view->viewId(), 1 * vel::NetworkView::kViewIdsPerActor + 1);
    // Both conditions are awaited because the probe's findings are read right below, and they have
    // to come from a copy that has started.
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1 && b.cars()[0]->started(); }));
    CarProbe* copy = b.cars()[0];
    EXPECT_TRUE(copy->sawOwnerLevel);
    EXPECT_EQ(copy->ownerLevel, 250);
    auto* copyView = copy->object().get<vel::NetworkView>();
    EXPECT_FALSE(copyView->isMine());
    // The owner has to be the very player object that B's own room client holds for actor 1, not
    // merely one with equal contents.
    EXPECT_EQ(copyView->owner(), b.rc->player(1));
    EXPECT_EQ(copyView->viewId(), view->viewId());
    ASSERT_EQ(copyView->instantiationData().size(), 1u);
    EXPECT_EQ(copyView->instantiationData()[0], NetValue(250));
}

TEST_F(Room3, LateJoinerGetsEveryLiveObjectAndNoneOfAPlayerWhoLeft) {
    enterAB();
    spawn(a, 1, {1, 0, 0});
    spawn(b, 2, {2, 0, 0});
    vel::SceneObject* gone = spawn(b, 2, {3, 0, 0});
    // Both sides must know all three cars before one is destroyed, or the later count of two could
    // be met by a car that had not arrived yet.
    ASSERT_TRUE(pumpUntil(all, [&] { return a.cars().size() == 3 && b.cars().size() == 3; }));
    {
        vel::WorldScope scope(*b.world);
        ASSERT_TRUE(b.rc->destroy(*gone));
    }
    // A learns of the destroyed car through the server, so once A counts two the server has
    // handled the removal and C's join surely comes after it.
    ASSERT_TRUE(pumpUntil(all, [&] { return a.cars().size() == 2; }));
    ASSERT_TRUE(enterRoom(all, c, "R"));
    ASSERT_TRUE(pumpUntil(all, [&] { return c.cars().size() == 2; }));
    ASSERT_TRUE(pumpUntil(all, [&] { return c.cars()[0]->started() && c.cars()[1]->started(); }));
    for (CarProbe* p : c.cars()) EXPECT_TRUE(p->sawOwnerLevel);

    // A leaves: its car goes everywhere, now and for the next joiner.
    a.rc->disconnect();
    // A loses its own car on disconnecting as well, so its list must be empty, while B and C each
    // keep B's one remaining car.
    ASSERT_TRUE(pumpUntil(all, [&] { return c.cars().size() == 1 && b.cars().size() == 1 && a.cars().empty(); }));
    c.rc->leaveRoom();
    ASSERT_TRUE(pumpUntil(all, [&] { return c.rec.has("leftRoom"); }));
    EXPECT_TRUE(c.cars().empty());
    ASSERT_TRUE(c.rc->joinRoom("R"));
    ASSERT_TRUE(pumpUntil(all, [&] { return c.rc->inRoom(); }));
    // The wait is for a fixed time, not for a count of one, so that a wrongly cached second car
    // would have time to show up.
    pumpFor(all, 0.1);
    ASSERT_EQ(c.cars().size(), 1u);
    EXPECT_EQ(c.cars()[0]->object().get<vel::NetworkView>()->owner()->nickname(), "B");
}

// A drops and comes back with a new car. B must end with that car alone, neither keeping the old
// one beside it nor losing both.
TEST_F(Room3, AReconnectLeavesExactlyOneCarOfThatPlayer) {
    enterAB();
    spawn(a, 7);
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1; }));
    a.rc->disconnect();
    ASSERT_TRUE(enterRoom(all, a, "R"));
    spawn(a, 7);
    // Waiting until B has one car would prove nothing, since the old car alone could meet it at
    // once. A fixed time lets both the removal and the new spawn arrive.
    pumpFor(all, 0.2);
    EXPECT_EQ(b.cars().size(), 1u);
    EXPECT_EQ(a.cars().size(), 1u);
}

TEST_F(Room3, CallToAllRunsOnTheSenderAtOnceAndReachesOthersInOrder) {
    enterAB();
    ASSERT_TRUE(enterRoom(all, c, "R"));
    vel::SceneObject* car = spawn(a, 1);
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1 && c.cars().size() == 1 && b.cars()[0]->started() && c.cars()[0]->started(); }));
    a.frame();  // the owner's probe starts and registers its handler
    auto* probe = car->get<CarProbe>();
    auto* view = car->get<vel::NetworkView>();
    {
        vel::WorldScope scope(*a.world);
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(view->rpc("Say", vel::RpcTargets::All, std::string("m"), i));
            // The count is checked after each call with no pumping in between, so the handler can
            // only have run inside the call itself.
            ASSERT_EQ(probe->calls.size(), static_cast<size_t>(i + 1));  // ran inside rpc()
        }
        ASSERT_TRUE(view->rpc("Say", vel::RpcTargets::Others, std::string("o"), 0));
        // The target is A's player object for actor 2, which is B. This call reaches neither C nor
        // the sender.
        ASSERT_TRUE(view->rpc("Say", b.rc->player(2) ? a.rc->player(2) : nullptr, std::string("b"), 0));
    }
    // Still 20 on the sender: the call to the others and the one aimed at B did not run here.
    EXPECT_EQ(probe->calls.size(), 20u);
    // B gets 20 calls to all, one to the others and one of its own, 22 in total. C misses the last
    // and stops at 21.
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars()[0]->calls.size() == 22 && c.cars()[0]->calls.size() == 21; }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b.cars()[0]->calls[i], "m:" + std::to_string(i) + ":1");
    // Indexes 0 to 19 hold the calls to all, 20 the one to the others and 21 the direct one, so
    // different kinds of target keep their sending order too.
    EXPECT_EQ(b.cars()[0]->calls[21], "b:0:1");
    EXPECT_EQ(c.cars()[0]->calls.back(), "o:0:1");

    // A call whose arguments have the wrong types is dropped at the receiver, not run.
    {
        vel::WorldScope scope(*a.world);
        // The handler takes text first, and this sends a float. The sender still reports success,
        // as the mismatch only comes out where the handler is.
        ASSERT_TRUE(view->rpc("Say", vel::RpcTargets::Others, 1.5f, 0));
        ASSERT_TRUE(view->rpc("Say", vel::RpcTargets::Others, std::string("after"), 1));
    }
    // 22 earlier calls plus "after" make 23. Had the mistyped call run as well, "after" would not
    // be the one that completes the count.
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars()[0]->calls.size() == 23; }));
    EXPECT_EQ(b.cars()[0]->calls.back(), "after:1:1");
}

TEST_F(Room3, CallToMasterClientAndSceneViewsWithFixedNumbers) {
    enterAB();
    // Both clients give their view the same fixed number in onStart, and that number alone links
    // the two objects. The handler adds the sender's actor number to each line, so the test can
    // tell who called.
    struct Chat : vel::Component {
        std::vector<std::string> lines;
        void onStart() override {
            auto* v = object().get<vel::NetworkView>();
            v->setViewId(777);
            v->onRpc<std::string, std::string>("WriteMSG", [this](const std::string& p, const std::string& m, const vel::NetMessageInfo& info) {
                lines.push_back(p + ":" + m + ":" + std::to_string(info.sender->actorNumber()));
            }, this);
        }
    };
    Chat* chats[2];
    Client* cl[2] = {&a, &b};
    // The object is created by hand in each world instead of being instantiated through the room,
    // as a scene present on every client would be.
    for (int i = 0; i < 2; ++i) {
        vel::WorldScope scope(*cl[i]->world);
        auto& o = cl[i]->world->create("Chat");
        o.add<vel::NetworkView>();
        chats[i] = &o.add<Chat>();
        cl[i]->world->flushCreated();
    }
    pumpFor(all, 0.05);
    {
        vel::WorldScope scope(*b.world);
        auto* v = chats[1]->object().get<vel::NetworkView>();
        EXPECT_FALSE(v->isMine());  // a scene view belongs to the master client
        ASSERT_TRUE(v->rpc("WriteMSG", vel::RpcTargets::All, std::string("B"), std::string("hi")));
        ASSERT_TRUE(v->rpc("WriteMSG", vel::RpcTargets::MasterClient, std::string("B"), std::string("to master")));
        // A line longer than the protocol allows is refused at the sender; nothing else is lost.
        EXPECT_FALSE(v->rpc("WriteMSG", vel::RpcTargets::All, std::string("B"), std::string(5000, 'x')));
        ASSERT_TRUE(v->rpc("WriteMSG", vel::RpcTargets::All, std::string("B"), std::string("last")));
    }
    // A is the master client, so it gets "hi", "to master" and "last", three lines in sending
    // order, with the refused long line absent.
    ASSERT_TRUE(pumpUntil(all, [&] { return chats[0]->lines.size() == 3; }));
    EXPECT_EQ(chats[0]->lines[0], "B:hi:2");
    EXPECT_EQ(chats[0]->lines[1], "B:to master:2");
    EXPECT_EQ(chats[0]->lines[2], "B:last:2");
    // Two and not three or four: the call to the master ran only at A, and the refused line did
    // not run locally either.
    EXPECT_EQ(chats[1]->lines.size(), 2u);  // its own two calls to all, at once
}

TEST_F(Room3, StreamsFlowFromTheOwnerWithSendTimeAndTypeErrorsReachTheReader) {
    enterAB();
    vel::SceneObject* car = spawn(a, 1, {5, 0, 0});
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1 && b.cars()[0]->started(); }));
    {
        vel::WorldScope scope(*a.world);
        // The car moves only after B has its copy, so the new position has to come by the stream
        // and not with the spawn.
        car->setPosition({9, 1, 2});
        car->setRotation(vel::Quat::euler(0, 90, 0));
    }
    CarProbe* copy = b.cars()[0];
    ASSERT_TRUE(pumpUntil(all, [&] { return copy->position == vel::Vec3{9, 1, 2}; }));
    // The probe's stream carries position as item 0 and rotation as item 1, so the rotation can be
    // checked as soon as the new position is seen.
    EXPECT_EQ(copy->rotation, car->rotation());
    EXPECT_NEAR(copy->sentTime, b.rc->serverTime(), 0.25);  // stamped on the shared clock
    EXPECT_TRUE(copy->readError.empty());
    EXPECT_EQ(car->get<CarProbe>()->reads, 0);  // the owner writes, never reads
    EXPECT_EQ(copy->writes, 0);

    // From here the owner writes an int where the reader expects the rotation. The reader's error
    // names the item, counted from 0, and both types.
    car->get<CarProbe>()->writeWrongType = true;
    ASSERT_TRUE(pumpUntil(all, [&] { return !copy->readError.empty(); }));
    EXPECT_EQ(copy->readError, "stream item 1 is int, expected quat");
}

TEST_F(Room3, AStreamOrObjectOfAnotherPlayerIsRefused) {
    enterAB();
    vel::SceneObject* car = spawn(a, 1, {5, 0, 0});
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1 && b.cars()[0]->started(); }));
    int viewId = car->get<vel::NetworkView>()->viewId();
    // The raw peer joins the room properly as an actor of its own, so what is refused below is
    // refused for ownership and not for being outside the room.
    RawClient raw(server.port());
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "M"});
    raw.send(vel::wire::JoinRoom{"R"});
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.last<vel::wire::JoinedRoom>() != nullptr; }));
    // With the owner still streaming, a genuine position could overwrite the forged one before it
    // is checked. The pump that follows lets streams already on their way arrive.
    a.world->findAll<CarProbe>()[0]->object().get<vel::NetworkView>()->setEnabled(false);  // owner stops streaming
    pumpFor(all, 0.1);
    uint64_t bad = server.server().stats().badMessages;
    raw.send(vel::wire::SendStream{viewId, 0, {NetValue(vel::Vec3{-50, 0, 0}), NetValue(vel::Quat{})}},
             vel::wire::kChannelStream);
    raw.send(vel::wire::Destroy{viewId});
    raw.send(vel::wire::Instantiate{1001, 1, "Car", {}, {}, 0, {}});  // actor 1's numbers
    // Each of the three messages, the stream, the destroy and the instantiate, must add one to the
    // count of bad messages.
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return server.server().stats().badMessages >= bad + 3; }));
    pumpFor(all, 0.1);
    EXPECT_NE(b.cars()[0]->position, (vel::Vec3{-50, 0, 0}));
    // Exactly one car shows both that the destroy had no effect and that the forged instantiate
    // added nothing.
    EXPECT_EQ(b.cars().size(), 1u);
    // The forged stream never reached anyone, and the raw peer is still in (a few bad messages are forgiven).
    EXPECT_TRUE(raw.connected());
}

TEST_F(Room3, TheServerRelaysCallsOnlyForViewsTheRoomCanHave) {
    enterAB();
    vel::SceneObject* car = spawn(a, 1);
    vel::SceneObject* gone = spawn(a, 1);
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 2; }));
    int carView = car->get<vel::NetworkView>()->viewId();
    // The number is read while the object still exists, as the pointer is of no use after the
    // destroy below.
    int goneView = gone->get<vel::NetworkView>()->viewId();
    {
        vel::WorldScope scope(*a.world);
        ASSERT_TRUE(a.rc->destroy(*gone));
    }
    RawClient raw(server.port());
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "M"});
    raw.send(vel::wire::JoinRoom{"R"});
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.last<vel::wire::JoinedRoom>() != nullptr; }));
    int rawFirst = raw.last<vel::wire::JoinedRoom>()->localActor * vel::NetworkView::kViewIdsPerActor + 1;
    // The new object claims two numbers of the peer's own block, rawFirst and rawFirst + 1, so
    // rawFirst + 2 is the first that belongs to no view.
    raw.send(vel::wire::Instantiate{rawFirst, 2, "Car", {}, {}, 0, {}});  // one object, two views
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 2; }));
    // C joins late: it has the objects from the room's cache, and gets calls for them.
    ASSERT_TRUE(enterRoom(all, c, "R"));
    // A, B, the raw peer and C make four, so a call from the raw peer to the others has three
    // receivers.
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return a.rc->playerCount() == 4; }));

    // One call from the raw peer to a view number. `relayed` decides which counter must move, and
    // `name` labels the failure messages.
    struct Case {
        const char* name;
        int viewId;
        bool relayed;
    };
    const Case cases[] = {
        {"scene view", 777, true},
        {"a live car", carView, true},
        {"first view of a two-view object", rawFirst, true},
        {"its second view", rawFirst + 1, true},
        {"past its views", rawFirst + 2, false},
        {"a destroyed car", goneView, false},
        {"an actor not in the room", 9 * vel::NetworkView::kViewIdsPerActor + 1, false},
        {"zero", 0, false},
        {"negative", -5, false},
    };
    // This is a reference to the server's running counters, so every case below copies the values
    // before sending and compares the differences.
    const auto& st = server.server().stats();
    for (const Case& k : cases) {
        uint64_t relayed = st.rpcsRelayed, refused = st.rpcsRefused, bad = st.badMessages;
        raw.send(vel::wire::SendRpc{k.viewId, "Say", static_cast<uint8_t>(vel::RpcTargets::Others), 0, 0,
                                    {NetValue(std::string("x")), NetValue(1)}});
        // The server's thread counts each receiver in turn: wait for all three, not the first.
        ASSERT_TRUE(pumpRaw(all, {&raw}, [&] {
            return k.relayed ? st.rpcsRelayed - relayed >= 3u : st.rpcsRefused > refused;
        })) << k.name;
        // The wait ends at three or more, so this exact check is what catches a copy too many,
        // such as one sent back to the caller.
        EXPECT_EQ(st.rpcsRelayed - relayed, k.relayed ? 3u : 0u) << k.name;  // A, B and the late C
        EXPECT_EQ(st.rpcsRefused - refused, k.relayed ? 0u : 1u) << k.name;
        EXPECT_EQ(st.badMessages, bad) << k.name << ": a call for a missing view is no offence";
    }
    EXPECT_TRUE(raw.connected());
}
