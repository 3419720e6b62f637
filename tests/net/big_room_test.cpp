// A room far bigger than a map's: what the server owes each member in one tick is more messages
// than one packet may carry, and every member must still get all of them.
#include "net_harness.h"

using namespace nettest;
using vel::NetValue;

namespace {

constexpr int kPlayers = 250;
constexpr int kCallsEach = 2;  // per member in one tick: 498 relayed calls owed to each receiver

vel::ServerConfig bigRoomConfig() {
    vel::ServerConfig c = testConfig();
    c.apps = {{kAppA, kPlayers + 10}};
    c.maxPeersPerAddress = kPlayers + 10;
    c.silenceTimeout = 20.0f;
    c.helloTimeout = 20.0f;
    c.messagesPerSecond = c.messageBurst = 1e6f;
    // Ticks far apart, so that a whole burst of calls is owed to each member at one tick.
    c.tickRate = 4;
    return c;
}

size_t callsFrom(const RawClient& r, int actor) {
    return std::count_if(r.received.begin(), r.received.end(), [&](const vel::wire::Message& m) {
        auto* c = std::get_if<vel::wire::RpcReceived>(&m);
        return c && c->name == "Say" && c->sender == actor;
    });
}

} // namespace

TEST(BigRoom, EveryReliableMessageReachesEveryMemberOfARoomOf250) {
    TestServer server(bigRoomConfig());
    std::vector<std::unique_ptr<RawClient>> owned;
    std::vector<RawClient*> all;
    for (int i = 0; i < kPlayers; ++i) {
        owned.push_back(std::make_unique<RawClient>(server.port()));
        all.push_back(owned.back().get());
    }
    auto everyone = [&](auto pred) { return std::all_of(all.begin(), all.end(), pred); };
    ASSERT_TRUE(pumpRaw({}, all, [&] { return everyone([](RawClient* r) { return r->connected(); }); }));
    for (int i = 0; i < kPlayers; ++i) {
        all[i]->send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "P" + std::to_string(i)});
        all[i]->send(vel::wire::JoinOrCreateRoom{"Big", 0, true, true});
        // In order, so that the first one is the master and the room exists for the rest.
        if (i == 0) {
            ASSERT_TRUE(pumpRaw({}, all, [&] { return all[0]->last<vel::wire::JoinedRoom>() != nullptr; }));
        }
    }
    ASSERT_TRUE(pumpRaw({}, all, [&] {
        return everyone([](RawClient* r) { return r->last<vel::wire::JoinedRoom>() != nullptr; });
    }));
    std::vector<int> actors;
    for (RawClient* r : all) actors.push_back(r->last<vel::wire::JoinedRoom>()->localActor);
    // Joins only: whatever the tick held, nobody may yet have refused a packet.
    for (int i = 0; i < kPlayers; ++i) ASSERT_EQ(all[i]->undecodable, 0) << i;

    // A call on the room's scene view, to everyone else, twice from each member at once.
    const int view = 777;  // a scene view: the master owns it
    for (RawClient* r : all) {
        vel::wire::PacketWriter w;
        for (int k = 0; k < kCallsEach; ++k)
            w.add(vel::wire::SendRpc{view, "Say", static_cast<uint8_t>(vel::RpcTargets::Others), 0, 0, {NetValue(k)}});
        r->sendBytes(w.finish());
    }
    const size_t owed = static_cast<size_t>((kPlayers - 1) * kCallsEach);
    auto callsOf = [](const RawClient* r) {
        return std::count_if(r->received.begin(), r->received.end(), [](const vel::wire::Message& m) {
            auto* c = std::get_if<vel::wire::RpcReceived>(&m);
            return c && c->name == "Say";
        });
    };
    EXPECT_TRUE(pumpRaw({}, all, [&] {
        return everyone([&](RawClient* r) { return static_cast<size_t>(callsOf(r)) >= owed || r->undecodable > 0; });
    }));
    for (int i = 0; i < kPlayers; ++i) {
        EXPECT_EQ(all[i]->undecodable, 0) << "member " << i << " got packets it had to drop";
        EXPECT_EQ(static_cast<size_t>(callsOf(all[i])), owed) << "member " << i;
    }
    // Each sender's calls, in full, at one receiver.
    for (int i = 1; i < kPlayers; ++i) EXPECT_EQ(callsFrom(*all[0], actors[i]), size_t{kCallsEach}) << i;
}

TEST(BigRoom, MoreCallsInOneFrameThanOnePacketHoldsAllReachTheServerAndTheRoom) {
    vel::ServerConfig cfg = testConfig();
    cfg.messagesPerSecond = cfg.messageBurst = 1e6f;
    TestServer server(cfg);
    Client a("A", server.clientPort()), b("B", server.clientPort());
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "R"));
    ASSERT_TRUE(enterRoom(all, b, "R"));
    vel::SceneObject* car = nullptr;
    {
        vel::WorldScope scope(*a.world);
        car = a.rc->instantiate("Car", {}, vel::Quat::identity());
    }
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(pumpUntil(all, [&] { return b.cars().size() == 1 && b.cars()[0]->started(); }));
    // More than a packet may carry, queued within one frame: small enough that no byte limit
    // splits them first.
    constexpr int kCalls = 300;
    {
        vel::WorldScope scope(*a.world);
        auto* view = car->get<vel::NetworkView>();
        for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(view->rpc("Say", vel::RpcTargets::Others, std::string("m"), i));
    }
    EXPECT_TRUE(pumpUntil(all, [&] { return b.cars()[0]->calls.size() >= static_cast<size_t>(kCalls); }));
    ASSERT_EQ(b.cars()[0]->calls.size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; i += 37) EXPECT_EQ(b.cars()[0]->calls[static_cast<size_t>(i)], "m:" + std::to_string(i) + ":1");
    EXPECT_EQ(server.server().stats().badMessages.load(), 0u);
}
