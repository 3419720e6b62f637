// Rooms across several clients on one server: meeting, applications, limits, master client,
// properties and the rights behind them.
#include "net_harness.h"

using namespace nettest;
using vel::NetValue;

// Clients a and b share an application while c uses kAppB. Each entry completes before the next
// begins, so a creates the room as actor 1 and b joins it as actor 2; the later checks on handles
// and the master client rest on that order.
TEST(Rooms, JoinOrCreateMeetsInOneRoomPerApplication) {
    TestServer server;
    Client a("A", server.clientPort()), b("B", server.clientPort()), c("C", server.clientPort(), kAppB);
    std::vector<Client*> all{&a, &b, &c};
    ASSERT_TRUE(enterRoom(all, a, "DriveGround"));
    ASSERT_TRUE(enterRoom(all, b, "DriveGround"));
    ASSERT_TRUE(enterRoom(all, c, "DriveGround"));

    // Created once (not also joined), joined by the second.
    EXPECT_EQ(a.rec.count("created"), 1);
    EXPECT_EQ(a.rec.count("joined"), 0);
    EXPECT_EQ(b.rec.count("joined"), 1);
    // b's own entry is finished here, but a hears of it through a separate message, so a's count
    // has to be waited for while b's can be checked at once.
    ASSERT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 2; }));
    EXPECT_EQ(b.rc->playerCount(), 2);
    EXPECT_TRUE(a.rec.has("entered:2"));
    // Another application's room of the same name is another room.
    EXPECT_EQ(c.rc->playerCount(), 1);
    EXPECT_EQ(c.rec.count("created"), 1);

    // Player list in actor order, one handle per player.
    ASSERT_EQ(a.rc->players().size(), 2u);
    // These compare handles, not names: the list, localPlayer() and player() must all give the
    // same object for one player. The list is indexed from 0 and player() takes an actor number
    // from 1, so actor 2 sits at index 1.
    EXPECT_EQ(a.rc->players()[0], a.rc->localPlayer());
    EXPECT_EQ(a.rc->players()[1]->nickname(), "B");
    EXPECT_EQ(a.rc->player(2), a.rc->players()[1]);
    EXPECT_TRUE(a.rc->isMasterClient());
    EXPECT_FALSE(b.rc->isMasterClient());
    EXPECT_EQ(b.rc->masterClient()->actorNumber(), 1);
}

// P0 and P1 fill a room limited to two, P2 collects three different refusals on one connection,
// and then the limit is lifted so that P2 to P5 can enter.
TEST(Rooms, PlayerLimitRefusesWithItsCodeAndZeroAdmitsAny) {
    TestServer server;
    // The clients are held by pointer so that their addresses stay put while the vector grows;
    // `all` keeps raw pointers to them.
    std::vector<std::unique_ptr<Client>> cs;
    std::vector<Client*> all;
    for (int i = 0; i < 6; ++i) {
        cs.push_back(std::make_unique<Client>("P" + std::to_string(i), server.clientPort()));
        all.push_back(cs.back().get());
    }
    vel::RoomOptions limit2;
    limit2.maxPlayers = 2;
    ASSERT_TRUE(enterRoom(all, *cs[0], "Small", limit2));
    // No options are passed here: the room exists already and keeps the limit its creator gave it.
    ASSERT_TRUE(enterRoom(all, *cs[1], "Small"));
    ASSERT_TRUE(connect(all, *cs[2]));
    // A true result only means that the request went out. The refusal comes later through the
    // joinFailed callback, which is why it is pumped for.
    ASSERT_TRUE(cs[2]->rc->joinRoom("Small"));
    ASSERT_TRUE(pumpUntil(all, [&] { return cs[2]->rec.has("joinFailed"); }));
    EXPECT_EQ(cs[2]->rec.failCode, vel::ReturnCode::RoomFull);
    EXPECT_EQ(cs[2]->rec.failMessage, "Room full");
    EXPECT_TRUE(cs[2]->rc->isReady());  // still connected, may try elsewhere

    // Other failures and their codes.
    ASSERT_TRUE(cs[2]->rc->joinRoom("Nowhere"));
    // Waiting for the second joinFailed matters: the first is still on record, so has() would
    // return at once and failCode could still be RoomFull.
    ASSERT_TRUE(pumpUntil(all, [&] { return cs[2]->rec.count("joinFailed") == 2; }));
    EXPECT_EQ(cs[2]->rec.failCode, vel::ReturnCode::RoomNotFound);
    // Unlike joining or creating, a plain create fails when the name is in use, even though the
    // room is also full.
    ASSERT_TRUE(cs[2]->rc->createRoom("Small"));
    ASSERT_TRUE(pumpUntil(all, [&] { return cs[2]->rec.has("createFailed"); }));
    EXPECT_EQ(cs[2]->rec.failCode, vel::ReturnCode::RoomNameTaken);

    // Any member lifts the limit; then everyone fits.
    cs[1]->rc->currentRoom()->setMaxPlayers(0);
    // P0 can learn of P1's change only through the server, so once P0 sees 0 the server has taken
    // it and the next entries won't meet the old limit.
    ASSERT_TRUE(pumpUntil(all, [&] { return cs[0]->rc->currentRoom()->maxPlayers() == 0; }));
    // Starts at 2 because P0 and P1 are still inside; the four that follow bring the count to 6.
    for (int i = 2; i < 6; ++i) ASSERT_TRUE(enterRoom(all, *cs[i], "Small")) << i;
    EXPECT_TRUE(pumpUntil(all, [&] { return cs[0]->rc->playerCount() == 6; }));
}

// The clients enter one after another, so a, b and c are actors 1, 2 and 3. When actor 1 leaves,
// actor 2 must become master in the view of both who remain.
TEST(Rooms, MasterClientMovesOnWhenItLeaves) {
    TestServer server;
    Client a("A", server.clientPort()), b("B", server.clientPort()), c("C", server.clientPort());
    std::vector<Client*> all{&a, &b, &c};
    for (Client* x : all) ASSERT_TRUE(enterRoom(all, *x, "R"));
    ASSERT_TRUE(pumpUntil(all, [&] { return c.rc->playerCount() == 3 && a.rc->playerCount() == 3; }));
    // Taken while a is still in the room, so that the handle reported with the leave can be
    // compared with it afterwards.
    vel::NetPlayerPtr aOnC = c.rc->player(1);
    ASSERT_TRUE(a.rc->leaveRoom(true));
    // The leaver's own confirmation may come after the others hear of it.
    ASSERT_TRUE(pumpUntil(all, [&] { return b.rc->isMasterClient() && c.rc->playerCount() == 2 && !a.rc->inRoom(); }));
    EXPECT_TRUE(a.rec.has("leftRoom"));
    EXPECT_FALSE(a.rc->inRoom());
    EXPECT_TRUE(c.rec.has("left:1"));
    EXPECT_TRUE(c.rec.has("master:2"));
    // The leaving player's handle is the one the list held.
    ASSERT_EQ(c.rec.leftPlayers.size(), 1u);
    EXPECT_EQ(c.rec.leftPlayers[0], aOnC);
    // A kept handle outlives the membership: the object stays usable and reports that its player
    // is no longer in a room.
    EXPECT_FALSE(aOnC->inRoom());
    // The master role has to show on the player object too, not just in the room's choice of
    // master.
    EXPECT_TRUE(c.rc->masterClient()->isMaster());
    EXPECT_EQ(c.rc->masterClient()->nickname(), "B");
}

// Room properties travel from a to b and player properties from b to a, then a raw client tries to
// change b's. PlayerLevel 420 is set once and must survive both the removal of another key and the
// forged update.
TEST(Rooms, PropertiesReachEveryoneAndOnlyTheOwnerSetsItsOwn) {
    TestServer server;
    Client a("A", server.clientPort()), b("B", server.clientPort());
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "R"));
    ASSERT_TRUE(enterRoom(all, b, "R"));
    ASSERT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 2; }));

    ASSERT_TRUE(a.rc->currentRoom()->setProperties({{"RaceStatus", NetValue("Racing")}}));
    ASSERT_TRUE(b.rc->setPlayerProperties({{"PlayerLevel", NetValue(420)}, {"PlayerColor", NetValue("1,0,0,1")}}));
    // Waits for both directions, since the two updates arrive independently. The inner level is
    // only scratch space for the typed read.
    ASSERT_TRUE(pumpUntil(all, [&] {
        int level = 0;
        return b.rc->currentRoom()->property("RaceStatus") && a.rc->player(2)->property("PlayerLevel", level);
    }));
    std::string status;
    EXPECT_TRUE(b.rc->currentRoom()->property("RaceStatus", status));
    EXPECT_EQ(status, "Racing");
    int level = 0;
    EXPECT_TRUE(a.rc->player(2)->property("PlayerLevel", level));
    EXPECT_EQ(level, 420);
    float asFloat = 0;
    EXPECT_FALSE(a.rc->player(2)->property("PlayerLevel", asFloat));  // typed: an int is not a float
    EXPECT_TRUE(a.rec.has("playerProps:2"));
    EXPECT_TRUE(b.rec.has("roomProps"));

    // Removing a key with Null.
    ASSERT_TRUE(b.rc->setPlayerProperties({{"PlayerColor", NetValue()}}));
    // Without an output argument property() tells only whether the key exists. The update names
    // PlayerColor alone, so PlayerLevel stays as it was.
    ASSERT_TRUE(pumpUntil(all, [&] { return !a.rc->player(2)->property("PlayerColor"); }));

    // A raw client in the room forges a change of actor 2's properties: refused and counted.
    RawClient raw(server.port());
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "M"});
    raw.send(vel::wire::JoinRoom{"R"});
    // The forger must be a member first; otherwise the server could refuse it merely for being
    // outside the room, and the ownership rule would go untested.
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return raw.last<vel::wire::JoinedRoom>() != nullptr; }));
    // Read after the join, so that a rise can be put down to the forged message and not to the
    // handshake.
    uint64_t badBefore = server.server().stats().badMessages;
    raw.send(vel::wire::SetPlayerProperties{2, {{"PlayerLevel", NetValue(1)}}});
    // The rising count shows that the server has dealt with the message. The short pump after it
    // gives a wrongly forwarded change time to reach a before the value is checked.
    ASSERT_TRUE(pumpRaw(all, {&raw}, [&] { return server.server().stats().badMessages > badBefore; }));
    pumpFor(all, 0.1);
    // The result is checked as well as the value, because level still holds 420 from the earlier
    // read and would look right even if the property were gone.
    EXPECT_TRUE(a.rc->player(2)->property("PlayerLevel", level));
    EXPECT_EQ(level, 420);
}

TEST(Rooms, AJoinerGetsEveryPropertyTheServerKeeps) {
    vel::ServerConfig cfg = testConfig();
    TestServer server(cfg);
    Client a("A", server.clientPort()), b("B", server.clientPort());
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "R"));
    // As many room and player properties as the server keeps, more than one update carries.
    auto batch = [](const std::string& prefix, int first, int n) {
        vel::NetProperties p;
        for (int k = first; k < first + n; ++k) p[prefix + std::to_string(k)] = NetValue(k);
        return p;
    };
    const int perUpdate = static_cast<int>(vel::wire::kMaxPropertiesPerUpdate);
    // The last batch is cut to what remains. With a limit of 100 and 40 per update, the batches
    // would start at 0, 40 and 80 and hold 40, 40 and 20.
    for (int first = 0; first < cfg.maxRoomProperties; first += perUpdate) {
        ASSERT_TRUE(a.rc->currentRoom()->setProperties(batch("r", first, std::min(perUpdate, cfg.maxRoomProperties - first))));
        ASSERT_TRUE(a.rc->setPlayerProperties(batch("p", first, std::min(perUpdate, cfg.maxPlayerProperties - first))));
        pumpFor(all, 0.05);
    }
    // b must not enter before a's updates are through, or late updates could fill the gaps in what
    // the join itself delivered.
    ASSERT_TRUE(pumpUntil(all, [&] {
        return static_cast<int>(a.rc->currentRoom()->properties().size()) == cfg.maxRoomProperties &&
               a.rec.count("playerProps:1") >= 2;
    }));
    ASSERT_TRUE(enterRoom(all, b, "R"));
    // Checked straight after entering, without pumping: both full sets must already be there when
    // the join completes.
    EXPECT_EQ(static_cast<int>(b.rc->currentRoom()->properties().size()), cfg.maxRoomProperties);
    EXPECT_EQ(static_cast<int>(b.rc->player(1)->properties().size()), cfg.maxPlayerProperties);

    // A server set to keep more than a joiner could take is refused at start-up.
    for (const char* key : {"maxRoomProperties", "maxPlayerProperties"}) {
        // One more than a property set can carry, the smallest value that has to be refused.
        std::string json = std::string("{\"") + key + "\": " + std::to_string(vel::wire::kMaxPropertiesInSet + 1) + "}";
        vel::ConfigResult r = vel::parseServerConfig(json);
        EXPECT_FALSE(r.ok) << key;
        EXPECT_NE(r.error.find(key), std::string::npos) << r.error;
    }
}

// a sits in a room while b is only in the lobby, so the two counts differ: the room has one
// player, the lobby statistics count both.
TEST(Rooms, LobbyListsRoomsWithPlayerCounts) {
    TestServer server;
    Client a("A", server.clientPort()), b("B", server.clientPort());
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "DriveGround"));
    ASSERT_TRUE(connect(all, b));
    ASSERT_TRUE(b.rc->joinLobby());
    // Being in the lobby and having its list are separate conditions; waiting for both also makes
    // index 0 valid below.
    ASSERT_TRUE(pumpUntil(all, [&] { return b.rc->inLobby() && !b.rc->roomList().empty(); }));
    EXPECT_EQ(b.rc->roomList()[0].name, "DriveGround");
    EXPECT_EQ(b.rc->roomList()[0].playerCount, 1);
    ASSERT_FALSE(b.rc->lobbyStatistics().empty());
    EXPECT_EQ(b.rc->lobbyStatistics()[0].playerCount, 2);
}
