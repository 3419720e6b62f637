// Peers that attack the service from outside: connections that never say hello, packets far
// over the protocol's limits, floods of calls nobody handles. Each must cost the server and the
// other players a bounded amount, whatever the attacker keeps doing.
#include <charconv>

#include "net_harness.h"

using namespace nettest;
using vel::DisconnectCause;
using vel::NetValue;

namespace {

struct RawCrowd {
    std::vector<std::unique_ptr<RawClient>> owned;
    std::vector<RawClient*> all;
    RawCrowd(int n, uint16_t port) {
        for (int i = 0; i < n; ++i) {
            owned.push_back(std::make_unique<RawClient>(port));
            all.push_back(owned.back().get());
        }
    }
    bool allConnected() const {
        return std::all_of(all.begin(), all.end(), [](RawClient* r) { return r->connected(); });
    }
};

// Only a missing hello gets a peer dropped in these tests, never the transport's silence.
vel::ServerConfig patientConfig() {
    vel::ServerConfig c = testConfig();
    c.silenceTimeout = 10.0f;
    return c;
}

} // namespace

TEST(HostilePeers, ConnectionsThatNeverSayHelloFreeTheirAddressWithinTheHelloTimeOut) {
    vel::ServerConfig cfg = patientConfig();
    TestServer server(cfg);
    RawCrowd crowd(cfg.maxPeersPerAddress, server.port());
    // Until the server has them all (a datagram client counts itself connected a step before
    // the server does, and a WebSocket client may overtake that step).
    ASSERT_TRUE(pumpRaw({}, crowd.all, [&] {
        return crowd.allConnected() && server.server().stats().peers.load() >= crowd.all.size();
    }));
    RawClient& early = *crowd.all[0];
    early.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Early"});

    // The others stop listening too, as an attacker would: they do not even take the
    // disconnect, so the server holds their transport slots until they time out there.
    // Refused while the silent ones still may speak, then let in once they were dropped.
    Client late("Late", server.clientPort());
    int refusals = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (!late.rc->isReady() && std::chrono::steady_clock::now() < until) {
        late.rec.events.clear();
        ASSERT_TRUE(late.rc->connect());
        pumpRaw({&late}, {&early}, [&] { return late.rc->isReady() || late.rec.has("disconnected"); });
        if (late.rec.has("disconnected")) {
            // Refused with the reason, or (backed off while it kept trying) not answered at all.
            EXPECT_TRUE(late.rec.cause == DisconnectCause::TooManyConnections ||
                        late.rec.cause == DisconnectCause::ServerUnreachable)
                << vel::disconnectCauseName(late.rec.cause);
            if (late.rec.cause == DisconnectCause::TooManyConnections) ++refusals;
        }
    }
    EXPECT_TRUE(late.rc->isReady()) << "the address is still locked after " << kWait << " s";
    EXPECT_GE(refusals, 1) << "the address was never locked: the test shows nothing";

    // When they listen again they learn why they were dropped.
    ASSERT_TRUE(pumpRaw({&late}, crowd.all, [&] {
        return std::none_of(crowd.all.begin() + 1, crowd.all.end(), [](RawClient* r) { return r->connected(); });
    }));
    for (size_t i = 1; i < crowd.all.size(); ++i)
        EXPECT_EQ(crowd.all[i]->disconnectData, static_cast<uint32_t>(DisconnectCause::ServerTimeout)) << i;
    EXPECT_EQ(server.server().stats().noHello.load(), crowd.all.size() - 1);
    // The one that said hello in time keeps its place.
    EXPECT_TRUE(early.connected());
    EXPECT_NE(early.last<vel::wire::Welcome>(), nullptr);
}

TEST(HostilePeers, PacketsOverTheProtocolLimitAreRefusedBeforeTheServerBuffersThem) {
    vel::ServerConfig cfg = patientConfig();
    // The harness's frames run faster than real time, so twenty streaming cars send more per
    // second than any player's would while the join goes through the server's ticks.
    cfg.messagesPerSecond = cfg.messageBurst = 1e6f;
    TestServer server(cfg);
    const std::vector<uint8_t> huge(30u << 20, 0x90);  // declared first: the senders use it in place
    {
        RawCrowd crowd(cfg.maxPeersPerAddress, server.port());
        ASSERT_TRUE(pumpRaw({}, crowd.all, [&] { return crowd.allConnected(); }));
        for (RawClient* r : crowd.all) r->sendShared(huge);
        pumpRaw({}, crowd.all, [] { return false; }, 1.5);
        // At most what the transport may hold per peer, never a reassembled 30 MB packet.
        EXPECT_LE(server.server().stats().bufferedBytesPeak.load(),
                  crowd.all.size() * vel::wire::kServerWaitingBytes);
    }

    // What the server itself sends may still be bigger than what it accepts: a join state of
    // objects with their instantiation data reaches a late joiner whole.
    Client a("A", server.clientPort()), b("B", server.clientPort());
    ASSERT_TRUE(enterRoom({&a, &b}, a, "R"));
    constexpr int kObjects = 20;
    for (int i = 0; i < kObjects; ++i) {
        vel::WorldScope scope(*a.world);
        vel::NetBytes blob{std::vector<uint8_t>(3000, static_cast<uint8_t>(i))};
        ASSERT_NE(a.rc->instantiate("Car", {}, vel::Quat::identity(), 0, {NetValue(blob)}), nullptr);
        a.frame();
    }
    ASSERT_TRUE(enterRoom({&a, &b}, b, "R"));
    EXPECT_TRUE(pumpUntil({&a, &b}, [&] { return b.cars().size() == kObjects; })) << b.cars().size();
}

TEST(HostilePeers, AFloodOfCallsNobodyHandlesWritesAFewLinesThatCountThemAll) {
    TestServer server;
    Client a("A", server.clientPort());
    ASSERT_TRUE(enterRoom({&a}, a, "R"));
    vel::SceneObject* car = nullptr;
    {
        vel::WorldScope scope(*a.world);
        car = a.rc->instantiate("Car", {}, vel::Quat::identity());
    }
    ASSERT_NE(car, nullptr);
    int viewId = car->get<vel::NetworkView>()->viewId();
    RawClient raw(server.port());
    ASSERT_TRUE(pumpRaw({&a}, {&raw}, [&] { return raw.connected(); }));
    raw.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Flood"});
    raw.send(vel::wire::JoinRoom{"R"});
    ASSERT_TRUE(pumpRaw({&a}, {&raw}, [&] { return a.rc->playerCount() == 2; }));

    a.world->log().startCapture(vel::LogLevel::Warn);
    constexpr int kBatches = 8, kPerBatch = 50;  // under the server's message rate
    auto started = std::chrono::steady_clock::now();
    for (int b = 0; b < kBatches; ++b) {
        vel::wire::PacketWriter w;
        for (int i = 0; i < kPerBatch; ++i)
            w.add(vel::wire::SendRpc{viewId, "Nope", static_cast<uint8_t>(vel::RpcTargets::Others), 0, 0, {NetValue(i)}});
        raw.sendBytes(w.finish());
        pumpRaw({&a}, {&raw}, [] { return false; }, 0.25);
    }
    ASSERT_TRUE(pumpRaw({&a}, {&raw}, [&] { return a.rc->stats().rpcsReceived >= kBatches * kPerBatch; }));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    pumpRaw({&a}, {&raw}, [] { return false; }, 1.2);  // the last count is written a second later
    EXPECT_TRUE(raw.connected()) << "the flood stayed under the kick limit";

    int lines = 0;
    uint64_t represented = 0;
    for (const std::string& l : a.world->log().captured()) {
        if (l.find("no handler for call \"Nope\"") == std::string::npos) continue;
        ++lines;
        uint64_t held = 0;
        auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), held);
        bool summary = ec == std::errc() && std::string_view(end).starts_with(" more like this");
        represented += summary ? held : 1;
    }
    EXPECT_EQ(represented, static_cast<uint64_t>(kBatches * kPerBatch));
    // The first line at once, then one a second.
    EXPECT_LE(lines, 2 + static_cast<int>(seconds + 1.2));
}

TEST(HostilePeers, AReconnectStormFromOneAddressIsBackedOffWritesAFewLinesAndLeavesOthersIn) {
    vel::ServerConfig cfg = patientConfig();
    cfg.maxPeersPerAddress = 4;
    cfg.helloTimeout = 0.5f;  // the storm's own slots come and go as well
    TestServer server(cfg);
    server.server().log().startCapture(vel::LogLevel::Info);

    // Twelve peers that never say hello and connect again as soon as they are dropped or their
    // connect goes unanswered for a while, for 3 s.
    constexpr int kStorm = 12;
    constexpr double kStormSeconds = 3.0, kGiveUp = 0.3;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::vector<std::unique_ptr<RawClient>> storm;
    std::vector<Clock::time_point> since;
    for (int i = 0; i < kStorm; ++i) {
        storm.push_back(std::make_unique<RawClient>(server.port()));
        since.push_back(Clock::now());
    }
    int attempts = kStorm;
    const auto start = Clock::now();
    while (seconds(Clock::now() - start) < kStormSeconds) {
        for (size_t i = 0; i < storm.size(); ++i) {
            storm[i]->service();
            if (storm[i]->dropped() || (!storm[i]->connected() && seconds(Clock::now() - since[i]) > kGiveUp)) {
                storm[i] = std::make_unique<RawClient>(server.port());
                since[i] = Clock::now();
                ++attempts;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const vel::ServerStats& stats = server.server().stats();
    EXPECT_GT(stats.backedOff.load(), 0u) << "the address was never backed off";

    // Another address is let in at its first try, while the storm's address is backed off.
    RawClient other(server.port(), "127.0.0.2");
    ASSERT_TRUE(pumpRaw({}, {&other}, [&] {
        for (auto& r : storm) r->service();
        return other.connected() || other.dropped();
    }));
    ASSERT_TRUE(other.connected());
    other.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Other"});
    EXPECT_TRUE(pumpRaw({}, {&other}, [&] { return other.last<vel::wire::Welcome>() != nullptr; }));
    storm.clear();
    pumpRaw({}, {&other}, [] { return false; }, 1.5);  // the held counts are written a second later

    // Each kind of line once, then one a second with the count of the rest; the counts add up.
    int lines = 0;
    uint64_t refusals = 0;
    for (const std::string& l : server.server().log().captured()) {
        if (l.find("connected 127.0.0.2") != std::string::npos) continue;
        ++lines;
        if (l.find("too many connections from its address") == std::string::npos) continue;
        uint64_t held = 0;
        auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), held);
        refusals += ec == std::errc() && std::string_view(end).starts_with(" more like this") ? held : 1;
    }
    EXPECT_EQ(refusals, stats.refused.load());
    // Kinds: refused, dropped for no hello, disconnected before hello; plus the odd report.
    EXPECT_LE(lines, 3 * static_cast<int>(kStormSeconds + 1.5 + 2) + 2)
        << attempts << " attempts, " << stats.refused.load() << " refused";
    EXPECT_GT(attempts, 4 * kStorm) << "no storm: the test shows nothing";
}

TEST(HostilePeers, ControlCharactersAPeerChoseNeverReachTheServersLog) {
    TestServer server(patientConfig());
    server.server().log().startCapture(vel::LogLevel::Info);
    RawClient evil(server.port()), stranger(server.port());
    ASSERT_TRUE(pumpRaw({}, {&evil, &stranger}, [&] { return evil.connected() && stranger.connected(); }));
    // An escape sequence, a bell, DEL and a C1 CSI in the name, the room and an application id.
    evil.send(vel::wire::Hello{vel::kProtocolVersion, kAppA, "Evil\x1b[2J\x07\x7f\xc2\x9b" "31m"});
    evil.send(vel::wire::JoinOrCreateRoom{"Room\xc2\x9b" "2J", 0, true, true});
    stranger.send(vel::wire::Hello{vel::kProtocolVersion, "\x1b]0;owned\x07", "S"});
    ASSERT_TRUE(pumpRaw({}, {&evil, &stranger}, [&] {
        return evil.last<vel::wire::JoinedRoom>() != nullptr && !stranger.connected();
    }));
    evil.send(vel::wire::LeaveRoom{});
    pumpRaw({}, {&evil}, [&] { return evil.last<vel::wire::LeftRoom>() != nullptr; });
    int mentioned = 0;
    for (const std::string& l : server.server().log().captured()) {
        for (size_t i = 0; i < l.size(); ++i) {
            auto c = static_cast<unsigned char>(l[i]);
            EXPECT_FALSE(c < 0x20 || c == 0x7f) << l;
            EXPECT_FALSE(c == 0xc2 && i + 1 < l.size() && static_cast<unsigned char>(l[i + 1]) < 0xa0) << l;
        }
        if (l.find("Evil?[2J") != std::string::npos || l.find("?]0;owned?") != std::string::npos) ++mentioned;
    }
    EXPECT_GE(mentioned, 3) << "the lines that name them were not written: the test shows nothing";
}

// SIGHUP's limits reach a serving server: the address limit lowered to one turns the next
// connection from the same address away, and leaves the one already in.
TEST(HostilePeers, AnAddressLimitLoweredWhileServingTurnsAwayTheNextConnection) {
    vel::ServerConfig cfg = patientConfig();
    TestServer server(cfg);
    Client a("A", server.clientPort());
    std::vector<Client*> all{&a};
    ASSERT_TRUE(connect(all, a));
    vel::ServerConfig lowered = cfg;
    lowered.maxPeersPerAddress = 1;
    server.server().setLiveSettings(lowered);
    ASSERT_TRUE(pumpUntil(all, [&] { return !server.server().liveSettingsPending(); }));
    Client b("B", server.clientPort());
    all.push_back(&b);
    ASSERT_TRUE(b.rc->connect());
    EXPECT_TRUE(pumpUntil(all, [&] { return b.rec.has("disconnected") || b.rc->isReady(); }));
    EXPECT_FALSE(b.rc->isReady()) << "a second connection from the address was let in";
    EXPECT_TRUE(a.rc->isReady());
}
