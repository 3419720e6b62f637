// Ending the game from outside: the real executable, online against a room server on 127.0.0.1,
// gets SIGTERM or SIGINT (headless), or its window is closed (under a virtual X server). It must
// leave the room so that another player sees it go at once (not after the server's silence
// time-out), write out the settings store and exit 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/gamescene/game_center.h"
#include "game/entry/game_config.h"
#include "game/entry/player_prefs.h"
#include "platform/core/world.h"
#include "platform/net/room_client.h"
#include "platform/prefs/prefs.h"
#include "server/embedded_server.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "window_close.h"

namespace {

#ifdef VELMORA_EXE
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kNickname = "Quitter";
constexpr float kFrame = 1.0f / 60.0f;
// s: bounds of the waits; a loaded machine running the sanitizer build starts the game slowly.
constexpr double kJoinWait = 90.0;
constexpr double kExitWait = 20.0;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The game as a child process, its output in a file; killed (by its id) if a test leaves it running.
class GameProcess {
public:
    // `display` empty: headless.
    GameProcess(const fs::path& dataDir, const fs::path& script, uint16_t port, const fs::path& output,
                const std::string& display) {
        std::vector<std::string> args = {VELMORA_EXE, "--data-dir", dataDir.string(), "--script", script.string(),
                                         "--server", "127.0.0.1:" + std::to_string(port)};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(*e);
        if (display.empty()) {
            args.push_back("--headless");
        } else {
            env.push_back("DISPLAY=" + display);
            env.push_back("ALSOFT_DRIVERS=null");
            // The GL driver keeps a few allocations past exit in libraries we do not build.
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, VELMORA_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GameProcess() {
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    void signal(int s) { kill(pid_, s); }
    // Waits up to `seconds` for the exit; false when it is still running.
    bool waitExit(double seconds) {
        const auto start = Clock::now();
        while (running()) {
            if (secondsSince(start) > seconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int status() const { return status_; }

private:
    pid_t pid_ = 0;
    int status_ = 0;
    bool exited_ = false;
};

// Another player in the game's room: a room client of its own world in this process.
class Watcher {
public:
    Watcher(const std::string& appId, uint16_t port) {
        vel::WorldConfig wc;
        wc.name = "watcher";
        world_ = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world_);
        world_->registerScene(0, "empty", [](vel::World&) {});
        world_->loadScene(0);
        world_->runFrame(kFrame);
        rc_ = &world_->system<vel::RoomClient>();
        rc_->settings().appId = appId;
        rc_->settings().host = "127.0.0.1";
        rc_->settings().port = port;
        rc_->setNickname("Watcher");
    }
    void frame() {
        vel::WorldScope scope(*world_);
        world_->runFrame(kFrame);
        if (rc_->isReady() && !rc_->inRoom()) rc_->joinOrCreateRoom("DriveGround");
    }
    bool connect() { return rc_->connect(); }
    bool sees(const std::string& nickname) const { return find(nickname) != nullptr; }
    // The player's car is in the map: the game sets its level on the player when it spawns it.
    bool seesDriving(const std::string& nickname) const {
        const vel::NetPlayer* p = find(nickname);
        return p && p->property(std::string(game::GameCenter::kPlayerLevelProperty)) != nullptr;
    }

private:
    const vel::NetPlayer* find(const std::string& nickname) const {
        for (auto& p : rc_->players())
            if (p->nickname() == nickname) return p.get();
        return nullptr;
    }

    std::unique_ptr<vel::World> world_;
    vel::RoomClient* rc_ = nullptr;
};

// How the run is ended: a signal to the headless game, or the window's close (signal 0).
struct Ending {
    const char* name;
    int signal;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class GameQuit : public ::testing::TestWithParam<Ending> {};

TEST_P(GameQuit, LeavesTheRoomAtOnceWritesTheStoreAndExitsCleanly) {
    const Ending ending = GetParam();
    std::unique_ptr<veltest::VirtualDisplay> display;
    if (ending.signal == 0) {
        display = std::make_unique<veltest::VirtualDisplay>();
        if (display->display().empty()) GTEST_SKIP() << "no virtual X server (Xvfb)";
    }
    const game::GameConfigLoad config = game::loadGameConfig(VELMORA_CONFIG_FILE);
    ASSERT_TRUE(config.fileRead) << VELMORA_CONFIG_FILE;
    const std::string& appId = config.config.appIdFor("appIdDriveGround");

    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{appId, 20}};
    sc.logLevel = vel::LogLevel::Warn;
    // The leave must not be the server noticing the silence.
    ASSERT_GE(sc.silenceTimeout, 10.0f);
    vel::EmbeddedServer server(sc);
    ASSERT_TRUE(server.start());

    // A returning player whose guide still shows: dismissing it writes a key without a flush.
    veltest::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    std::ofstream(data / "settings.json")
        << R"({"format":"velmora-settings","version":1,"strings":{"PlayerName":")" << kNickname << R"("}})";
    // Got It, Online, DriveGround (reference units of a 1280x720 screen, origin bottom-left).
    const fs::path script = dir.path() / "online.script";
    std::ofstream(script) << "0.5 pointer down 640 180\n0.6 pointer up 640 180\n"
                             "1.0 pointer down 520 460\n1.1 pointer up 520 460\n"
                             "1.5 pointer down 430 315\n1.6 pointer up 430 315\n";
    const fs::path output = dir.path() / "game.out";

    Watcher watcher(appId, server.port());
    ASSERT_TRUE(watcher.connect());
    GameProcess game(data, script, server.port(), output, display ? display->display() : std::string());
    ASSERT_TRUE(game.started());

    const auto joinStart = Clock::now();
    while (!watcher.seesDriving(kNickname) && game.running() && secondsSince(joinStart) < kJoinWait) {
        watcher.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(watcher.seesDriving(kNickname)) << "the game did not come online with its car:\n" << readAll(output);

    const auto quitStart = Clock::now();
    if (ending.signal != 0) game.signal(ending.signal);
    else ASSERT_EQ(apptest::closeWindows(display->display()), 1) << "the game's window was not found";
    // Pumped until it goes or the server's time-out would have dropped it.
    while (watcher.sees(kNickname) && secondsSince(quitStart) < sc.silenceTimeout) {
        watcher.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seenLeaving = secondsSince(quitStart);
    const bool exited = game.waitExit(kExitWait);
    const double exitedAfter = secondsSince(quitStart);
    std::printf("[ quit ] %s: the other player saw the leave after %.3f s; the game exited after %.3f s\n",
                ending.name, seenLeaving, exitedAfter);
    RecordProperty("leave_seen_s", std::to_string(seenLeaving));
    RecordProperty("exit_s", std::to_string(exitedAfter));

    EXPECT_FALSE(watcher.sees(kNickname)) << "the other player never saw the leave";
    // Well inside the silence time-out; generous for a loaded machine.
    EXPECT_LT(seenLeaving, 0.5 * sc.silenceTimeout);
    ASSERT_TRUE(exited) << "still running " << kExitWait << " s after the signal";
    EXPECT_TRUE(WIFEXITED(game.status()) && WEXITSTATUS(game.status()) == 0)
        << "status " << game.status() << "\n" << readAll(output);

    vel::Prefs stored(data);
    stored.load();
    EXPECT_EQ(stored.getInt(game::keys::PlayerGuid, 0), 1) << "the dismissed guide was not written:\n"
                                                            << readAll(data / "settings.json");
    EXPECT_EQ(stored.getString(game::keys::PlayerName, ""), kNickname);
    EXPECT_NE(readAll(data / "velmora.log").find("quitting"), std::string::npos) << "the log was not written out";
}

INSTANTIATE_TEST_SUITE_P(Endings, GameQuit,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT},
                                           Ending{"SIGHUP", SIGHUP}, Ending{"SIGQUIT", SIGQUIT},
                                           Ending{"WindowClose", 0}),
                         [](const ::testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });
#endif

} // namespace
