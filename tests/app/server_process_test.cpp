// velmora-server as an operator runs it: a log file that logrotate moves away and SIGHUP
// reopens, signals that end it cleanly, and command lines it refuses with a reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

#ifdef VELMORA_SERVER_EXE
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that is missing or can't be opened reads as an empty string, so a caller may poll a path
// before the server has created it.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `file` for `text` for up to `seconds` (generous: a loaded machine starts slowly).
bool appears(const fs::path& file, const std::string& text, double seconds = 30) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The path is opened anew on each pass, so after a rename this looks at whichever file now has
    // that name. The whole content is searched: text that was there before the call counts at
    // once.
    while (readAll(file).find(text) == std::string::npos) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs one server as a child process and owns its pid. running() is what reaps the child, and
// exited_ records it, because a reaped pid may be reused by the system and must not be killed or
// waited for again.
class ServerProcess {
public:
    // `args` is taken by value because argv points into its strings. The program name goes in
    // before the pointers are collected, since the insertion can move the strings.
    ServerProcess(std::vector<std::string> args, const fs::path& output) {
        args.insert(args.begin(), VELMORA_SERVER_EXE);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added, so stderr joins the file stdout has just
        // been opened on, and both share one write position.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // posix_spawn returns an error number instead of setting a pid to test. With pid_ at 0,
        // running() is false and waitExit() gives -1.
        if (posix_spawn(&pid_, VELMORA_SERVER_EXE, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A test that stops early at a failed ASSERT still ends its server here; the blocking waitpid
    // leaves no zombie behind.
    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int s) { kill(pid_, s); }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        // With WNOHANG the call returns 0 while the child lives and its pid once, when it has
        // ended; status_ holds a result only from then on.
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    // The exit code within `seconds`, -1 if it is still running or died of a signal.
    int waitExit(double seconds = 20) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Death by a signal is no clean exit: a server that SIGTERM killed by default would give
        // -1, not 0.
        if (!exited_ || !WIFEXITED(status_)) return -1;
        return WEXITSTATUS(status_);
    }

private:
    pid_t pid_ = 0;
    int status_ = 0;
    bool exited_ = false;
};

TEST(ServerProcess, SighupReopensTheMovedLogFileAndTheServerGoesOn) {
    veltest::TempDir dir;
    const fs::path log = dir.path() / "velmora-server.log";
    const fs::path out = dir.path() / "out.txt";
    ServerProcess server({"--port", "0", "--log-file", log.string()}, out);
    ASSERT_TRUE(appears(log, "serving on")) << readAll(out);
    // The server's open descriptor follows the renamed file, so nothing exists at `log` until the
    // server opens that path again. Whatever is found there afterwards was written after the
    // reopening.
    fs::rename(log, dir.path() / "velmora-server.log.1");

    server.signal(SIGHUP);
    ASSERT_TRUE(appears(log, "SIGHUP: log file reopened")) << readAll(out);
    // SIGUSR1 ends a process by default, so the line in the log and the running() check show that
    // the server handles it.
    server.signal(SIGUSR1);
    ASSERT_TRUE(appears(log, "SIGUSR1 ignored")) << readAll(out);
    EXPECT_TRUE(server.running()) << "SIGHUP or SIGUSR1 ended the server";

    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(), 0) << readAll(out);
    EXPECT_NE(readAll(log).find("stopped"), std::string::npos) << "the stop went to the old file";
}

TEST(ServerProcess, SighupAppliesTheConfigurationsLogLevelAndRefusesABadFile) {
    veltest::TempDir dir;
    const fs::path config = dir.path() / "server.json";
    const fs::path out = dir.path() / "out.txt";
    std::ofstream(config) << R"({"port": 0, "logLevel": "info", "applications": [{"id": "sighup-app"}]})";
    ServerProcess server({"--config", config.string()}, out);
    ASSERT_TRUE(appears(out, "serving on")) << readAll(out);

    // The temporary stream closes at the end of the statement, so the file is complete before
    // SIGHUP makes the server read it.
    std::ofstream(config) << R"({"port": 0, "logLevel": "loud"})";
    server.signal(SIGHUP);
    ASSERT_TRUE(appears(out, "refused, nothing changed: logLevel: trace, debug, info, warn, error or off (is \"loud\")")) << readAll(out);
    std::ofstream(config) << R"({"port": 0, "logLevel": "warn"})";
    server.signal(SIGHUP);
    ASSERT_TRUE(appears(out, "SIGHUP: log file reopened")) << readAll(out);
    // The info line of the change itself is the last one at info: warn is in force after it.
    server.signal(SIGUSR1);
    // A line that must not come can't be polled for, so the server gets a fixed half second in
    // which it could have written it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(readAll(out).find("SIGUSR1 ignored"), std::string::npos) << readAll(out);
    server.signal(SIGQUIT);
    EXPECT_EQ(server.waitExit(), 0) << readAll(out);
}

TEST(ServerProcess, SighupTakesTheLimitsAndSaysWhatTakesARestart) {
    veltest::TempDir dir;
    const fs::path config = dir.path() / "server.json";
    const fs::path out = dir.path() / "out.txt";
    std::ofstream(config) << R"({"port": 0, "maxPeersPerAddress": 16, "applications": [{"id": "app-a"}]})";
    ServerProcess server({"--config", config.string()}, out);
    ASSERT_TRUE(appears(out, "serving on")) << readAll(out);
    // One reload carries both kinds of change: the peer limit goes from 16 to 2 in the running
    // server, while the new shards setting is only reported.
    std::ofstream(config) << R"({"port": 0, "maxPeersPerAddress": 2, "shards": 3, "applications": [{"id": "app-a"}]})";
    server.signal(SIGHUP);
    ASSERT_TRUE(appears(out, "SIGHUP: maxPeersPerAddress: 16 -> 2")) << readAll(out);
    EXPECT_TRUE(appears(out, "SIGHUP: shards changed in " + config.string() + ": it takes a restart, not applied"))
        << readAll(out);
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitExit(), 0) << readAll(out);
}

TEST(ServerProcess, ASecondServerOnATakenPortSaysThePortIsInUse) {
    veltest::TempDir dir;
    const fs::path out1 = dir.path() / "first.txt", out2 = dir.path() / "second.txt";
    ServerProcess first({"--port", "0"}, out1);
    ASSERT_TRUE(appears(out1, "serving on 127.0.0.1:")) << readAll(out1);
    const std::string text = readAll(out1);
    const size_t at = text.find("serving on 127.0.0.1:") + 21;
    const std::string port = text.substr(at, text.find(' ', at) - at);
    ServerProcess second({"--port", port}, out2);
    // `first` is still running and holds the port while the second one tries to bind it.
    EXPECT_EQ(second.waitExit(), 1);
    EXPECT_NE(readAll(out2).find("cannot bind 127.0.0.1:" + port + ": the port is in use"), std::string::npos)
        << readAll(out2);
    first.signal(SIGTERM);
    EXPECT_EQ(first.waitExit(), 0);
}

TEST(ServerProcess, RefusesAnUnknownLogLevel) {
    veltest::TempDir dir;
    const fs::path out = dir.path() / "out.txt";
    ServerProcess byOption({"--port", "0", "--log-level", "loud"}, out);
    EXPECT_NE(byOption.waitExit(), 0);
    EXPECT_NE(readAll(out).find("the log level is one of"), std::string::npos) << readAll(out);
}

// The applications come from a configuration file only: one that names none starts no server,
// and with no --config the server serves the sample file's, the game's own.
TEST(ServerProcess, ServesTheApplicationsOfItsConfigurationFileOnly) {
    veltest::TempDir dir;
    const fs::path config = dir.path() / "server.json";
    std::ofstream(config) << R"({"port": 0})";
    const fs::path out = dir.path() / "out.txt";
    ServerProcess none({"--config", config.string()}, out);
    // Exit code 2 sets this refusal apart from the failed bind, which ends with 1.
    EXPECT_EQ(none.waitExit(), 2);
    EXPECT_NE(readAll(out).find("serves no application"), std::string::npos) << readAll(out);

    const fs::path out2 = dir.path() / "out2.txt";
    ServerProcess sample({"--port", "0"}, out2);
    ASSERT_TRUE(appears(out2, "serving on")) << readAll(out2);
    // The output is read once, without polling, so the application's id has to be there by the
    // time "serving on" is.
    EXPECT_NE(readAll(out2).find("5d0f8a2e-3c41-4b7e-9a6d-1f2e3c4b5a61"), std::string::npos) << readAll(out2);
    sample.signal(SIGTERM);
    EXPECT_EQ(sample.waitExit(), 0) << readAll(out2);
}
#endif

} // namespace
