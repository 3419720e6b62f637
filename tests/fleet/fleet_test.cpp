// Rooms across server processes sharing a directory in Redis: a real redis-server and three
// velmora-server processes on loopback, played by room clients that each reach one server.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "fleet/fleet_harness.h"
#include "platform/core/application.h"
#include "platform/net/net_types.h"

using namespace nettest;
using fleettest::Fleet;
using fleettest::wallNow;
using vel::ClientState;
using vel::DisconnectCause;

namespace {

std::vector<Client*> ptrs(std::vector<std::unique_ptr<Client>>& v) {
    std::vector<Client*> r;
    for (auto& c : v) r.push_back(c.get());
    return r;
}

// Asks until the request is refused or done: the fleet's view settles within a second or two.
bool connectWithin(std::vector<Client*> all, Client& c, double seconds) {
    double end = wallNow() + seconds;
    while (wallNow() < end) {
        if (c.rc->state() == ClientState::Disconnected) c.rc->connect();
        pumpUntil(all, [&] { return c.rc->isReady() || c.rc->state() == ClientState::Disconnected; }, 5.0);
        if (c.rc->isReady()) return true;
        pumpFor(all, 0.2);
    }
    return false;
}

int16_t attempt(std::vector<Client*> all, Client& c, bool create, const std::string& room) {
    c.rec.failCode = 0;
    if (!(create ? c.rc->createRoom(room) : c.rc->joinRoom(room))) return -1;
    pumpUntil(all, [&] { return c.rec.failCode != 0 || c.rc->inRoom() || c.rc->state() == ClientState::Disconnected; });
    return c.rc->inRoom() ? vel::ReturnCode::Ok : c.rec.failCode;
}

} // namespace

// Thirty players asking three servers at once for one room end in one room on one server, and
// a moved player's clock is its new server's: stamps it sends and reads are right there.
TEST(Fleet, ThirtyPlayersAskingThreeServersMeetInOneRoomOnOneClock) {
    SKIP_WITHOUT_REDIS();
    // Servers started a second apart count their clocks from starts a second apart.
    Fleet fleet(3, /*stagger=*/1.0);
    constexpr int kPlayers = 30;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kPlayers; ++i)
        clients.push_back(std::make_unique<Client>("P" + std::to_string(i), fleet.port(i % 3)));
    auto all = ptrs(clients);
    for (Client* c : all) ASSERT_TRUE(c->rc->connect());
    ASSERT_TRUE(pumpUntil(all, [&] {
        for (Client* c : all)
            if (!c->rc->isReady()) return false;
        return true;
    }));
    // Every request at once: the claim decides the one home.
    for (Client* c : all) ASSERT_TRUE(c->rc->joinOrCreateRoom("CyberTown"));
    EXPECT_TRUE(pumpUntil(all, [&] {
        for (Client* c : all)
            if (c->rc->playerCount() != kPlayers) return false;
        return true;
    }));
    int created = 0;
    for (Client* c : all) {
        EXPECT_EQ(c->rc->playerCount(), kPlayers) << c->rc->nickname();
        EXPECT_EQ(c->rec.count("disconnected"), 0) << c->rc->nickname();
        EXPECT_EQ(c->rec.count("joined") + c->rec.count("created"), 1) << c->rc->nickname();
        created += c->rec.count("created");
    }
    EXPECT_EQ(created, 1);
    int home = fleet.home(kAppA, "CyberTown");
    ASSERT_GE(home, 0);

    // A player that came through another server sends; one that came through the home and one
    // that moved from the third server read.
    int other = (home + 1) % 3, third = (home + 2) % 3;
    Client& sender = *all[static_cast<size_t>(other)];
    Client& native = *all[static_cast<size_t>(home)];
    Client& mover = *all[static_cast<size_t>(third)];
    {
        vel::WorldScope scope(*sender.world);
        ASSERT_NE(sender.rc->instantiate("Car", {5, 0, 0}, vel::Quat::identity()), nullptr);
    }
    ASSERT_TRUE(pumpUntil(all, [&] {
        return native.cars().size() == 1 && native.cars()[0]->reads > 3 && mover.cars().size() == 1 &&
               mover.cars()[0]->reads > 3;
    }));
    for (Client* reader : {&native, &mover}) {
        double age = reader->rc->serverTime() - reader->cars()[0]->sentTime;
        EXPECT_LT(std::abs(age), 0.5) << reader->rc->nickname() << ": a stamp read " << age << " s old";
    }
}

// Names are the fleet's: a create of a name another server holds is refused, a join of a name
// nobody holds fails; rooms spread over the servers; every lobby lists every server's rooms.
TEST(Fleet, NamesPlacementAndTheLobbySpanEveryServer) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    // Each server reads the others' registrations once a second: the first one started has seen
    // the later ones after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Six rooms asked of one server spread over all three.
    std::vector<std::unique_ptr<Client>> owners;
    for (int i = 0; i < 6; ++i) owners.push_back(std::make_unique<Client>("O" + std::to_string(i), fleet.port(0)));
    auto all = ptrs(owners);
    Client lobby("L", fleet.port(2));
    all.push_back(&lobby);
    std::vector<int> perServer(3, 0);
    for (int i = 0; i < 6; ++i) {
        std::string room = "R" + std::to_string(i);
        ASSERT_TRUE(enterRoom(all, *owners[static_cast<size_t>(i)], room)) << room;
        int home = fleet.home(kAppA, room);
        ASSERT_GE(home, 0) << room;
        ++perServer[static_cast<size_t>(home)];
    }
    // Two each when no listing was read in between; one read may weigh a room twice for a moment.
    for (int n : perServer) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
    }

    ASSERT_TRUE(connect(all, lobby));
    const struct {
        const char* what;
        bool create;
        const char* room;
        int16_t code;
    } refusals[] = {
        {"a create of a name the asked server holds", true, "R0", vel::ReturnCode::RoomNameTaken},
        {"a create of a name another server holds", true, "R1", vel::ReturnCode::RoomNameTaken},
        {"a join of a name nobody holds", false, "Nowhere", vel::ReturnCode::RoomNotFound},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(attempt(all, lobby, r.create, r.room), r.code) << r.what;
        EXPECT_TRUE(lobby.rc->isReady()) << r.what;
    }
    EXPECT_EQ(lobby.rec.failMessage, "Room does not exist");
    ASSERT_TRUE(lobby.rc->joinLobby());
    EXPECT_TRUE(pumpUntil(all, [&] { return lobby.rc->roomList().size() == 6; })) << lobby.rc->roomList().size();
    EXPECT_TRUE(pumpUntil(all, [&] {
        auto& s = lobby.rc->lobbyStatistics();
        return !s.empty() && s[0].roomCount == 6 && s[0].playerCount == 7;
    }));
    // From the lobby into a room on another server.
    ASSERT_EQ(attempt(all, lobby, false, "R1"), vel::ReturnCode::Ok);
    EXPECT_TRUE(pumpUntil(all, [&] { return owners[1]->rc->playerCount() == 2; }));
}

// The concurrent-user limit counts every server's users, and a player sent to another server
// counts there only from the moment it is sent.
TEST(Fleet, TheUserLimitCountsEveryServer) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<Client>("U" + std::to_string(i), fleet.port(i % 3), kAppB));
    auto all = ptrs(clients);
    for (int i = 0; i < fleettest::kAppBUsers; ++i) ASSERT_TRUE(connect(all, *clients[static_cast<size_t>(i)])) << i;
    Client& late = *clients[3];
    ASSERT_TRUE(late.rc->connect());
    EXPECT_TRUE(pumpUntil(all, [&] { return late.rec.has("disconnected"); }));
    EXPECT_EQ(late.rec.cause, DisconnectCause::ConcurrentUserLimit);
    // One leaves through another server: the place is free everywhere.
    clients[1]->rc->disconnect();
    EXPECT_TRUE(connectWithin(all, late, kWait));

    // A player sent on while its first connection still stands: its new server admits it in
    // the place it leaves.
    clients[2]->rc->disconnect();
    ASSERT_TRUE(enterRoom(all, *clients[0], "Limit"));
    int home = fleet.home(kAppB, "Limit");
    ASSERT_GE(home, 0);
    int door = (home + 1) % 3;
    pumpFor(all, 0.5);
    RawClient first(fleet.port(door));
    ASSERT_TRUE(pumpRaw(all, {&first}, [&] { return first.connected(); }));
    first.send(vel::wire::Hello{vel::kProtocolVersion, kAppB, "Mover"});
    ASSERT_TRUE(pumpRaw(all, {&first}, [&] { return first.last<vel::wire::Welcome>() != nullptr; }));
    first.send(vel::wire::JoinRoom{"Limit"});
    ASSERT_TRUE(pumpRaw(all, {&first}, [&] { return first.last<vel::wire::RoomElsewhere>() != nullptr; }));
    EXPECT_EQ(first.last<vel::wire::RoomElsewhere>()->port, fleet.port(home));
    RawClient second(fleet.port(home));
    ASSERT_TRUE(pumpRaw(all, {&first, &second}, [&] { return second.connected(); }));
    second.send(vel::wire::Hello{vel::kProtocolVersion, kAppB, "Mover"});
    ASSERT_TRUE(pumpRaw(all, {&first, &second}, [&] {
        return second.last<vel::wire::Welcome>() != nullptr || second.last<vel::wire::Refused>() != nullptr;
    }));
    EXPECT_NE(second.last<vel::wire::Welcome>(), nullptr) << "refused: the moving player counted twice";
}

// The server holding a room dies: its registration and claims go within 10 s, and its players,
// connecting again to live servers, meet again in one room within 15 s.
TEST(Fleet, PlayersOfAKilledServerMeetAgainOnALiveOne) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    constexpr int kPlayers = 6;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kPlayers; ++i)
        clients.push_back(std::make_unique<Client>("K" + std::to_string(i), fleet.port(i % 3)));
    auto all = ptrs(clients);
    for (Client* c : all) ASSERT_TRUE(enterRoom(all, *c, "CyberTown"));
    ASSERT_TRUE(pumpUntil(all, [&] { return all[0]->rc->playerCount() == kPlayers; }));
    int dead = fleet.home(kAppA, "CyberTown");
    ASSERT_GE(dead, 0);
    std::vector<uint16_t> live;
    for (int i = 0; i < 3; ++i)
        if (i != dead) live.push_back(fleet.port(i));

    fleet.server(dead).stop(SIGKILL);
    double killed = wallNow();
    double forgotten = 0;
    std::vector<int> tries(kPlayers, 0);
    bool together = pumpUntil(all, [&] {
        if (forgotten == 0 && fleet.get(Fleet::serverKey(fleet.endpoint(dead))).empty() &&
            fleet.get(Fleet::claimKey(kAppA, "CyberTown")) != fleet.endpoint(dead))
            forgotten = wallNow() - killed;
        bool done = true;
        for (int i = 0; i < kPlayers; ++i) {
            Client& c = *all[static_cast<size_t>(i)];
            if (c.rc->state() == ClientState::Disconnected && c.rec.has("disconnected")) {
                // Reconnects as the game does: to a live server, join or create.
                c.rc->settings().port = live[static_cast<size_t>((i + tries[static_cast<size_t>(i)]++) % 2)];
                c.rc->connect();
            } else if (c.rc->state() == ClientState::ConnectedToMaster) {
                c.rc->joinOrCreateRoom("CyberTown");
            }
            if (c.rc->playerCount() != kPlayers || !c.rec.has("disconnected")) done = false;
        }
        return done;
    });
    double elapsed = wallNow() - killed;
    // A player sent to the dead server that comes back unserved has the room placed anew at
    // once: the players may meet a moment before the registration has expired.
    pumpUntil(all, [&] {
        if (forgotten == 0 && fleet.get(Fleet::serverKey(fleet.endpoint(dead))).empty() &&
            fleet.get(Fleet::claimKey(kAppA, "CyberTown")) != fleet.endpoint(dead))
            forgotten = wallNow() - killed;
        return forgotten > 0;
    });
    RecordProperty("forgottenAfterSeconds", std::to_string(forgotten));
    RecordProperty("togetherAfterSeconds", std::to_string(elapsed));
    ASSERT_TRUE(together);
    EXPECT_LE(elapsed, 15.0);
    EXPECT_GT(forgotten, 0.0);
    EXPECT_LE(forgotten, 10.0);
    int home = fleet.home(kAppA, "CyberTown");
    EXPECT_GE(home, 0);
    EXPECT_NE(home, dead);
}

// Redis goes away: held rooms keep running and take players through their own server, new
// rooms are refused with their own code; when Redis is back (empty), everything works again.
TEST(Fleet, ServersRideOutARedisRestart) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    Client a("A", fleet.port(0)), b("B", fleet.port(1));
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "Held"));
    ASSERT_TRUE(enterRoom(all, b, "Held"));
    int home = fleet.home(kAppA, "Held");
    ASSERT_GE(home, 0);
    Client c("C", fleet.port((home + 1) % 3)), d("D", fleet.port(home)), e("E", fleet.port((home + 2) % 3));
    all.insert(all.end(), {&c, &d, &e});

    fleet.stopRedis();
    ASSERT_TRUE(a.rc->setPlayerProperties({{"Lap", vel::NetValue(2)}}));
    EXPECT_TRUE(pumpUntil(all, [&] { return b.rec.has("playerProps:" + std::to_string(a.rc->localPlayer()->actorNumber())); }));
    ASSERT_TRUE(connect(all, c));
    EXPECT_EQ(attempt(all, c, true, "New"), vel::ReturnCode::DirectoryUnavailable);
    EXPECT_EQ(c.rec.failMessage, "The room directory is unavailable");
    EXPECT_TRUE(c.rc->isReady());
    ASSERT_TRUE(connect(all, d));
    EXPECT_EQ(attempt(all, d, false, "Held"), vel::ReturnCode::Ok);
    EXPECT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 3; }));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fleet.server(i).running()) << i;

    fleet.startRedis();
    double end = wallNow() + kWait;
    int16_t code = -1;
    while (wallNow() < end && (code = attempt(all, c, true, "New")) == vel::ReturnCode::DirectoryUnavailable)
        pumpFor(all, 0.2);
    EXPECT_EQ(code, vel::ReturnCode::Ok);
    // The held room is claimed again: its name is taken across the fleet once more.
    EXPECT_TRUE(pumpUntil(all, [&] { return fleet.home(kAppA, "Held") == home; }));
    ASSERT_TRUE(connect(all, e));
    EXPECT_EQ(attempt(all, e, true, "Held"), vel::ReturnCode::RoomNameTaken);
    EXPECT_EQ(a.rc->playerCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fleet.server(i).running()) << i;
}

// A directory behind a password: the servers authenticate and never write the password out; a
// server with the wrong one says so, serves, and refuses rooms it cannot claim. A server that
// stops cleanly leaves no registration or claim to wait out.
TEST(Fleet, APasswordedDirectoryAndACleanStop) {
    SKIP_WITHOUT_REDIS();
    const std::string password = "k7-Fleet-pw";
    Fleet fleet(2, 0, password);
    Client a("A", fleet.port(0)), b("B", fleet.port(1));
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(enterRoom(all, a, "Locked"));
    ASSERT_TRUE(enterRoom(all, b, "Locked"));
    EXPECT_TRUE(pumpUntil(all, [&] { return a.rc->playerCount() == 2; }));
    int home = fleet.home(kAppA, "Locked");
    ASSERT_GE(home, 0);

    const std::string wrong = "not-the-pw-3x";
    uint16_t port = freePort();
    std::string log = (fleet.folder() / "wrong.log").string();
    std::string url = fleet.directory();
    url.replace(url.find(password), password.size(), wrong);
    fleettest::Process outsider({VELMORA_SERVER_EXE, "--config", (fleet.folder() / "server.json").string(), "--port",
                                 std::to_string(port), "--directory", url},
                                log);
    Client c("C", port);
    all.push_back(&c);
    // Up once it answers.
    ASSERT_TRUE(connectWithin(all, c, kWait));
    EXPECT_EQ(attempt(all, c, true, "Outside"), vel::ReturnCode::DirectoryUnavailable);
    EXPECT_TRUE(outsider.stop());

    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_NE(read(log).find("refused the authentication"), std::string::npos) << read(log);
    EXPECT_EQ(read(log).find(wrong), std::string::npos);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(read(fleet.serverLog(i)).find(password), std::string::npos) << i;

    // Gone at once, not after the registration's 5 s.
    double stopped = wallNow();
    EXPECT_TRUE(fleet.server(home).stop(SIGTERM));
    EXPECT_TRUE(fleet.get(Fleet::serverKey(fleet.endpoint(home))).empty());
    EXPECT_TRUE(fleet.get(Fleet::claimKey(kAppA, "Locked")).empty());
    EXPECT_LT(wallNow() - stopped, 5.0);
}

// Servers of several shards in a fleet: every shard is an endpoint of its own, rooms spread
// over all of them, and players reaching any shard of any server meet in one room.
TEST(Fleet, ShardsOfEveryServerAreEndpointsOfTheFleet) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(2, 0, "", /*shards=*/2);
    // The listing of the others is read once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<Client>("S" + std::to_string(i), fleet.port(0)));
    for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<Client>("T" + std::to_string(i), fleet.port(i / 2, i % 2)));
    auto all = ptrs(clients);
    std::set<std::string> homes;
    for (int i = 0; i < 4; ++i) {
        std::string room = "R" + std::to_string(i);
        ASSERT_TRUE(enterRoom(all, *all[static_cast<size_t>(i)], room)) << room;
        homes.insert(fleet.get(Fleet::claimKey(kAppA, room)));
    }
    EXPECT_EQ(homes, (std::set<std::string>{fleet.endpoint(0, 0), fleet.endpoint(0, 1), fleet.endpoint(1, 0),
                                            fleet.endpoint(1, 1)}));
    for (int i = 4; i < 8; ++i) ASSERT_TRUE(enterRoom(all, *all[static_cast<size_t>(i)], "Shared")) << i;
    EXPECT_TRUE(pumpUntil(all, [&] {
        for (int i = 4; i < 8; ++i)
            if (all[static_cast<size_t>(i)]->rc->playerCount() != 4) return false;
        return true;
    }));
}

// A fleet being upgraded one server at a time can be seen in Redis: each registration carries
// the program's and the protocol's versions.
TEST(Fleet, ARegistrationCarriesTheVersions) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(1);
    const std::string text = fleet.get(Fleet::serverKey(fleet.endpoint(0, 0)));
    auto j = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(j.is_object()) << text;
    EXPECT_EQ(j.value("version", ""), vel::Application::version()) << text;
    EXPECT_EQ(j.value("protocol", -1), vel::kProtocolVersion) << text;

    // Another server of the fleet that speaks an older protocol is told of.
    vel::RedisReply r;
    ASSERT_TRUE(fleet.command({"SET", Fleet::serverKey("127.0.0.1:47999"),
                               R"({"rooms": 0, "players": 0, "protocol": 3, "version": "0.0.9", "apps": {}})"},
                              r));
    ASSERT_TRUE(fleet.command({"SADD", "{velmora}:servers", "127.0.0.1:47999"}, r));
    auto said = [&] {
        std::ifstream in(fleet.serverLog(0));
        std::stringstream t;
        t << in.rdbuf();
        return t.str().find("server 127.0.0.1:47999 speaks protocol 3, this one " +
                            std::to_string(vel::kProtocolVersion)) != std::string::npos;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!said() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(said());
}

// Two servers told to be reached at the same address and port would share one registration
// and each other's rooms: each says so.
TEST(Fleet, TwoServersAtOneEndpointAreToldSo) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(0);
    uint16_t port = freePort();
    std::vector<fleettest::Process> servers;
    for (const char* bind : {"127.0.0.1", "127.0.0.2"})
        servers.emplace_back(std::vector<std::string>{VELMORA_SERVER_EXE, "--config", (fleet.folder() / "server.json").string(),
                                                      "--bind", bind, "--port", std::to_string(port), "--public-address",
                                                      "rooms.example.net", "--directory", fleet.directory()},
                             (fleet.folder() / (std::string(bind) + ".log")).string());
    auto warned = [&](const char* bind) {
        return Fleet::logTail(fleet.folder() / (std::string(bind) + ".log"), 100000)
                   .find("another server registers as rooms.example.net:" + std::to_string(port)) != std::string::npos;
    };
    double end = wallNow() + kWait;
    while (wallNow() < end && !(warned("127.0.0.1") && warned("127.0.0.2")))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(warned("127.0.0.1"));
    EXPECT_TRUE(warned("127.0.0.2"));
    for (auto& s : servers) EXPECT_TRUE(s.stop());
}
