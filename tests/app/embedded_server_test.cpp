// The game serves the maps itself only when it was started without a server of its own: a
// `--server` address or a list of servers in the configuration names servers somebody runs, and
// the game must not take their port. The real executable, headless, as a bot that goes online.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

#ifdef VELMORA_EXE
namespace fs = std::filesystem;

constexpr const char* kStarted = "room client: started the embedded room server on 127.0.0.1:";
constexpr const char* kGiven = "no embedded room server: the game was given its server";

// A UDP port nothing listens on now (bound and released at once).
uint16_t freeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the game for a few seconds and returns its log.
std::string runGame(const fs::path& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {VELMORA_EXE, "--headless", "--bot", "--quit-after", "4", "--data-dir",
                                     (dir / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir / "out.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, VELMORA_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    if (rc != 0) return {};
    // Bounded: a slow sanitizer build on a loaded machine still ends well within it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return readAll(out);
}

void writeConfig(const fs::path& file, uint16_t port, const std::string& moreServers) {
    std::ofstream f(file);
    f << R"({"network": {"appIdDriveGround": "5d0f8a2e-3c41-4b7e-9a6d-1f2e3c4b5a61", )"
      << R"("appIdCyberTown": "8b7e6d5c-4a39-4f28-8e17-0d1c2b3a4f50", "serverHost": "127.0.0.1", "serverPort": )"
      << port << (moreServers.empty() ? "" : R"(, "moreServers": [")" + moreServers + R"("])") << "}}";
}
#endif

} // namespace

#ifdef VELMORA_EXE
TEST(EmbeddedServer, OnlyAGameWithoutAServerOfItsOwnServesTheMaps) {
    struct Case {
        const char* what;
        bool serverOption, serverList, serves;
    };
    const Case cases[] = {
        {"no server given", false, false, true},
        {"--server", true, false, false},
        {"a list of servers", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        veltest::TempDir dir;
        const uint16_t port = freeUdpPort();
        ASSERT_NE(port, 0);
        const fs::path config = dir.path() / "velmora.json";
        writeConfig(config, port, c.serverList ? "127.0.0.1:" + std::to_string(freeUdpPort()) : "");
        std::vector<std::string> extra = {"--config", config.string()};
        if (c.serverOption) extra.insert(extra.end(), {"--server", "127.0.0.1:" + std::to_string(port)});
        const std::string log = runGame(dir.path(), extra);
        EXPECT_EQ(log.find(kStarted + std::to_string(port)) != std::string::npos, c.serves) << log;
        EXPECT_EQ(log.find(kGiven) != std::string::npos, !c.serves) << log;
    }
}
#endif
