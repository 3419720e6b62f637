// Past one datagram host's 4,095 peers a server opens several hosts on its one port: a client
// reaches whichever the kernel hands its address to, and a room's members on different hosts
// are one room.
#include "net_harness.h"

using namespace nettest;
using vel::NetValue;

namespace {

// 7000 peers are more than one host can hold. All the test's clients come from the one loopback
// address, so the limit per address has to be above the 24 used below, as does the application's
// user limit.
vel::ServerConfig manyPeersConfig() {
    vel::ServerConfig c = testConfig();
    c.maxPeers = 7000;
    c.maxPeersPerAddress = 100;
    c.apps = {{kAppA, 100}};
    return c;
}

} // namespace

TEST(SharedPort, PastOneHostsPeersTheServerServesARoomFromSeveralHostsOnItsPort) {
    ENET_ONLY("the datagram door's hosts");
    TestServer server(manyPeersConfig());
    // Two hosts of 4,095 would already hold 8,190 peers, so the expected three is more than a
    // plain division rounded up.
    EXPECT_EQ(server.server().stats().datagramHosts.load(), 3u);
    // 24 clients, each from its own port: that all of them hash to one host is a chance of 3^-23.
    constexpr int kPlayers = 24;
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
        all[i]->send(vel::wire::JoinOrCreateRoom{"Shared", 0, true, true});
        // The first player's join is awaited so that the room exists before the others ask for it,
        // whichever host they reach.
        if (i == 0) {
            ASSERT_TRUE(pumpRaw({}, all, [&] { return all[0]->last<vel::wire::JoinedRoom>() != nullptr; }));
        }
    }
    ASSERT_TRUE(pumpRaw({}, all, [&] {
        return everyone([](RawClient* r) { return r->last<vel::wire::JoinedRoom>() != nullptr; });
    }));
    // Sent only once all 24 are members, since a call to Others reaches those in the room at that
    // time. Each member should hear 23.
    for (RawClient* r : all)
        r->send(vel::wire::SendRpc{777, "Say", static_cast<uint8_t>(vel::RpcTargets::Others), 0, 0, {NetValue(1)}});
    auto callsOf = [](const RawClient* r) {
        return std::count_if(r->received.begin(), r->received.end(), [](const vel::wire::Message& m) {
            auto* c = std::get_if<vel::wire::RpcReceived>(&m);
            return c && c->name == "Say";
        });
    };
    // Waiting for at least 23 lets an excess end the wait too; the exact comparison that follows
    // then catches calls delivered twice.
    EXPECT_TRUE(pumpRaw({}, all, [&] { return everyone([&](RawClient* r) { return callsOf(r) >= kPlayers - 1; }); }));
    for (int i = 0; i < kPlayers; ++i) EXPECT_EQ(callsOf(all[i]), kPlayers - 1) << "member " << i;
    EXPECT_EQ(server.server().stats().peers.load(), static_cast<uint64_t>(kPlayers));
}

TEST(SharedPort, APortAnotherServerHoldsIsRefusedHoweverManyHostsEitherWants) {
    ENET_ONLY("the datagram door's hosts");
    TestServer first(manyPeersConfig());
    // 4000 peers fit one host and 7000 need several, so the second server is tried both alone on
    // the port and ready to share it. Either way start() must fail.
    for (int maxPeers : {4000, 7000}) {
        vel::ServerConfig c = manyPeersConfig();
        c.port = first.port();
        c.webSocketPort = -1;
        c.maxPeers = maxPeers;
        vel::RoomServer second(c);
        second.log().startCapture();
        EXPECT_FALSE(second.start()) << maxPeers << " peers: the port would be shared with the first server";
    }
}
