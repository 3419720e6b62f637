// A server of several shards: the lobby places each room on one shard, every player of a room
// ends up there whichever shard it first reached, and the room works there as on one server.
#include <gtest/gtest.h>

#include "net/net_harness.h"
#include "server/sharded_server.h"

using namespace nettest;
using vel::NetValue;

namespace {

struct Shards {
    vel::ShardedServer server;
    explicit Shards(int n) : server(testConfig(), n) { EXPECT_TRUE(server.start()); }
    std::vector<uint64_t> rooms() {
        std::vector<uint64_t> r;
        for (int i = 0; i < server.shards(); ++i) r.push_back(server.shard(i).stats().rooms.load());
        return r;
    }
};

} // namespace

TEST(Shards, ARoomsPlayersMeetOnOneShardWhicheverShardTheyReached) {
    Shards s(3);
    constexpr int kRooms = 3, kPerRoom = 3;
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Client*> all;
    for (int i = 0; i < kRooms * kPerRoom; ++i) {
        // Players arrive at every shard's port, not only the first one's.
        uint16_t port = clientPortOf(s.server.shard(i % s.server.shards()));
        clients.push_back(std::make_unique<Client>("P" + std::to_string(i), port));
        all.push_back(clients.back().get());
    }
    for (int i = 0; i < kRooms * kPerRoom; ++i)
        ASSERT_TRUE(enterRoom(all, *all[i], "R" + std::to_string(i / kPerRoom))) << i;
    EXPECT_TRUE(pumpUntil(all, [&] {
        for (Client* c : all)
            if (c->rc->playerCount() != kPerRoom) return false;
        return true;
    }));
    for (Client* c : all) {
        EXPECT_EQ(c->rc->playerCount(), kPerRoom) << c->rc->nickname();
        EXPECT_EQ(c->rec.count("disconnected"), 0) << c->rc->nickname();
        EXPECT_EQ(c->rec.count("joined") + c->rec.count("created"), 1) << c->rc->nickname();
    }
    // One room a shard: the placement spreads them.
    EXPECT_EQ(s.rooms(), (std::vector<uint64_t>{1, 1, 1}));

    // The moved players play as before: a car and a call reach the room's others.
    Client& owner = *all[0];
    vel::SceneObject* car = nullptr;
    {
        vel::WorldScope scope(*owner.world);
        car = owner.rc->instantiate("Car", {5, 0, 0}, vel::Quat::identity());
    }
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(pumpUntil(all, [&] { return all[1]->cars().size() == 1 && all[2]->cars().size() == 1; }));
    {
        vel::WorldScope scope(*owner.world);
        car->get<vel::NetworkView>()->rpc("Say", vel::RpcTargets::Others, std::string("hi"), 7);
    }
    EXPECT_TRUE(pumpUntil(all, [&] { return all[1]->cars()[0]->calls.size() == 1; }));
    EXPECT_TRUE(all[3]->cars().empty());
}

TEST(Shards, EveryShardsLobbyListsAllRoomsAndJudgesNamesForAll) {
    Shards s(2);
    Client a("A", clientPortOf(s.server.shard(0))), b("B", clientPortOf(s.server.shard(0))),
        lobby("L", clientPortOf(s.server.shard(1)));
    std::vector<Client*> all{&a, &b, &lobby};
    ASSERT_TRUE(enterRoom(all, a, "First"));
    ASSERT_TRUE(enterRoom(all, b, "Second"));
    EXPECT_EQ(s.rooms(), (std::vector<uint64_t>{1, 1}));
    ASSERT_TRUE(connect(all, lobby));
    ASSERT_TRUE(lobby.rc->joinLobby());
    EXPECT_TRUE(pumpUntil(all, [&] { return lobby.rec.rooms.size() == 2; })) << lobby.rec.rooms.size();

    const struct {
        const char* name;
        bool create;
        const char* room;
        int16_t code;
    } refusals[] = {
        {"a join of a room no shard has", false, "Nowhere", vel::ReturnCode::RoomNotFound},
        {"a create of a name another shard has", true, "Second", vel::ReturnCode::RoomNameTaken},
    };
    for (const auto& r : refusals) {
        lobby.rec.failCode = 0;
        ASSERT_TRUE(r.create ? lobby.rc->createRoom(r.room) : lobby.rc->joinRoom(r.room)) << r.name;
        EXPECT_TRUE(pumpUntil(all, [&] { return lobby.rec.failCode != 0; })) << r.name;
        EXPECT_EQ(lobby.rec.failCode, r.code) << r.name;
        EXPECT_TRUE(lobby.rc->isReady()) << r.name;
    }
    // The lobby member moved for the refused create is still in the lobby there, told only once.
    EXPECT_EQ(lobby.rec.count("lobby"), 1);
    ASSERT_TRUE(lobby.rc->joinRoom("First"));
    EXPECT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 2 && lobby.rc->inRoom(); }));
}

// A player sent to another shard counts against its application's limit there only, from the
// moment it is sent, even while its first connection still stands.
TEST(Shards, APlayerSentOnCountsOnceAgainstTheUserLimit) {
    vel::ServerConfig c = testConfig();
    c.apps = {{kAppA, 2}};
    vel::ShardedServer server(c, 2);
    ASSERT_TRUE(server.start());
    Client owner("O", clientPortOf(server.shard(0)));
    std::vector<Client*> all{&owner};
    ASSERT_TRUE(enterRoom(all, owner, "Full"));
    int home = server.shard(0).stats().rooms.load() == 1 ? 0 : 1;
    int door = 1 - home;
    RawClient first(server.shard(door).port());
    ASSERT_TRUE(pumpRaw(all, {&first}, [&] { return first.connected(); }));
    first.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Mover"});
    first.send(vel::wire::JoinRoom{"Full"});
    ASSERT_TRUE(pumpRaw(all, {&first}, [&] { return first.last<vel::wire::RoomElsewhere>() != nullptr; }));
    EXPECT_EQ(first.last<vel::wire::RoomElsewhere>()->port, server.shard(home).port());
    RawClient second(server.shard(home).port());
    ASSERT_TRUE(pumpRaw(all, {&first, &second}, [&] { return second.connected(); }));
    second.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Mover"});
    ASSERT_TRUE(pumpRaw(all, {&first, &second}, [&] {
        return second.last<vel::wire::Welcome>() != nullptr || second.last<vel::wire::Refused>() != nullptr;
    }));
    EXPECT_NE(second.last<vel::wire::Welcome>(), nullptr) << "refused: the moving player counted twice";
    // The first connection, never closed by its client, is let go after the hello time-out.
    EXPECT_TRUE(pumpRaw(all, {&first, &second}, [&] { return !first.connected(); }));
    EXPECT_EQ(first.disconnectData, static_cast<uint32_t>(vel::DisconnectCause::DisconnectByServer));
}

// Room requests the directory must place are limited per peer (a fleet's cost Redis a round
// trip each): a flood is refused without asking it, and the peer may ask again soon after.
TEST(Shards, AFloodOfRoomRequestsIsRefusedBeforeTheDirectory) {
    vel::ShardedServer server(testConfig(), 2);
    ASSERT_TRUE(server.start());
    RawClient raw(server.shard(0).port());
    ASSERT_TRUE(pumpRaw({}, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Flood"});
    constexpr int kRequests = 40;
    vel::wire::PacketWriter w;
    for (int i = 0; i < kRequests; ++i) w.add(vel::wire::JoinRoom{"Nowhere"});
    raw.sendBytes(w.finish());
    auto answers = [&](const std::string& text) {
        int n = 0;
        for (auto& m : raw.received)
            if (auto* f = std::get_if<vel::wire::OperationFailed>(&m)) n += f->message == text;
        return n;
    };
    ASSERT_TRUE(pumpRaw({}, {&raw}, [&] {
        return answers("Room does not exist") + answers("Too many room requests") == kRequests;
    }));
    EXPECT_LE(answers("Room does not exist"), 12);
    EXPECT_GE(answers("Too many room requests"), kRequests - 12);
    EXPECT_TRUE(raw.connected());
    // A second later it may ask again.
    pumpRaw({}, {&raw}, [] { return false; }, 1.0);
    raw.received.clear();
    raw.send(vel::wire::JoinRoom{"Nowhere"});
    EXPECT_TRUE(pumpRaw({}, {&raw}, [&] { return answers("Room does not exist") == 1; }));
}
