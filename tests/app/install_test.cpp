// The programs as an operator or a packager gets them: `cmake --install` into a fresh prefix,
// then the installed binaries, which must say their version and find their files there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/entry/game_config.h"
#include "platform/core/application.h"
#include "platform/net/net_types.h"
#include "server/server_config.h"
#include "support/temp_dir.h"

namespace {

#if defined(VELMORA_BUILD_DIR) && defined(VELMORA_CMAKE) && defined(VELMORA_SERVER_EXE)
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command with its output (both streams) into `out`; returns its exit status.
int run(const std::string& command, const fs::path& out) {
    return std::system((command + " >'" + out.string() + "' 2>&1").c_str());
}

TEST(Install, InstalledProgramsSayTheirVersionAndFindTheirFiles) {
    veltest::TempDir tmp;
    const fs::path prefix = tmp.path() / "prefix";
    const fs::path out = tmp.path() / "out.txt";
    ASSERT_EQ(run(std::string("'") + VELMORA_CMAKE + "' --install '" + VELMORA_BUILD_DIR + "' --prefix '" +
                      prefix.string() + "'",
                  out),
              0)
        << readAll(out);
    for (const char* f : {"bin/velmora", "bin/velmora-server", "share/velmora/config/velmora.json",
                          "etc/velmora/velmora-server.json", "share/applications/velmora.desktop",
                          "share/icons/hicolor/48x48/apps/velmora.png", "share/icons/hicolor/256x256/apps/velmora.png",
                          "lib/systemd/system/velmora-server.service"})
        EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f << " is not installed";

    const std::string version = std::string(vel::Application::version()) + " (protocol " +
                                std::to_string(vel::kProtocolVersion) + ")";
    for (const char* program : {"velmora", "velmora-server"}) {
        ASSERT_EQ(run("'" + (prefix / "bin" / program).string() + "' --version", out), 0) << readAll(out);
        EXPECT_EQ(readAll(out), std::string(program) + " " + version + "\n");
    }

    // The installed game reads the installed configuration, not the source tree's.
    const fs::path data = tmp.path() / "data";
    ASSERT_EQ(run("'" + (prefix / "bin" / "velmora").string() + "' --headless --quit-after 0.3 --data-dir '" +
                      data.string() + "'",
                  out),
              0)
        << readAll(out);
    const std::string log = readAll(data / "velmora.log");
    EXPECT_NE(log.find("configuration: " + (prefix / "share/velmora/config/velmora.json").string()), std::string::npos)
        << log;
}

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

// What a desktop and systemd check of the installed files, where their tools exist.
TEST(Install, TheDesktopEntryAndTheServiceUnitPassTheirValidators) {
    veltest::TempDir tmp;
    const fs::path out = tmp.path() / "out.txt";
    if (haveTool("desktop-file-validate")) {
        EXPECT_EQ(run("desktop-file-validate '" + std::string(VELMORA_SOURCE_DIR) + "/packaging/velmora.desktop'", out), 0)
            << readAll(out);
        EXPECT_EQ(readAll(out), "") << "warnings or hints";
    }
    if (haveTool("systemd-analyze")) {
        // The unit names the program where the build will install it; checked against this build's binary.
        std::string unit = readAll(fs::path(VELMORA_BUILD_DIR) / "packaging" / "velmora-server.service");
        ASSERT_NE(unit.find("ExecStart="), std::string::npos);
        const size_t from = unit.find("ExecStart=") + 10;
        unit.replace(from, unit.find(' ', from) - from, VELMORA_SERVER_EXE);
        std::ofstream(tmp.path() / "velmora-server.service") << unit;
        EXPECT_EQ(run("systemd-analyze verify '" + (tmp.path() / "velmora-server.service").string() + "'", out), 0)
            << readAll(out);
        EXPECT_EQ(readAll(out).find("velmora-server.service"), std::string::npos) << "warnings:\n" << readAll(out);
    }
}

// The sample an operator copies holds every key at the server's own default: a sample that
// drifted from the code would teach the wrong values.
TEST(Install, SampleServerConfigurationIsTheDefaults) {
    vel::ConfigResult r = vel::loadServerConfig(fs::path(VELMORA_SOURCE_DIR) / "config" / "velmora-server.json");
    ASSERT_TRUE(r.ok) << r.error;
    vel::ServerConfig d;
    d.tickRate = vel::kServerTickRate;  // velmora-server's own default
    const vel::ServerConfig& c = r.config;
    EXPECT_EQ(c.bindAddress, d.bindAddress);
    EXPECT_EQ(c.port, d.port);
    EXPECT_EQ(c.metricsPort, d.metricsPort);
    // No application is a default: the sample serves the game's, each map's of its configuration.
    EXPECT_TRUE(d.apps.empty());
    const game::GameConfigLoad game = game::loadGameConfig(fs::path(VELMORA_SOURCE_DIR) / "config" / "velmora.json");
    ASSERT_TRUE(game.fileRead);
    ASSERT_EQ(c.apps.size(), game.config.appIds.size());
    for (const auto& [key, id] : game.config.appIds)
        EXPECT_TRUE(std::any_of(c.apps.begin(), c.apps.end(), [&](const vel::AppConfig& a) { return a.id == id; }))
            << key;
    EXPECT_EQ(c.logLevel, d.logLevel);
    EXPECT_EQ(c.silenceTimeout, d.silenceTimeout);
    EXPECT_EQ(c.helloTimeout, d.helloTimeout);
    EXPECT_EQ(c.maxPeers, d.maxPeers);
    EXPECT_EQ(c.maxPeersPerAddress, d.maxPeersPerAddress);
    EXPECT_EQ(c.maxRoomsPerApp, d.maxRoomsPerApp);
    EXPECT_EQ(c.maxCachedObjectsPerRoom, d.maxCachedObjectsPerRoom);
    EXPECT_EQ(c.maxCachedObjectsPerPlayer, d.maxCachedObjectsPerPlayer);
    EXPECT_EQ(c.maxRoomProperties, d.maxRoomProperties);
    EXPECT_EQ(c.maxPlayerProperties, d.maxPlayerProperties);
    EXPECT_EQ(c.messagesPerSecond, d.messagesPerSecond);
    EXPECT_EQ(c.messageBurst, d.messageBurst);
    EXPECT_EQ(c.maxBadMessages, d.maxBadMessages);
    EXPECT_EQ(c.lobbyUpdateInterval, d.lobbyUpdateInterval);
    EXPECT_EQ(c.tickRate, d.tickRate);
    EXPECT_EQ(c.streamHold, d.streamHold);
    EXPECT_EQ(c.shards, d.shards);
    EXPECT_EQ(c.directory, d.directory);
    EXPECT_EQ(c.publicAddress, d.publicAddress);
    ASSERT_EQ(c.callLimits.size(), d.callLimits.size());
    for (size_t i = 0; i < c.callLimits.size(); ++i) {
        EXPECT_EQ(c.callLimits[i].name, d.callLimits[i].name);
        EXPECT_EQ(c.callLimits[i].maxTextCharacters, d.callLimits[i].maxTextCharacters);
        EXPECT_EQ(c.callLimits[i].callsPerWindow, d.callLimits[i].callsPerWindow);
        EXPECT_EQ(c.callLimits[i].windowSeconds, d.callLimits[i].windowSeconds);
    }
}
#endif

} // namespace
