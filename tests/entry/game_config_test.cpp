/*
 * Follows the network configuration from JSON text to the settings a launched world uses. Most
 * tests hand text straight to the parser or to the server override and compare the resulting
 * values and error messages. Others write files into a temporary folder and go through the real
 * launch, or load the file that ships with the game. The rule behind them is that bad input is
 * reported and replaced by defaults, or leaves the settings as they were, and does not keep the
 * game from starting. The last test runs the menu for a while and checks that nothing goes out to
 * the network.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "game/entry/game_config.h"
#include "game/entry/launch.h"
#include "game/content/content.h"
#include "game/content/maps.h"
#include "game/services/app_update_checker.h"
#include "platform/http/http_get.h"
#include "platform/net/room_client.h"
#include "platform/core/world.h"
#include "support/temp_dir.h"

using namespace game;

namespace {

constexpr const char* kGood = R"({
  "network": {
    "appIdDriveGround": "33476241-9e61-4b18-b6ea-3d7b8f17b03e",
    "appIdCyberTown": "d02dcfd3-13a9-4b6b-af24-f4ff0bdd45d9",
    "serverHost": "10.0.0.7",
    "serverPort": 40000,
    "sendRate": 7
  }
})";

// Binary mode writes the bytes unchanged, without newline translation. The stream closes when the
// function returns, so the file is complete before a launch reads it.
void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

} // namespace

TEST(GameConfig, ApplicationIdsAreLowerCaseGuids) {
    // An accepted identifier has 36 characters: lower-case hexadecimal digits in groups of 8, 4,
    // 4, 4 and 12, joined by hyphens. Each long refused row breaks one of these rules. The
    // misplaced hyphen keeps the length at 36, so checking the length alone would let it through.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"33476241-9e61-4b18-b6ea-3d7b8f17b03e", true},
        {"33476241-9E61-4b18-b6ea-3d7b8f17b03e", false},   // upper case
        {"33476241-9e61-4b18-b6ea-3d7b8f17b03", false},    // 35 characters
        {"33476241-9e61-4b18-b6ea-3d7b8f17b03ef", false},  // 37 characters
        {"334762419-e61-4b18-b6ea-3d7b8f17b03e", false},   // hyphen in the wrong place
        {"33476241-9e61-4b18-b6ea-3d7b8f17b03g", false},   // not hexadecimal
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(isApplicationId(c.text), c.ok) << c.text;
}

TEST(GameConfig, ReadsEveryValueAndPicksTheIdentifierByMap) {
    GameConfigLoad load = parseGameConfig(kGood);
    EXPECT_TRUE(load.errors.empty());
    const GameConfig& c = load.config;
    EXPECT_EQ(c.appIdFor("appIdDriveGround"), "33476241-9e61-4b18-b6ea-3d7b8f17b03e");
    EXPECT_EQ(c.appIdFor("appIdCyberTown"), "d02dcfd3-13a9-4b6b-af24-f4ff0bdd45d9");
    EXPECT_EQ(c.appIdFor("appIdTestTrack"), "");  // a key the file lacks
    // The key does exist in the same JSON object, with a text value, so the lookup must not simply
    // return whatever stands under the given name.
    EXPECT_EQ(c.appIdFor("serverHost"), "");      // a key that names no application
    EXPECT_EQ(c.serverHost, "10.0.0.7");
    EXPECT_EQ(c.serverPort, 40000);
    EXPECT_EQ(c.sendRate, 7);
}

TEST(GameConfig, BadValuesAreReportedAndFallBackToDefaults) {
    struct Case {
        const char* json;
        // A fragment that has to occur in at least one of the errors, so further messages about
        // the same text do no harm.
        const char* errorPart;
    } cases[] = {
        {"{ not json", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {"{}", "no \"network\" object"},
        {R"({"network": {"appIdDriveGround": "ABC", "appIdCyberTown": 5}})", "appIdDriveGround is not"},
        {R"({"network": {"serverPort": 70000}})", "serverPort is not a port"},
        {R"({"network": {"serverPort": "47650"}})", "serverPort is not a port"},
        {R"({"network": {"sendRate": 0}})", "sendRate is not"},
        {R"({"network": {"serverHost": ""}})", "serverHost is not"},
        {R"({"network": {"appIdDriveGround": "33476241-9e61-4b18-b6ea-3d7b8f17b03e",
                         "appIdCyberTown": "33476241-9e61-4b18-b6ea-3d7b8f17b03e"}})", "are the same"},
    };
    // The expected values come from a default-constructed config, so changing a default needs no
    // change here. For example, 70000 is above the largest port, 65535, so the port is reported
    // and stays at its default. The quoted "47650" is refused for its type, although it spells a
    // usable port.
    GameConfig defaults;
    for (auto& c : cases) {
        GameConfigLoad load = parseGameConfig(c.json);
        bool found = false;
        for (auto& e : load.errors) found = found || e.find(c.errorPart) != std::string::npos;
        EXPECT_TRUE(found) << c.json;
        EXPECT_EQ(load.config.serverHost, defaults.serverHost) << c.json;
        EXPECT_EQ(load.config.serverPort, defaults.serverPort) << c.json;
        EXPECT_EQ(load.config.sendRate, defaults.sendRate) << c.json;
    }
    // A bad identifier leaves that map offline-only, the other one still online.
    GameConfigLoad half = parseGameConfig(R"({"network": {"appIdDriveGround": "nope",
        "appIdCyberTown": "d02dcfd3-13a9-4b6b-af24-f4ff0bdd45d9"}})");
    // Each identifier is judged on its own. The refused one reads as empty, the same answer as for
    // a key the file lacks.
    EXPECT_EQ(half.config.appIdFor("appIdDriveGround"), "");
    EXPECT_EQ(half.config.appIdFor("appIdCyberTown"), "d02dcfd3-13a9-4b6b-af24-f4ff0bdd45d9");
}

// A file of one server (serverHost, serverPort) reads as before; "moreServers" adds the rest of
// a fleet, at serverPort where an entry names no port; a bad list keeps only the first.
TEST(GameConfig, MoreServersAndTheSilenceTimeOut) {
    using Servers = std::vector<vel::ServerAddress>;
    // In the second row "b.test:4100" keeps its own port and "c.test" takes 4000 from serverPort.
    // A list is taken whole or not at all: in ["b.test", 7] the number also costs the valid first
    // entry its place. The quoted "5" leaves the time-out at 5 because that is the default, so
    // only the error shows that it was refused.
    struct Case {
        const char* network;
        Servers more;
        double timeout;
        const char* errorPart;  // nullptr: no error
    } cases[] = {
        {R"("serverHost": "a.test", "serverPort": 4000)", {}, 5, nullptr},
        {R"("serverHost": "a.test", "serverPort": 4000, "moreServers": ["b.test:4100", "c.test"])",
         {{"b.test", 4100}, {"c.test", 4000}}, 5, nullptr},
        {R"("moreServers": [], "timeoutSeconds": 12.5)", {}, 12.5, nullptr},
        {R"("moreServers": ["b.test:0"])", {}, 5, "moreServers is not"},
        {R"("moreServers": "b.test:4100")", {}, 5, "moreServers is not"},
        {R"("moreServers": ["b.test", 7])", {}, 5, "moreServers is not"},
        {R"("moreServers": ["a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"])", {}, 5,
         "moreServers is not"},
        {R"("timeoutSeconds": 0.2)", {}, 5, "timeoutSeconds is not"},
        {R"("timeoutSeconds": "5")", {}, 5, "timeoutSeconds is not"},
    };
    for (auto& c : cases) {
        GameConfigLoad load = parseGameConfig(std::string(R"({"network": {)") + c.network + "}}");
        bool found = false;
        // The null test comes first, because find must not be given a null pointer. For rows
        // without an expected error, `found` therefore stays false.
        for (auto& e : load.errors) found = found || (c.errorPart && e.find(c.errorPart) != std::string::npos);
        EXPECT_EQ(found, c.errorPart != nullptr) << c.network;
        EXPECT_EQ(load.config.moreServers, c.more) << c.network;
        EXPECT_EQ(load.config.timeoutSeconds, c.timeout) << c.network;
    }
}

TEST(GameConfig, ServerOverrideListsTheServersInTurn) {
    GameConfig cfg;
    // An entry from before the override, there to show that the new list replaces the old one and
    // is not added to it.
    cfg.moreServers = {{"old.test", 1}};
    ASSERT_TRUE(applyServerOverride(cfg, "a.test:4000,b.test, c.test:4200"));
    EXPECT_EQ(cfg.serverHost, "a.test");
    EXPECT_EQ(cfg.serverPort, 4000);
    // The first server went into serverHost and serverPort, and the rest are listed here. "b.test"
    // gets 47650, not the 4000 named for the first server, and the blank before "c.test" is
    // dropped.
    EXPECT_EQ(cfg.moreServers, (std::vector<vel::ServerAddress>{{"b.test", 47650}, {"c.test", 4200}}));
    ASSERT_TRUE(applyServerOverride(cfg, "d.test"));  // one server: the list goes
    EXPECT_TRUE(cfg.moreServers.empty());
    for (const char* bad : {"a.test,", ",a.test", "a.test,,b.test", "a.test,b:0"}) {
        GameConfig before;
        before.moreServers = {{"kept.test", 2}};
        EXPECT_FALSE(applyServerOverride(before, bad)) << bad;
        EXPECT_EQ(before.serverHost, "127.0.0.1") << bad;
        EXPECT_EQ(before.moreServers.size(), 1u) << bad;
    }
}

TEST(GameConfig, ServerOverrideTakesHostAndOptionalPort) {
    struct Case {
        const char* text;
        bool ok;
        // For refused rows, host and port are the defaults, which means the config was left
        // untouched.
        const char* host;
        uint16_t port;
    } cases[] = {
        {"example.test:4000", true, "example.test", 4000},
        {"192.168.1.2", true, "192.168.1.2", 47650},
        {" 127.0.0.1:9 ", true, "127.0.0.1", 9},
        {"host:0", false, "127.0.0.1", 47650},
        {"host:99999", false, "127.0.0.1", 47650},
        {"host:port", false, "127.0.0.1", 47650},
        {":4000", false, "127.0.0.1", 47650},
        {"", false, "127.0.0.1", 47650},
    };
    for (auto& c : cases) {
        // A fresh config for each row, so a host accepted in one row cannot show up in the next.
        GameConfig cfg;
        EXPECT_EQ(applyServerOverride(cfg, c.text), c.ok) << c.text;
        EXPECT_EQ(cfg.serverHost, c.host) << c.text;
        EXPECT_EQ(cfg.serverPort, c.port) << c.text;
    }
}

TEST(GameConfig, LaunchReadsTheFileAndAppliesTheServerOption) {
    veltest::TempDir dir;
    writeFile(dir.path() / "velmora.json", kGood);
    vel::World world;
    LaunchOptions options;
    options.configFile = dir.path() / "velmora.json";
    options.server = "127.0.0.1:41000";
    launchGame(world, options);
    const GameConfig& c = gameConfig(world);
    EXPECT_EQ(c.appIdFor("appIdDriveGround"), "33476241-9e61-4b18-b6ea-3d7b8f17b03e");
    EXPECT_EQ(c.serverHost, "127.0.0.1");
    EXPECT_EQ(c.serverPort, 41000);
    EXPECT_EQ(c.sendRate, 7);
}

TEST(GameConfig, MissingHugeOrCorruptFilesStartTheGameWithAnError) {
    veltest::TempDir dir;
    writeFile(dir.path() / "corrupt.json", "{\"network\": {\"appIdDriveGround\": ");
    // One byte above the limit, the smallest size that must be refused. "missing.json" is
    // deliberately never written.
    writeFile(dir.path() / "huge.json", std::string(kMaxConfigFileBytes + 1, ' '));
    for (const char* name : {"missing.json", "corrupt.json", "huge.json"}) {
        vel::World world;
        // Capture has to start before the launch, since that is when the errors are logged.
        world.log().startCapture(vel::LogLevel::Error);
        LaunchOptions options;
        options.configFile = dir.path() / name;
        // A second mistake in the same launch: both must be reported, so a bad file may not hide a
        // bad option.
        options.server = "not:a:port";
        launchGame(world, options);
        EXPECT_TRUE(world.log().hasLineContaining(name)) << name;
        EXPECT_TRUE(world.log().hasLineContaining("--server 'not:a:port'")) << name;
        EXPECT_EQ(gameConfig(world).appIdFor("appIdDriveGround"), "") << name;
        EXPECT_TRUE(world.hasScene(0)) << name;
    }
}

TEST(GameConfig, TheShippedFileIsValid) {
    std::filesystem::path shipped;
    // The first candidate that exists as a regular file is used, so the order of the list decides
    // which one is tested.
    for (auto& p : defaultConfigFiles())
        if (std::filesystem::is_regular_file(p)) {
            shipped = p;
            break;
        }
    ASSERT_FALSE(shipped.empty());
    GameConfigLoad load = loadGameConfig(shipped);
    // front() may not be called on an empty vector, hence the condition inside the message.
    EXPECT_TRUE(load.errors.empty()) << (load.errors.empty() ? "" : load.errors.front());
    // Every shipped map has its own application.
    std::set<std::string> ids;
    const MapCatalogue maps = shippedMaps();
    for (const MapEntry& map : maps.maps()) {
        EXPECT_TRUE(isApplicationId(load.config.appIdFor(map))) << map.name;
        ids.insert(load.config.appIdFor(map));
    }
    // A set drops duplicates, so its size equals the number of maps only if no two maps share an
    // identifier.
    EXPECT_EQ(ids.size(), maps.maps().size());
    EXPECT_EQ(load.config.serverHost, "127.0.0.1");
    EXPECT_EQ(load.config.sendRate, 5);
    EXPECT_EQ(load.config.storeListingUrl, "") << "the shipped file names no store: the update check is off";
}

// A game nobody configured reaches out to nobody: the menu with the shipped file starts no
// fetch (the update check) and no connection (the room service waits for Online).
TEST(GameConfig, TheShippedConfigurationAsksNothingOfTheOutsideWorld) {
    veltest::TempDir dir;
    vel::WorldConfig wc;
    wc.dataDir = dir.path();
    wc.headless = true;
    vel::World world(wc);
    vel::WorldScope scope(world);
    // The count is compared with its value before the launch, not with zero, so fetches started
    // earlier in the same process do not matter.
    const uint64_t fetchesBefore = vel::httpGetsStarted();
    launchGame(world, {});
    world.loadScene(kMenuScene);
    // 180 frames of 1/60 s are three seconds of game time, enough for work that begins only some
    // frames after the menu has loaded to show up.
    for (int i = 0; i < 180; ++i) world.runFrame(1.0f / 60.0f);
    AppUpdateChecker* checker = AppUpdateChecker::Instance(world);
    ASSERT_NE(checker, nullptr) << "the menu has its update line";
    EXPECT_FALSE(checker->Tu.joinable()) << "the update check started a fetch";
    EXPECT_EQ(vel::httpGetsStarted(), fetchesBefore);
    auto* rc = world.findSystem<vel::RoomClient>();
    // Having no room client at all is as good as having a disconnected one, and testing for null
    // first keeps state() from being called on nothing.
    EXPECT_TRUE(!rc || rc->state() == vel::ClientState::Disconnected);
}
