// Servers that disagree where a room lives: the client follows a bounded number of redirects,
// then reports the request failed with its own code instead of bouncing for ever.
#include <gtest/gtest.h>

#include <thread>

#include "net/net_harness.h"
#include "server/room_directory.h"
#include "server/room_server.h"

using namespace nettest;

namespace {

// Says every room lives on the other server (the first `away` times; then here).
struct Bouncer : vel::RoomDirectory {
    uint16_t other = 0;
    int asked = 0;
    int away = 1 << 30;
    int shards() const override { return 1; }
    void setPort(int, uint16_t) override {}
    double epoch() const override { return 0; }
    Placement place(int, const std::string&, const std::string&, bool, double) override {
        if (asked++ >= away) return {Placement::Here};
        return {Placement::Elsewhere, "127.0.0.1", other};
    }
    void opened(const std::string&, const std::string&, int, double) override {}
    void closed(const std::string&, const std::string&, int) override {}
    void publish(int, const std::string&, std::vector<vel::RoomInfo>, int, int) override {}
    uint64_t version(const std::string&) override { return 0; }
    Lobby lobby(const std::string&) override { return {}; }
    bool addUser(int, const std::string&, int) override { return true; }
    void removeUser(int, const std::string&) override {}
};

struct BouncingPair {
    std::shared_ptr<Bouncer> da = std::make_shared<Bouncer>(), db = std::make_shared<Bouncer>();
    vel::RoomServer a{testConfig()}, b{testConfig()};
    std::thread ta, tb;
    BouncingPair() {
        a.joinShards(da, 0);
        b.joinShards(db, 0);
        EXPECT_TRUE(a.start());
        EXPECT_TRUE(b.start());
        da->other = b.port();
        db->other = a.port();
        ta = std::thread([this] { a.run(); });
        tb = std::thread([this] { b.run(); });
    }
    ~BouncingPair() {
        a.requestStop();
        b.requestStop();
        ta.join();
        tb.join();
    }
};

} // namespace

TEST(Moves, AClientSentRoundInCirclesGivesUpWithItsOwnCode) {
    const struct {
        const char* what;
        bool create;
        const char* event;
    } requests[] = {
        {"join or create", false, "joinFailed"},
        {"create", true, "createFailed"},
    };
    for (const auto& r : requests) {
        BouncingPair servers;
        Client c("C", servers.a.port());
        std::vector<Client*> all{&c};
        ASSERT_TRUE(connect(all, c)) << r.what;
        ASSERT_TRUE(r.create ? c.rc->createRoom("Loop") : c.rc->joinOrCreateRoom("Loop")) << r.what;
        EXPECT_TRUE(pumpUntil(all, [&] { return c.rec.failCode != 0; })) << r.what;
        EXPECT_EQ(c.rec.failCode, vel::ReturnCode::TooManyMoves) << r.what;
        EXPECT_EQ(c.rec.count(r.event), 1) << r.what;
        // Asked once first, then once after each move it followed.
        EXPECT_EQ(servers.da->asked + servers.db->asked, 4) << r.what;
        EXPECT_FALSE(c.rc->inRoom()) << r.what;
        // The last server stopped serving it: the connection goes too, and a new one works.
        EXPECT_TRUE(pumpUntil(all, [&] { return c.rc->state() == vel::ClientState::Disconnected; })) << r.what;
        EXPECT_TRUE(connect(all, c)) << r.what;
    }
}

// The server a room was placed on died a moment ago (its claim still stands): the client goes
// back to the server it came through and asks again; the game sees one join.
TEST(Moves, AClientSentToADeadServerAsksAgainWhereItCameFrom) {
    auto directory = std::make_shared<Bouncer>();
    directory->other = freePort();  // nothing answers there
    directory->away = 1;
    vel::RoomServer server{testConfig()};
    server.joinShards(directory, 0);
    ASSERT_TRUE(server.start());
    std::thread serving([&] { server.run(); });
    Client c("C", server.port());
    std::vector<Client*> all{&c};
    ASSERT_TRUE(connect(all, c));
    ASSERT_TRUE(c.rc->joinOrCreateRoom("Orphan"));
    EXPECT_TRUE(pumpUntil(all, [&] { return c.rc->inRoom(); }));
    EXPECT_EQ(c.rec.count("created"), 1);
    EXPECT_EQ(c.rec.count("disconnected"), 0);
    EXPECT_EQ(directory->asked, 2);
    server.requestStop();
    serving.join();
}
