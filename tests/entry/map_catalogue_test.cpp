// The map catalogue: one entry and a builder make a map. A tiny third map registered in a
// temporary catalogue, with nothing else touched, gets its menu button, its application from
// the configuration file, its room, and the player's car, online.
#include <gtest/gtest.h>

#include "entry_support.h"
#include "game/content/cars.h"
#include "game/content/map_common.h"
#include "game/content/maps.h"
#include "game/entry/game_config.h"
#include "game/gamescene/game_center.h"
#include "platform/net/net_room.h"
#include "platform/ui/ui_rect.h"

using namespace game;
using entrytest::kAppCyber;
using entrytest::kAppDrive;
using entrytest::kFrame;

namespace {

constexpr int kPocketScene = 9;
constexpr const char* kAppPocket = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";

// The third map's builder file would hold just this: a sun and a square of street.
void buildPocketScenery(vel::World& w) {
    mapSunAndSky(w, {45, 30, 0}, 1.0f, {1, 1, 1, 1});
    mapGround(w, "PocketGround", kStreetTag, {0, 0, 0}, 120, 120, 4, {0.3f, 0.3f, 0.32f, 1});
}

MapCatalogue withPocket() {
    std::vector<MapEntry> maps = shippedMaps().maps();
    maps.push_back({kPocketScene, "Pocket", "appIdPocket", "pocket", "btnPocket", "btnCustomPocket", "a square of street",
                    {0.5f, 0.8f, 0.3f, 1},
                    mapContent({.buildScenery = buildPocketScenery,
                                .spawn = {0, 1, 0},
                                .spawnRows = {.dxMin = 3, .dxEnd = 4, .dzMin = -8, .dzEnd = -7, .step = 1}})});
    return MapCatalogue(std::move(maps));
}

} // namespace

TEST(MapCatalogue, ANewMapIsOneEntryAndItsBuilder) {
    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{kAppDrive, 10}, {kAppCyber, 10}, {kAppPocket, 10}};
    sc.logLevel = vel::LogLevel::Warn;
    vel::EmbeddedServer server(sc);
    ASSERT_TRUE(server.start());

    veltest::TempDir dir;
    vel::WorldConfig wc;
    wc.dataDir = dir.path() / "data";
    vel::World world(wc);
    vel::WorldScope scope(world);
    world.prefs().setString(keys::PlayerName, "Scout");
    {
        std::ofstream out(dir.path() / "velmora.json");
        out << R"({"network": {"appIdDriveGround": ")" << kAppDrive << R"(", "appIdCyberTown": ")" << kAppCyber
            << R"(", "appIdPocket": ")" << kAppPocket << R"(", "serverHost": "127.0.0.1", "serverPort": )"
            << server.port() << "}}";
    }
    LaunchOptions o;
    o.configFile = dir.path() / "velmora.json";
    configureGame(world, o);
    registerContent(world, withPocket());
    EXPECT_EQ(gameConfig(world).appIdFor(*mapCatalogue(world).find(kPocketScene)), kAppPocket);

    auto run = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            world.runFrame(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    auto click = [&](std::string_view name) {
        vel::SceneObject* b = world.find(name);
        if (!b || !b->activeInHierarchy()) return false;
        world.system<vel::UiSystem>().click(*b);
        return true;
    };
    world.loadScene(kMenuScene);
    world.runFrame(kFrame);
    world.runFrame(kFrame);
    // Three buttons in a row, the shipped two moved aside to make room.
    const float row[] = {-420, 0, 420};
    for (size_t i = 0; i < 3; ++i) {
        const MapEntry& m = mapCatalogue(world).maps()[i];
        vel::SceneObject* b = world.find(m.button);
        ASSERT_TRUE(b) << m.button;
        EXPECT_EQ(b->get<vel::UiRect>()->position.x, row[i]) << m.button;
    }
    for (std::string_view panel : {menu::kPanelStart, menu::kPanelGuid})
        if (vel::SceneObject* p = world.find(panel)) p->setActive(false);
    // The custom-room panel offers it too.
    ASSERT_TRUE(click(menu::kBtnCustomRoom));
    world.runFrame(kFrame);
    ASSERT_TRUE(click("btnCustomPocket"));
    EXPECT_EQ(NetworkManager::Instance(world)->selectedroom, kPocketScene);
    ASSERT_TRUE(click(menu::kBtnCloseCustomRoom));
    world.runFrame(kFrame);
    ASSERT_TRUE(click(menu::kBtnOnline));
    ASSERT_TRUE(click("btnPocket"));
    vel::RoomClient& net = world.system<vel::RoomClient>();
    ASSERT_TRUE(run([&] {
        const GameCenter* gc = GameCenter::Instance(world);
        return world.activeScene() == kPocketScene && net.inRoom() && gc && gc->playerCar();
    })) << "scene " << world.activeScene() << ", " << vel::clientStateName(net.state());
    EXPECT_EQ(world.activeSceneName(), "Pocket");
    EXPECT_EQ(net.settings().appId, kAppPocket);
    EXPECT_EQ(net.currentRoom()->name(), "Pocket");
    // The car stands on the map's street, at the one place its spawn rows leave.
    vel::SceneObject* car = GameCenter::Instance(world)->playerCar();
    for (int i = 0; i < 120; ++i) world.runFrame(kFrame);
    EXPECT_NEAR(car->position().y, 0.5f, 0.6f);
    EXPECT_NEAR(car->position().x, 3.0f, 0.3f);
    EXPECT_NEAR(car->position().z, -8.0f, 0.3f);
}
