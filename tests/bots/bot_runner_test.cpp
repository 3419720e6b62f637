// Many bots in one process (velmora --bots N, the BotRunner) against a room server in this
// process: a round too slow for the server's silence time-out still keeps every bot heard, and
// a bot whose server went away presses the connection-error panel's Reconnect until it is back
// in the room with a car.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "game/bots/bot_client.h"
#include "game/bots/bot_runner.h"
#include "game/bots/race_bot.h"
#include "game/content/cars.h"
#include "game/content/map_common.h"
#include "game/vehicle/vehicle_damage.h"
#include "platform/physics/collision.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "support/temp_dir.h"
#include "race/race_fixture.h"

using racetest::Player;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::unique_ptr<Player> makeBot(uint16_t port, const std::string& name, uint64_t seed) {
    auto p = std::make_unique<Player>(port, name, 100, seed, true);
    game::BotSettings s;
    s.nickname = name;
    s.map = game::kDriveGroundScene;
    s.bareCopies = true;  // as velmora --bots N runs them
    vel::WorldScope scope(p->world());
    game::startBot(p->world(), s);
    return p;
}

bool driving(Player& p) {
    if (p.world().activeScene() != game::kDriveGroundScene || !p.car() || !p.net().inRoom()) return false;
    const game::RaceBot* rb = p.world().findFirst<game::RaceBot>();
    return rb && rb->driver;
}

// Rounds of frames of 1/60 s until `done`, bounded in rounds and wall time. The connection's
// time-outs count wall time: the bound in rounds is only a guard.
bool roundsUntil(game::BotRunner& runner, const std::function<bool()>& done, double wallSeconds,
                 int maxRounds = 1000000) {
    const auto start = Clock::now();
    for (int i = 0; i < maxRounds && since(start) < wallSeconds; ++i) {
        if (done()) return true;
        runner.runRound(racetest::kFrame);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// A world whose frames take `ms` of wall time: a process with more bots than it can drive.
struct SlowFrames : vel::Component {
    int ms = 0;
    void onFrame() override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

} // namespace

// Three bots whose frames take 0.7 s each: a round lasts over 2 s, longer than the server's
// 1.5 s of silence, and yet none is dropped, because every bot's connection is serviced
// between the other bots' frames.
TEST(BotRunner, BotsOfAProcessTooSlowForItsServerAreStillHeardInTime) {
    vel::ServerConfig sc = racetest::serverConfig();
    sc.silenceTimeout = 1.5f;
    vel::EmbeddedServer server(sc);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Player>> bots;
    game::BotRunner runner;
    for (int i = 0; i < 3; ++i) {
        bots.push_back(makeBot(server.port(), "Bot " + std::to_string(i + 1), 300 + static_cast<uint64_t>(i)));
        runner.add(bots.back()->world());
    }
    ASSERT_TRUE(roundsUntil(runner, [&] {
        for (auto& b : bots)
            if (!driving(*b) || b->net().playerCount() != 3) return false;
        return true;
    }, racetest::kWait)) << "the bots did not meet";

    for (auto& b : bots) b->world().create("Slow").add<SlowFrames>().ms = 700;
    runner.takeCost();
    const long servicesBefore = runner.services();
    const auto start = Clock::now();
    int rounds = 0;
    while (rounds < 3 || since(start) < 6.0) {
        runner.runRound(racetest::kFrame);
        ++rounds;
        if (rounds > 20) break;
    }
    const game::BotFrameCost cost = runner.takeCost();
    EXPECT_GT(cost.averageMs(), 100.0) << "the frames were not slow";
    EXPECT_GT(cost.maxMs, 600.0);
    EXPECT_GE(runner.services() - servicesBefore, 2L * rounds) << "services only once a round";
    EXPECT_EQ(server.server().stats().timedOut.load(), 0u) << "the server dropped bots as silent";
    for (auto& b : bots)
        if (vel::SceneObject* o = b->world().find("Slow")) b->world().destroy(*o);
    // Back at speed: every bot is still in the room with the others.
    for (int i = 0; i < 30; ++i) runner.runRound(racetest::kFrame);
    for (auto& b : bots) {
        SCOPED_TRACE(b->name());
        EXPECT_TRUE(b->net().inRoom());
        EXPECT_EQ(b->net().playerCount(), 3);
    }
}

// The server goes away under a bot in a map: the connection-error panel comes up, the bot
// presses Reconnect (again while nothing answers), and once a server is back on that address
// the bot is in the map's room again, the panel gone and a new car driving.
TEST(BotClient, PressesReconnectUntilItIsBackInTheRoom) {
    vel::ServerConfig sc = racetest::serverConfig();
    auto server = std::make_unique<vel::EmbeddedServer>(sc);
    ASSERT_TRUE(server->start());
    const uint16_t port = server->port();
    std::unique_ptr<Player> bot = makeBot(port, "Bot 1", 400);
    game::BotRunner runner;
    runner.add(bot->world());
    ASSERT_TRUE(roundsUntil(runner, [&] { return driving(*bot); }, racetest::kWait));
    vel::SceneObject* firstCar = bot->car();

    server->stop();
    server.reset();
    const auto panelUp = [&] { return Player::shown(bot->world().find(game::map::kErrorPanel)); };
    ASSERT_TRUE(roundsUntil(runner, panelUp, racetest::kWait)) << "the bot never saw the connection drop";
    const game::BotClient& client = *game::BotClient::Instance(bot->world());
    // Nothing answers yet: it presses Reconnect, and again after that one failed.
    ASSERT_TRUE(roundsUntil(runner, [&] { return client.reconnects() >= 2; }, racetest::kWait));
    EXPECT_TRUE(panelUp());

    sc.port = port;
    server = std::make_unique<vel::EmbeddedServer>(sc);
    ASSERT_TRUE(server->start()) << "the port was taken meanwhile";
    ASSERT_TRUE(roundsUntil(runner, [&] { return driving(*bot) && bot->car() != firstCar && !panelUp(); },
                            racetest::kWait))
        << "the bot did not get back into the room: " << vel::clientStateName(bot->net().state());
    EXPECT_EQ(bot->world().activeScene(), game::kDriveGroundScene) << "back in the map, not through the menu";
    const vel::Vec3 from = bot->body().position();
    roundsUntil(runner, [] { return false; }, racetest::kWait, 600);
    EXPECT_GT(vel::Vec3::distance(bot->body().position(), from), 20.0f) << "the new car does not drive";
}

// Nobody looks at a headless bot's world: a hit there leaves every car on the meshes all copies
// share (at 200 bots in a room a dent per car was a shell per car per world, most of the
// process's memory), while a player's world, and a bot's with a window, dents as before.
TEST(BotClient, AHeadlessBotsCarsKeepTheSharedMeshesWhenHit) {
    const struct {
        const char* what;
        bool bot;
        bool headless;
        bool dents;
    } cases[] = {
        {"a player's world", false, true, true},
        {"a bot with a window", true, false, true},
        {"a headless bot", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        veltest::TempDir dir;
        vel::WorldConfig wc;
        wc.dataDir = dir.path();
        wc.headless = c.headless;
        vel::World w(wc);
        vel::WorldScope scope(w);
        game::registerCarTemplates(w);
        if (c.bot) game::startBot(w, {});
        for (std::string_view name : {game::kHatchbackTemplate, game::kSportsCarTemplate}) {
            SCOPED_TRACE(name);
            vel::SceneObject* car = w.instantiate(name, {});
            ASSERT_NE(car, nullptr);
            w.flushCreated();
            w.runFrame(racetest::kFrame);
            vel::MeshRenderer& shell = *car->findChild(game::kCarBodyPart)->get<vel::MeshRenderer>();
            const vel::Mesh* shared = shell.mesh.get();
            const vel::Vec3 front = car->position() + car->forward() * 2.2f + vel::Vec3{0, 0.4f, 0};
            if (auto* d = car->get<game::VehicleDamage>()) d->OnMeshForce(front, 1.0f);
            if (auto* d = car->findChild(game::kCarBodyPart)->get<game::MeshesDeformation>()) {
                vel::Collision hit;
                hit.impulse = {0, 0, -50};
                hit.points[0] = {front, {0, 0, -1}, -0.01f};
                hit.pointCount = 1;
                d->hit(hit);
            }
            EXPECT_EQ(shell.mesh.get() != shared, c.dents);
        }
    }
}

// A bot never reads the menu's update line, so it does not ask the store: with 200 bots a fetch
// still under way when the menu went held that bot's frame for seconds, and with it every other
// bot's connection (over a hundred were dropped as silent). A player's menu asks as before.
TEST(BotClient, DoesNotAskTheStoreForTheAppsVersion) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // A listing that answers nothing: the request is seen when its connection is.
    auto asked = [&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    };
    const struct {
        const char* what;
        bool bot;
        bool asks;
        double wait;  // s of wall time to look for the request
    } cases[] = {{"a player's menu", false, true, 20.0}, {"a bot's menu", true, false, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        veltest::TempDir dir;
        std::ofstream(dir.path() / "velmora.json")
            << R"({"network": {"appIdDriveGround": ")" << racetest::kAppDrive << R"(", "appIdCyberTown": ")"
            << racetest::kAppCyber << R"(", "serverHost": "127.0.0.1", "serverPort": 1, "sendRate": 20},)"
            << R"( "update": {"storeListingUrl": "https://127.0.0.1:)" << port
            << R"(/listing", "connectTimeoutSeconds": 1, "timeoutSeconds": 1}})";
        vel::WorldConfig wc;
        wc.dataDir = dir.path() / "data";
        vel::World w(wc);
        vel::WorldScope scope(w);
        game::LaunchOptions o;
        o.configFile = dir.path() / "velmora.json";
        if (c.bot) o.raceDriver = game::addRaceBot;
        game::launchGame(w, o);
        if (c.bot) game::startBot(w, {});
        w.loadScene(game::kMenuScene);
        bool seen = false;
        const auto start = Clock::now();
        while (!seen && since(start) < c.wait) {
            w.runFrame(racetest::kFrame);
            seen = asked();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(seen, c.asks);
        w.quit();
    }
    ::close(listener);
}
