// Connecting and losing the connection: refusals and their causes, time-outs on both sides,
// hostile peers, the embedded default, scene loads that hold back room messages, fault injection.
#include "net_harness.h"

using namespace nettest;
using vel::DisconnectCause;

TEST(Connection, RefusalsGiveTheirCause) {
    struct Case {
        const char* name;
        std::function<void(vel::RoomClientSettings&)> change;
        DisconnectCause cause;
    };
    vel::ServerConfig cfg = testConfig();
    cfg.apps = {{kAppA, 1}};  // one concurrent user
    TestServer server(cfg);
    Client first("First", server.clientPort());
    ASSERT_TRUE(connect({&first}, first));
    const Case cases[] = {
        {"full", [](vel::RoomClientSettings&) {}, DisconnectCause::ConcurrentUserLimit},
        {"unknown app", [](vel::RoomClientSettings& s) { s.appId = "not-served"; }, DisconnectCause::UnknownApplication},
        {"version", [](vel::RoomClientSettings& s) { s.protocolVersion = vel::kProtocolVersion + 1; }, DisconnectCause::ProtocolMismatch},
        // A client of before packed body states: its cars' streams would not read here.
        {"version 4", [](vel::RoomClientSettings& s) { s.protocolVersion = 4; }, DisconnectCause::ProtocolMismatch},
        {"nobody there", [](vel::RoomClientSettings& s) { s.port = freePort(); s.connectTimeout = 0.3f; }, DisconnectCause::ServerUnreachable},
    };
    for (const Case& c : cases) {
        Client x(c.name, server.clientPort());
        c.change(x.rc->settings());
        ASSERT_TRUE(x.rc->connect()) << c.name;
        ASSERT_TRUE(pumpUntil({&first, &x}, [&] { return x.rec.has("disconnected"); })) << c.name;
        EXPECT_EQ(x.rec.cause, c.cause) << c.name;
        EXPECT_FALSE(x.rec.has("connected")) << c.name;
        EXPECT_EQ(x.rc->state(), vel::ClientState::Disconnected) << c.name;
    }
    EXPECT_TRUE(first.rc->isReady());
}

TEST(Connection, ASilentClientIsRemovedAndTheRoomTold) {
    TestServer server;  // silence time-out 1 s
    Client a("A", server.clientPort()), b("B", server.clientPort());
    ASSERT_TRUE(enterRoom({&a, &b}, a, "R"));
    ASSERT_TRUE(enterRoom({&a, &b}, b, "R"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.rc->playerCount() == 2; }));
    auto t0 = std::chrono::steady_clock::now();
    // Only A runs frames from here: B has gone silent.
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("left:2"); }, 4.0));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(a.rc->playerCount(), 1);
    EXPECT_GE(server.server().stats().timedOut.load(), 1u);
}

TEST(Connection, AFrozenClientThatComesBackLearnsTheServerDroppedIt) {
    TestServer server;  // silence time-out 1 s; the clients' own time-out is 1 s too
    Client a("A", server.clientPort()), b("B", server.clientPort());
    ASSERT_TRUE(enterRoom({&a, &b}, a, "R"));
    ASSERT_TRUE(enterRoom({&a, &b}, b, "R"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.rc->playerCount() == 2 && b.rc->playerCount() == 2; }));
    // A's last frame sends something reliable, so it freezes with an unacknowledged command: on
    // its own clock the server has then been silent for the whole freeze.
    a.rc->setPlayerProperties({{"lap", vel::NetValue(1)}});
    a.frame();
    auto frozen = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil({&b}, [&] { return b.rec.has("left:1"); }, 4.0));
    // Longer than both time-outs, so only what waits in A's socket can tell the two apart.
    pumpUntil({&b}, [&] { return std::chrono::steady_clock::now() - frozen > std::chrono::milliseconds(1600); }, 3.0);
    EXPECT_FALSE(a.rec.has("disconnected"));

    auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.rec.has("disconnected"); }, 3.0));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
    EXPECT_EQ(a.rec.cause, DisconnectCause::ServerTimeout) << vel::disconnectCauseName(a.rec.cause);
    EXPECT_LT(took, 0.9);  // read from the socket, not waited out
    EXPECT_EQ(a.rc->state(), vel::ClientState::Disconnected);
    EXPECT_FALSE(a.rc->inRoom());
    EXPECT_GE(server.server().stats().timedOut.load(), 1u);
    EXPECT_EQ(b.rc->playerCount(), 1);

    // The dropped connection lingers on the server only to deliver its cause: A comes back.
    ASSERT_TRUE(enterRoom({&a, &b}, a, "R"));
    EXPECT_TRUE(pumpUntil({&a, &b}, [&] { return b.rc->playerCount() == 2; }));
}

TEST(Connection, ADeadServerGivesTheClientTimeOut) {
    ENET_ONLY("the stand-in server is a datagram host");
    // A stand-in server that welcomes the client and then never answers again.
    enet_initialize();
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, "127.0.0.1");
    addr.port = 0;
    ENetHost* dead = enet_host_create(&addr, 4, vel::wire::kChannelCount, 0, 0);
    ASSERT_NE(dead, nullptr);
    ENetAddress bound{};
    enet_socket_get_address(dead->socket, &bound);
    Client a("A", bound.port);
    ASSERT_TRUE(a.rc->connect());
    bool welcomed = pumpUntil({&a}, [&] {
        ENetEvent ev;
        while (enet_host_service(dead, &ev, 0) > 0)
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(ev.packet);
                auto w = vel::wire::encode(vel::wire::Welcome{0});
                enet_peer_send(ev.peer, 0, enet_packet_create(w.data(), w.size(), ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(dead);
            }
        return a.rc->isReady();
    });
    ASSERT_TRUE(welcomed);
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("disconnected"); }, 4.0));
    EXPECT_EQ(a.rec.cause, DisconnectCause::ClientTimeout);
    enet_host_destroy(dead);
}

TEST(Connection, APeerThatKeepsSendingGarbageIsDroppedAndOthersCarryOn) {
    TestServer server;
    Client a("A", server.clientPort());
    ASSERT_TRUE(enterRoom({&a}, a, "R"));
    RawClient raw(server.port());
    ASSERT_TRUE(pumpRaw({&a}, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "junk"});
    const std::vector<uint8_t> garbage[] = {{0xc1}, {0x91, 0x92, 0xcc}, {0x90}, {0xdd, 0xff, 0xff, 0xff, 0xff}, {0x91, 0x91, 0x7f}};
    for (int i = 0; i < 40; ++i) raw.sendBytes(garbage[i % 5]);
    ASSERT_TRUE(pumpRaw({&a}, {&raw}, [&] { return !raw.connected(); }));
    EXPECT_EQ(raw.disconnectData, static_cast<uint32_t>(DisconnectCause::TooManyBadMessages));
    EXPECT_GE(server.server().stats().kicked.load(), 1u);
    EXPECT_TRUE(a.rc->inRoom());
    EXPECT_TRUE(a.rc->currentRoom()->setProperties({{"k", vel::NetValue(1)}}));
    EXPECT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("roomProps"); }));
}

TEST(Connection, EmbeddedDefaultStartsWhenNothingServesAndStepsAsideOtherwise) {
    vel::ServerConfig base = testConfig();
    vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(base));
    {
        // A server already answers there: the hook declines, the client uses that server.
        TestServer server;
        Client a("A", server.clientPort());
        ASSERT_TRUE(connect({&a}, a));
        EXPECT_FALSE(vel::RoomClient::localServerRunning());
    }
    uint16_t port = freePort();
    Client a("A", port), b("B", port);
    ASSERT_TRUE(enterRoom({&a, &b}, a, "DriveGround"));
    EXPECT_TRUE(vel::RoomClient::localServerRunning());
    ASSERT_TRUE(enterRoom({&a, &b}, b, "DriveGround"));  // the second game joins the same server
    EXPECT_TRUE(pumpUntil({&a, &b}, [&] { return a.rc->playerCount() == 2; }));
    a.rc->disconnect();
    b.rc->disconnect();
    vel::RoomClient::stopLocalServers();
    vel::RoomClient::setLocalServerFactory(nullptr);
    EXPECT_FALSE(vel::RoomClient::localServerRunning());
}

// The embedded default is only for a game that found no server of its own: after the server it
// found there dies, a reconnect does not take its port, so the server can come back on it.
TEST(Connection, AReconnectAfterTheGamesServerDiedStartsNoEmbeddedServer) {
    vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(testConfig()));
    auto server = std::make_unique<TestServer>();
    const uint16_t port = server->clientPort();
    Client a("A", port);
    a.rc->settings().connectTimeout = 0.5f;
    a.rc->settings().timeout = 1.0f;
    ASSERT_TRUE(connect({&a}, a));
    server.reset();
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("disconnected"); }, 15.0));
    a.world->log().startCapture(vel::LogLevel::Info);
    ASSERT_TRUE(a.rc->connect());
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.count("disconnected") == 2; }, 15.0));
    EXPECT_FALSE(vel::RoomClient::localServerRunning());
    EXPECT_EQ(a.rec.count("connected"), 1);
    EXPECT_TRUE(a.world->log().hasLine("room client: no embedded room server on 127.0.0.1:" + std::to_string(port) +
                                       ": the game found a server of its own there"));
    vel::RoomClient::setLocalServerFactory(nullptr);
}

// A list of servers is tried in turn: a connect that finds no server at the first goes on to
// the next, the listeners see one connect, and nothing is started on the dead server's port.
TEST(Connection, AListOfServersIsTriedInTurnAndStartsNoEmbeddedServer) {
    vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(testConfig()));
    TestServer live;
    const uint16_t deadA = freePort(), deadB = freePort();
    Client a("A", deadA);
    a.rc->settings().connectTimeout = 0.5f;
    a.rc->settings().moreServers = {{"127.0.0.1", deadB}, {"127.0.0.1", live.clientPort()}};
    ASSERT_TRUE(connect({&a}, a));
    EXPECT_FALSE(vel::RoomClient::localServerRunning());
    EXPECT_EQ(a.rec.count("connected"), 1);
    EXPECT_FALSE(a.rec.has("disconnected"));
    EXPECT_GE(live.server().stats().connections, 1u);

    // None answers: one ServerUnreachable once every server was asked.
    Client b("B", deadA);
    b.rc->settings().connectTimeout = 0.5f;
    b.rc->settings().moreServers = {{"127.0.0.1", deadB}};
    ASSERT_TRUE(b.rc->connect());
    ASSERT_TRUE(pumpUntil({&b}, [&] { return b.rec.has("disconnected"); }));
    pumpFor({&b}, 0.8);
    EXPECT_EQ(b.rec.count("disconnected"), 1);
    EXPECT_EQ(b.rec.cause, DisconnectCause::ServerUnreachable);
    EXPECT_FALSE(vel::RoomClient::localServerRunning());
    vel::RoomClient::setLocalServerFactory(nullptr);
}

TEST(Connection, ATakenPortIsAnErrorForAStandaloneServerAndExpectedForTheEmbeddedDefault) {
    ENET_ONLY("the taken port is the datagram door's");
    TestServer holder;
    const std::string key = "127.0.0.1:" + std::to_string(holder.port());
    {
        vel::ServerConfig c = testConfig();
        c.port = holder.port();
        vel::RoomServer standalone(c);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(standalone.start());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[error] [server] cannot bind " + key), std::string::npos) << err;
    }
    vel::RoomClient::setLocalServerFactory(vel::embeddedServerFactory(testConfig()));
    Client a("A", holder.port());
    a.world->log().startCapture(vel::LogLevel::Info);
    testing::internal::CaptureStderr();
    bool connected = connect({&a}, a);
    std::string err = testing::internal::GetCapturedStderr();
    vel::RoomClient::setLocalServerFactory(nullptr);
    ASSERT_TRUE(connected);
    EXPECT_EQ(err.find("cannot bind"), std::string::npos) << err;
    EXPECT_TRUE(a.world->log().hasLine("room client: using the room server already running on " + key));
}

TEST(Connection, SceneLoadThroughTheServiceHoldsBackRoomMessages) {
    TestServer server;
    Client a("A", server.clientPort()), b("B", server.clientPort());
    ASSERT_TRUE(enterRoom({&a, &b}, b, "R"));
    {
        vel::WorldScope scope(*b.world);
        b.rc->instantiate("Car", {}, vel::Quat::identity());
        b.rc->setPlayerProperties({{"PlayerLevel", vel::NetValue(9)}});
    }
    pumpFor({&a, &b}, 0.05);
    // A loads the map from its joined callback, as the menu does.
    struct LoadOnJoin : vel::RoomListener {
        vel::RoomClient* rc;
        bool heldAfterCall = false;
        void onJoinedRoom() override { rc->loadScene(1); heldAfterCall = rc->holdingMessages(); }
    } loader;
    loader.rc = a.rc;
    a.rc->addListener(loader);
    int madeBefore = CarProbe::made;
    ASSERT_TRUE(enterRoom({&a, &b}, a, "R"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.cars().size() == 1 && a.cars()[0]->started(); }));
    a.rc->removeListener(loader);
    EXPECT_TRUE(loader.heldAfterCall);
    EXPECT_FALSE(a.rc->holdingMessages());
    EXPECT_EQ(a.world->activeScene(), 1);
    EXPECT_EQ(CarProbe::made - madeBefore, 1);  // made once, in the new scene
    EXPECT_TRUE(a.cars()[0]->sawOwnerLevel);
}

TEST(Connection, FaultInjectionAddsDelayInBothDirections) {
    vel::ServerConfig cfg = testConfig();
    cfg.outgoing.delayMs = 60;
    TestServer server(cfg);
    Client a("A", server.clientPort());
    a.rc->settings().outgoing.delayMs = 40;
    ASSERT_TRUE(connect({&a}, a));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rc->roundTripTime() > 0; }));
    pumpFor({&a}, 0.5);
    EXPECT_GE(a.rc->roundTripTime(), 100);
    EXPECT_LT(a.rc->roundTripTime(), 400);
}
