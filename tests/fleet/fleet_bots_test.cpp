// Bots (the game's --bots N: BotClient worlds run by a BotRunner) across a fleet of three
// velmora-server processes sharing a real redis-server: the server holding their room is killed,
// each bot sees the connection-error panel and presses Reconnect, and its list of servers takes
// it to a live server, where the bots meet in the map's room again, each with a new car.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <thread>

#include "fleet/fleet_harness.h"
#include "game/bots/bot_client.h"
#include "game/bots/bot_runner.h"
#include "game/bots/race_bot.h"
#include "game/content/content.h"
#include "game/content/map_common.h"
#include "game/gamescene/game_center.h"
#include "game/entry/launch.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/room_client.h"
#include "support/temp_dir.h"

using fleettest::Fleet;
using fleettest::wallNow;

namespace {

// Step handed to runRound whatever real time the round took: runUntil sleeps 5 ms between rounds,
// while its deadline runs on wall time.
constexpr float kFrame = 1.0f / 60.0f;

// Members are destroyed in reverse order, so the world goes before the folder that holds its
// configuration and data.
struct Bot {
    veltest::TempDir dir;
    std::unique_ptr<vel::World> world;

    // The order holds fleet server indices and must not be empty: the first is the server the
    // configuration names, the rest its moreServers. {1, 2, 0} starts at server 1 with 2 and 0 to
    // fall back on.
    Bot(Fleet& fleet, std::vector<int> order, const std::string& name) {
        const auto config = dir.path() / "velmora.json";
        {
            // The enclosing block closes the stream, so the file is complete on disk before
            // launchGame is given its path.
            std::ofstream out(config);
            out << R"({"network": {"appIdDriveGround": ")" << nettest::kAppB << R"(", "appIdCyberTown": ")"
                << nettest::kAppA << R"(", "serverHost": "127.0.0.1", "serverPort": )" << fleet.port(order[0])
                << R"(, "moreServers": [)";
            for (size_t i = 1; i < order.size(); ++i) out << (i > 1 ? ", " : "") << '"' << fleet.endpoint(order[i]) << '"';
            out << R"(], "sendRate": 5}})";
        }
        vel::WorldConfig wc;
        wc.name = name;
        wc.dataDir = dir.path() / "data";
        world = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world);
        game::LaunchOptions o;
        o.configFile = config;
        o.raceDriver = game::addRaceBot;
        game::launchGame(*world, o);
        game::BotSettings s;
        s.nickname = name;
        s.map = game::kCyberTownScene;
        game::startBot(*world, s);
        world->loadScene(game::kMenuScene);
    }
    vel::RoomClient& net() { return world->system<vel::RoomClient>(); }
    // Null while the world has no GameCenter, so it can be polled at any moment.
    vel::SceneObject* car() {
        game::GameCenter* gc = game::GameCenter::Instance(*world);
        return gc ? gc->playerCar() : nullptr;
    }
    // The panel may exist but be inactive, so finding it is not enough.
    bool panelUp() {
        vel::SceneObject* p = world->find(game::map::kErrorPanel);
        return p && p->activeInHierarchy();
    }
    bool inRoomWith(int players) {
        auto* room = net().currentRoom();
        return world->activeScene() == game::kCyberTownScene && room && room->name() == "CyberTown" &&
               net().playerCount() == players && car() && !panelUp();
    }
};

// Tests the condition before each round and once more after the deadline, so a state reached by
// the last round still counts.
bool runUntil(game::BotRunner& runner, const std::function<bool()>& done, double seconds) {
    const double end = wallNow() + seconds;
    while (wallNow() < end) {
        if (done()) return true;
        runner.runRound(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

} // namespace

TEST(Fleet, BotsOfAKilledServerEndUpInARoomAgain) {
    SKIP_WITHOUT_REDIS();
    Fleet fleet(3);
    std::vector<std::unique_ptr<Bot>> bots;
    game::BotRunner runner;
    // Each server comes first for exactly one bot, so the bots start apart, and whichever server
    // dies, every list still names two live ones.
    const std::vector<std::vector<int>> orders{{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        bots.push_back(std::make_unique<Bot>(fleet, orders[static_cast<size_t>(i)], "Bot " + std::to_string(i + 1)));
        runner.add(*bots.back()->world);
    }
    auto together = [&] {
        for (auto& b : bots)
            if (!b->inRoomWith(3)) return false;
        return true;
    };
    ASSERT_TRUE(runUntil(runner, together, 60)) << "the bots did not meet in CyberTown";
    // Kept only to compare addresses later; these cars may be gone by then and must not be
    // dereferenced.
    std::vector<vel::SceneObject*> firstCars;
    for (auto& b : bots) firstCars.push_back(b->car());
    const int dead = fleet.home(nettest::kAppA, "CyberTown");
    ASSERT_GE(dead, 0);

    // SIGKILL cannot be handled, so the server gets no chance to withdraw its registration or
    // claim.
    fleet.server(dead).stop(SIGKILL);
    bool sawPanel[3] = {false, false, false};
    const bool again = runUntil(runner, [&] {
        // Latched on every poll, ahead of the early return: together() needs the panel down, so by
        // the time it holds the panel can no longer be seen.
        for (size_t i = 0; i < bots.size(); ++i) sawPanel[i] = sawPanel[i] || bots[i]->panelUp();
        if (!together()) return false;
        // The first poll comes before any round has run since the kill, when together() can still
        // hold from the old room. Requiring a different car for each bot keeps that from passing
        // as a reunion.
        for (size_t i = 0; i < bots.size(); ++i)
            if (bots[i]->car() == firstCars[i]) return false;
        return true;
    }, 60);
    ASSERT_TRUE(again) << "Bot 1: " << vel::clientStateName(bots[0]->net().state())
                       << ", Bot 2: " << vel::clientStateName(bots[1]->net().state())
                       << ", Bot 3: " << vel::clientStateName(bots[2]->net().state());
    for (size_t i = 0; i < bots.size(); ++i) {
        SCOPED_TRACE(bots[i]->world->name());
        EXPECT_TRUE(sawPanel[i]);
        EXPECT_GE(game::BotClient::Instance(*bots[i]->world)->reconnects(), 1);
    }
    const int home = fleet.home(nettest::kAppA, "CyberTown");
    EXPECT_GE(home, 0);
    EXPECT_NE(home, dead);
}
