// With ticks the server batches a room's states by rounds: a receiver's round goes out once it
// holds a state from every other streaming member, or after the hold; the clients aim their
// states at the room's schedule so that a round fills at once.
#include <cmath>

#include "tests/net/net_harness.h"

using namespace nettest;
using namespace vel;

namespace {

constexpr double kTick = 0.1;

ServerConfig tickingConfig(float hold) {
    ServerConfig c = testConfig();
    c.tickRate = static_cast<float>(1 / kTick);
    c.streamHold = hold;
    c.silenceTimeout = 10.0f;
    return c;
}

int streamsIn(const RawClient& r) {
    int n = 0;
    for (const auto& m : r.received) n += std::holds_alternative<wire::StreamReceived>(m);
    return n;
}

struct RawPlayer {
    RawClient raw;
    int actor = 0;
    explicit RawPlayer(uint16_t port) : raw(port) {}
    wire::SendStream state(double t) const {
        return wire::SendStream{actor * NetworkView::kViewIdsPerActor + 1, t, {NetValue(Vec3{1, 2, 3})}};
    }
};

} // namespace

TEST(StreamRounds, ARoundGoesOutWholeWhenEveryStreamerIsInAndAPartOfOneAfterTheHold) {
    const float hold = 0.5f;  // below the second a member counts as streaming
    TestServer server(tickingConfig(hold));
    RawPlayer a(server.port()), b(server.port()), c(server.port());
    std::vector<RawClient*> raws{&a.raw, &b.raw, &c.raw};
    for (RawPlayer* p : {&a, &b, &c}) {
        ASSERT_TRUE(pumpRaw({}, raws, [&] { return p->raw.connected(); }));
        p->raw.send(wire::Hello{kProtocolVersion, kAppA, "p"});
        p->raw.send(wire::JoinOrCreateRoom{"rounds", 0, true, true});
        ASSERT_TRUE(pumpRaw({}, raws, [&] { return p->raw.last<wire::StreamSchedule>() != nullptr; }));
        p->actor = p->raw.last<wire::JoinedRoom>()->localActor;
        const auto& s = *p->raw.last<wire::StreamSchedule>();
        EXPECT_NEAR(s.tickInterval, kTick, 1e-9);
        EXPECT_TRUE(s.phase >= 0 && s.phase < kTick) << s.phase;
        p->raw.send(wire::Instantiate{p->actor * NetworkView::kViewIdsPerActor + 1, 1, "Car", {}, Quat::identity(), 0, {}});
    }
    // C's car was the last: once A and B have it, every car is in the room.
    auto hasCarOfC = [&](const RawClient& r) {
        const auto* i = r.last<wire::Instantiated>();
        return i && i->entry.ownerActor == c.actor;
    };
    ASSERT_TRUE(pumpRaw({}, raws, [&] { return hasCarOfC(a.raw) && hasCarOfC(b.raw); }));
    // A and B become streaming members (C's first round goes out after the hold: B was not one
    // yet when A's state came).
    a.raw.send(a.state(0), wire::kChannelStream);
    b.raw.send(b.state(0), wire::kChannelStream);
    ASSERT_TRUE(pumpRaw({}, raws, [&] { return streamsIn(c.raw) == 2 && streamsIn(a.raw) == 1; }));

    // A round of both: held for B's state, then one packet with the two, before the hold.
    int before = c.raw.packets;
    auto start = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    a.raw.send(a.state(0), wire::kChannelStream);
    pumpRaw({}, raws, [] { return false; }, 0.1);
    // (A stalled machine may have let the hold run out meanwhile: then there is nothing to see.)
    bool inTime = since() < hold / 2;
    if (inTime) {
        EXPECT_EQ(streamsIn(c.raw), 2) << "A's state went out alone";
    }
    b.raw.send(b.state(0), wire::kChannelStream);
    ASSERT_TRUE(pumpRaw({}, raws, [&] { return streamsIn(c.raw) == 4; }));
    if (inTime) {
        EXPECT_LT(since(), hold) << "the round waited for the hold";
        EXPECT_EQ(c.raw.packets - before, 1) << "the round was split";
    }
    // A receiver that streams itself waits only for the others: A got B's state.
    EXPECT_EQ(streamsIn(a.raw), 2);

    // B skips a beat: A's state waits the hold, then goes alone.
    start = std::chrono::steady_clock::now();
    a.raw.send(a.state(0), wire::kChannelStream);
    ASSERT_TRUE(pumpRaw({}, raws, [&] { return streamsIn(c.raw) == 5; }));
    EXPECT_GE(since(), hold * 0.9);
}

TEST(StreamRounds, AClientAimsItsStatesJustBeforeTheMomentsOfItsRoomsSchedule) {
    TestServer server(tickingConfig(0.003f));
    Client owner("owner", server.clientPort());
    RawClient watcher(server.port());
    std::vector<Client*> all{&owner};
    ASSERT_TRUE(enterRoom(all, owner, "aim"));
    ASSERT_TRUE(pumpRaw(all, {&watcher}, [&] { return watcher.connected(); }));
    watcher.send(wire::Hello{kProtocolVersion, kAppA, "w"});
    watcher.send(wire::JoinRoom{"aim"});
    ASSERT_TRUE(pumpRaw(all, {&watcher}, [&] { return watcher.last<wire::StreamSchedule>() != nullptr; }));
    const wire::StreamSchedule schedule = *watcher.last<wire::StreamSchedule>();
    {
        WorldScope scope(*owner.world);
        owner.rc->instantiate("Car", {}, Quat::identity());
    }
    ASSERT_TRUE(pumpRaw(all, {&watcher}, [&] { return streamsIn(watcher) >= 3; }));
    size_t first = watcher.received.size();
    auto start = std::chrono::steady_clock::now();
    pumpRaw(all, {&watcher}, [] { return false; }, 1.0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The client writes 30 times a second; the schedule's moments are a tick apart, and it
    // writes once for each, stamped shortly before it: less than the way there, a frame (the
    // world's 1/60 s, predicted) and the part of a physics step not yet stepped, with room for
    // a late frame.
    int states = 0;
    for (size_t i = first; i < watcher.received.size(); ++i) {
        const auto* s = std::get_if<wire::StreamReceived>(&watcher.received[i]);
        if (!s) continue;
        ++states;
        double sinceMoment = std::fmod(s->sentTime - schedule.phase + 10 * kTick, kTick);
        double before = kTick - sinceMoment;
        EXPECT_LT(before, 0.06) << "stamped " << before << " s before its moment";
    }
    EXPECT_LE(states, static_cast<int>(took / kTick) + 2);
    EXPECT_GE(states, 3);
}

// The schedule carries the tick interval, at most a second: a server ticking more slowly would
// send every joiner a StreamSchedule its decoder refuses, and with it the packet of its join.
TEST(StreamRounds, ATickRateTheScheduleCannotCarryIsRefused) {
    struct Case {
        const char* rate;
        bool ok;
    } cases[] = {{"0", true},    {"1", true},      {"100", true}, {"1000", true},
                 {"0.5", false}, {"0.999", false}, {"1001", false}};
    for (auto& c : cases) {
        ConfigResult r = parseServerConfig(std::string(R"({"tickRate": )") + c.rate + "}");
        EXPECT_EQ(r.ok, c.ok) << c.rate << ": " << r.error;
        if (!r.ok || r.config.tickRate == 0) continue;
        std::vector<wire::Message> out;
        EXPECT_TRUE(wire::decode(wire::encode(wire::StreamSchedule{1.0 / r.config.tickRate, 0.099}), out).ok) << c.rate;
    }
}
