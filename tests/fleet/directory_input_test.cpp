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
    } cases[] = {{"noport"}, {"host:0"}, {"host:70000"}, {"host:80junk"}, {"bad host:47000"},
                 {"bad\x01host:47000"}, {longHost + ":47000"}, {":47000"}};
    int k = 0;
    for (auto& c : cases) {
        std::string room = "room" + std::to_string(k++);
        vel::RedisReply r;
        // A registered owner, so that the claim counts as alive.
        ASSERT_TRUE(f.command({"SET", Fleet::serverKey(c.owner), "{}"}, r));
        ASSERT_TRUE(f.command({"SET", Fleet::claimKey(kApp, room), c.owner}, r));
        auto p = placeBounded(d, room);
        EXPECT_EQ(p.kind, vel::RoomDirectory::Placement::Unavailable) << c.owner << " sent on to " << p.host << ":" << p.port;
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
