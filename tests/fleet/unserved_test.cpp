// A registration in Redis for an endpoint where nothing runs, kept fresh: it looks like the
// least loaded server of the fleet. The first client sent there comes back unserved; from then
// on the server that sent it places no room there for a while, and says so.
#include <gtest/gtest.h>

#include "fleet/fleet_harness.h"

using namespace nettest;
using fleettest::Fleet;

TEST(Fleet, AnEndpointAClientCameBackFromUnservedGetsNoRooms) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(1);
    const std::string ghost = "127.0.0.1:" + std::to_string(freePort());  // nothing answers there
    vel::RedisReply r;
    // No rooms, no expiry: as if something refreshed it for ever.
    ASSERT_TRUE(fleet.command({"SET", Fleet::serverKey(ghost),
                               std::string(R"({"rooms": 0, "players": 0, "apps": {}})")},
                              r));
    ASSERT_TRUE(fleet.command({"SADD", "{velmora}:servers", ghost}, r));

    // The real server holds a room, so the ghost is the least loaded one.
    Client holder("Holder", fleet.port(0));
    ASSERT_TRUE(enterRoom({&holder}, holder, "Held"));
    ASSERT_EQ(fleet.home(kAppA, "Held"), 0);
    pumpFor({&holder}, 1.5);  // the server's listing has read the ghost by now

    // Sent to the ghost, nothing answers; back where it came from, it is served there.
    Client first("First", fleet.port(0));
    std::vector<Client*> all{&holder, &first};
    first.world->log().startCapture(vel::LogLevel::Info);
    ASSERT_TRUE(connect(all, first));
    ASSERT_TRUE(first.rc->joinOrCreateRoom("New"));
    EXPECT_TRUE(pumpUntil(all, [&] { return first.rc->inRoom() || first.rec.has("joinFailed"); }));
    EXPECT_TRUE(first.rc->inRoom()) << "code " << first.rec.failCode << ": " << first.rec.failMessage;
    EXPECT_TRUE(first.world->log().hasLineContaining("the room is served on " + ghost))
        << "the ghost was never chosen: the test shows nothing";
    EXPECT_EQ(fleet.home(kAppA, "New"), 0);

    // The next new rooms are placed on the live server at once.
    for (const char* room : {"Newer", "Newest"}) {
        Client next(room, fleet.port(0));
        std::vector<Client*> with{&holder, &first, &next};
        next.world->log().startCapture(vel::LogLevel::Info);
        ASSERT_TRUE(enterRoom(with, next, room));
        EXPECT_FALSE(next.world->log().hasLineContaining("the room is served on")) << room;
        EXPECT_EQ(fleet.home(kAppA, room), 0) << room;
    }
    // And the server said why.
    std::string log = Fleet::logTail(fleet.serverLog(0), 1 << 20);
    EXPECT_NE(log.find("came back unserved from " + ghost), std::string::npos) << log;
    EXPECT_NE(log.find("no rooms placed there for"), std::string::npos) << log;
}
