// What other "servers" leave in Redis is outside input: a claim naming an endpoint no client
// could reach, a registration with absurd counts. The directory refuses them with a warning
// instead of redirecting clients there, hanging or adding them up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "fleet/fleet_harness.h"
#include "server/fleet_directory.h"

using namespace fleettest;

namespace {

constexpr const char* kApp = "app";

vel::FleetSettings settingsFor(Fleet& f) {
    vel::FleetSettings s;
    s.redis.port = std::stoi(f.directory().substr(f.directory().rfind(':') + 1));
    s.publicAddress = "127.0.0.1";
    return s;
}

// place() on a thread of its own: a directory that deadlocks would otherwise hang the whole run.
vel::RoomDirectory::Placement placeBounded(vel::FleetDirectory& d, const std::string& room) {
    auto done = std::make_shared<std::promise<vel::RoomDirectory::Placement>>();
    auto got = done->get_future();
    std::thread([&d, room, done] { done->set_value(d.place(0, kApp, room, false, 0)); }).detach();
    if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "place() of \"" << room << "\" did not return";
        std::_Exit(1);
    }
    return got.get();
}

} // namespace

TEST(DirectoryInput, AClaimByAnEndpointNoClientCouldReachIsNotARedirect) {
    SKIP_WITHOUT_REDIS();
    Fleet f(0);
    vel::FleetDirectory d(1, settingsFor(f));
    d.setPort(0, 47001);
    const std::string longHost(300, 'h');
    struct Case {
        std::string owner;
    } cases[] = {{"noport"},
                 {"host:0"},
                 {"host:70000"},
                 {"host:80junk"},
                 {"bad host:47000"},
                 {"bad\x01host:47000"},
                 {longHost + ":47000"},
                 {":47000"}};
    int k = 0;
    for (auto& c : cases) {
        std::string room = "room" + std::to_string(k++);
        vel::RedisReply r;
        // A registered owner, so that the claim counts as alive.
        ASSERT_TRUE(f.command({"SET", Fleet::serverKey(c.owner), "{}"}, r));
        ASSERT_TRUE(f.command({"SET", Fleet::claimKey(kApp, room), c.owner}, r));
        auto p = placeBounded(d, room);
        EXPECT_EQ(p.kind, vel::RoomDirectory::Placement::Unavailable)
            << c.owner << " sent on to " << p.host << ":" << p.port;
    }
    // A well-formed owner still redirects.
    vel::RedisReply r;
    ASSERT_TRUE(f.command({"SET", Fleet::serverKey("host.example:47000"), "{}"}, r));
    ASSERT_TRUE(f.command({"SET", Fleet::claimKey(kApp, "fine"), "host.example:47000"}, r));
    auto p = placeBounded(d, "fine");
    EXPECT_EQ(p.kind, vel::RoomDirectory::Placement::Elsewhere);
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.port, 47000);
}

TEST(DirectoryInput, ARegistrationWithCountsNoServerHasIsIgnored) {
    SKIP_WITHOUT_REDIS();
    Fleet f(0);
    auto reg = [](const std::string& top, const std::string& app, const std::string& listed) {
        return R"({"instance": "x", )" + top + R"(, "apps": {")" + kApp + R"(": {)" + app +
               R"(, "listed": [)" + listed + "]}}}";
    };
    const std::string fineTop = R"("rooms": 1, "players": 4)";
    const std::string fineApp = R"("users": 4, "players": 4, "rooms": 1)";
    const std::string fineListed = R"(["FineRoom", 4, 10, true])";
    struct Case {
        const char* what;
        std::string registration;
    } bad[] = {
        {"players at the top of int", reg(R"("rooms": 1, "players": 2147483647)", fineApp, fineListed)},
        {"an application's players at the top of int",
         reg(fineTop, R"("users": 4, "players": 2147483647, "rooms": 1)", fineListed)},
        {"an application's players at the top of int, again",
         reg(fineTop, R"("users": 4, "players": 2147483647, "rooms": 1)", fineListed)},
        {"an application's rooms at the top of int",
         reg(fineTop, R"("users": 4, "players": 4, "rooms": 2147483647)", fineListed)},
        {"negative rooms", reg(R"("rooms": -100000, "players": 4)", fineApp, fineListed)},
        {"negative users", reg(fineTop, R"("users": -50, "players": 4, "rooms": 1)", fineListed)},
        {"a count beyond int", reg(fineTop, R"("users": 4, "players": 4, "rooms": 1e300)", fineListed)},
        {"a fractional count", reg(fineTop, R"("users": 4.5, "players": 4, "rooms": 1)", fineListed)},
        {"a listed room's negative players", reg(fineTop, fineApp, R"(["BadRoom", -7, 10, true])")},
        {"a listed room's players beyond int", reg(fineTop, fineApp, R"(["BadRoom", 1e300, 10, true])")},
    };
    vel::RedisReply r;
    std::vector<std::string> members{"SADD", "{velmora}:servers", "10.0.0.1:47000"};
    ASSERT_TRUE(f.command({"SET", Fleet::serverKey("10.0.0.1:47000"), reg(fineTop, fineApp, fineListed)}, r));
    int port = 47001;
    for (auto& c : bad) {
        std::string id = "10.0.0.2:" + std::to_string(port++);
        ASSERT_TRUE(f.command({"SET", Fleet::serverKey(id), c.registration}, r)) << c.what;
        members.push_back(id);
    }
    ASSERT_TRUE(f.command(members, r));

    vel::FleetDirectory d(1, settingsFor(f));
    d.setPort(0, 47900);
    d.start();
    auto lobby = d.lobby(kApp);
    // Only the well-formed registration counts.
    EXPECT_EQ(lobby.players, 4);
    EXPECT_EQ(lobby.roomCount, 1);
    ASSERT_EQ(lobby.rooms.size(), 1u);
    EXPECT_EQ(lobby.rooms[0].name, "FineRoom");
    d.stop();
}

TEST(DirectoryInput, AnEndpointNoClientCouldReachIsNoHomeForNewRooms) {
    SKIP_WITHOUT_REDIS();
    Fleet f(0);
    vel::RedisReply r;
    for (std::string id : {"junk", "bad host:47000"}) {
        ASSERT_TRUE(f.command(
            {"SET", Fleet::serverKey(id),
             std::string(R"({"rooms": 0, "players": 1, "apps": {")") + kApp +
                 R"(": {"users": 1, "players": 1, "rooms": 1, "listed": [["JunkRoom", 1, 10, true]]}}})"},
            r));
        ASSERT_TRUE(f.command({"SADD", "{velmora}:servers", id}, r));
    }
    vel::FleetDirectory d(1, settingsFor(f));
    d.setPort(0, 47900);
    d.start();
    // This server holds a room; the others hold none, but cannot be sent to.
    d.opened(kApp, "Held", 0, 0);
    EXPECT_EQ(d.place(0, kApp, "New", true, 0).kind, vel::RoomDirectory::Placement::Here);
    auto lobby = d.lobby(kApp);
    EXPECT_EQ(lobby.players, 0);
    EXPECT_TRUE(lobby.rooms.empty());
    d.stop();
}

TEST(DirectoryInput, AUserCountThatIsNoNumberDoesNotLiftTheLimit) {
    SKIP_WITHOUT_REDIS();
    Fleet f(0);
    vel::RedisReply r;
    // Two live endpoints: one with 4 users, one whose count is not a number. Their
    // registrations say nothing of users, so only the counts can hold the limit.
    for (std::string id : {"10.0.0.1:47000", "10.0.0.2:47000"}) {
        ASSERT_TRUE(f.command({"SET", Fleet::serverKey(id), R"({"rooms": 0, "players": 0, "apps": {}})"}, r));
        ASSERT_TRUE(f.command({"SADD", "{velmora}:servers", id}, r));
    }
    ASSERT_TRUE(
        f.command({"HSET", "{velmora}:users:app", "10.0.0.1:47000", "4", "10.0.0.2:47000", "many"}, r));
    vel::FleetDirectory d(1, settingsFor(f));
    d.setPort(0, 47900);
    d.start();
    EXPECT_TRUE(d.addUser(0, kApp, 5));
    EXPECT_FALSE(d.addUser(0, kApp, 5));
    d.stop();
}

// A Redis that answers but refuses the writes (out of memory here; a replica after a failover
// answers READONLY) lets the server's registration lapse: that is said, not passed over as a
// good refresh, and its return is told as after an outage.
TEST(DirectoryInput, ARefusedRefreshIsWarnedOf) {
    SKIP_WITHOUT_REDIS();
    Fleet f(1);
    vel::RedisReply r;
    auto logHas = [&](const std::string& part) {
        return Fleet::logTail(f.serverLog(0), 100000).find(part) != std::string::npos;
    };
    auto waitFor = [&](const std::string& part) {
        double end = wallNow() + nettest::kWait;
        while (wallNow() < end && !logHas(part))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return logHas(part);
    };
    ASSERT_TRUE(f.command({"CONFIG", "SET", "maxmemory", "1"}, r));
    ASSERT_NE(r.type, vel::RedisReply::Error) << r.str;
    EXPECT_TRUE(waitFor("room directory refused")) << Fleet::logTail(f.serverLog(0));
    ASSERT_TRUE(f.command({"CONFIG", "SET", "maxmemory", "0"}, r));
    EXPECT_TRUE(waitFor("reachable again")) << Fleet::logTail(f.serverLog(0));
    EXPECT_FALSE(f.get(Fleet::serverKey(f.endpoint(0))).empty());
}

// What the operators' metrics show of the directory: its round trips, and those that failed.
TEST(DirectoryInput, RequestsAndFailedOnesAreCounted) {
    SKIP_WITHOUT_REDIS();
    Fleet f(0);
    vel::FleetDirectory d(1, settingsFor(f));
    d.setPort(0, 47001);
    placeBounded(d, "counted");
    const uint64_t before = d.operations();
    EXPECT_GE(before, 1u);
    EXPECT_EQ(d.failedOperations(), 0u);
    f.stopRedis();
    EXPECT_EQ(placeBounded(d, "unreachable").kind, vel::RoomDirectory::Placement::Unavailable);
    EXPECT_GT(d.operations(), before);
    EXPECT_GE(d.failedOperations(), 1u);
}
