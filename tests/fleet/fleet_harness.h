// A fleet on this machine for the tests: redis-server on a free loopback port (no persistence,
// its own folder) and velmora-server processes started with --directory, each on a free port.
// Only the processes started here are ever stopped, by their ids.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_harness.h"
#include "server/redis_link.h"
#include "support/temp_dir.h"

// Starts a private Redis and some velmora-server processes for a test and ends them when the
// test's Fleet goes out of scope. Fleet writes one shared configuration, brings Redis up first and
// then each server, counting a server as started once its registration can be read from Redis.
// Process owns a single child process id, and the port and process lists share one index per
// server. Tests then read claims and registrations straight from Redis to learn which server holds
// a room.
extern char** environ;

namespace fleettest {

inline constexpr int kAppBUsers = 3;  // the limit of the second application, to reach it in a test

// Seconds on the steady clock: only differences mean anything, and a change of the system time
// cannot stretch or cut a wait.
inline double wallNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A TCP port nothing listens on (bound for a moment, then let go).
inline int freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing leaves sin_port at 0, which makes bind pick an unused port; getsockname then reads
    // back which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Owns one child process. The id moves from object to object and is never copied, so one object at
// a time stops and reaps it; -1 means nothing is owned.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& args, const std::string& logFile) {
        std::vector<char*> argv;
        // These pointers borrow from args, which outlives the spawn. argv[0] has to be a path, as
        // posix_spawn does not search PATH.
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is opened first so that standard error can be duplicated from it.
        // Appending keeps the output of earlier runs that used the same log, such as a retried
        // server start.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The source gives up its id, or its destructor would stop the process just handed over.
    Process(Process&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
    Process& operator=(Process&& o) noexcept {
        // A process already held is stopped before its id is overwritten, so none is left running
        // without an owner.
        stop();
        pid_ = o.pid_;
        o.pid_ = -1;
        return *this;
    }
    ~Process() { stop(); }
    bool running() {
        if (pid_ <= 0) return false;
        // With WNOHANG, waitpid returns at once, and 0 means the child has not ended yet.
        return waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    // SIGTERM, then SIGKILL when it has not ended in a few seconds. True when it ended by
    // itself with status 0 (a sanitizer's report ends it with another).
    bool stop(int sig = SIGTERM) {
        // kill with -1 would signal every process this user may signal, and with 0 the test's own
        // process group.
        if (pid_ <= 0) return false;
        kill(pid_, sig);
        int status = 0;
        // 1000 looks 10 ms apart give the process about 10 s.
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) != 0) {
                pid_ = -1;
                // A process ended by a signal has no exit status, so stop(SIGKILL) gives false
                // even though the process is gone.
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// std::string makes this a comparison of text; two bare literals would be compared by address.
inline bool redisInstalled() { return std::string(VELMORA_REDIS_SERVER) != "" && access(VELMORA_REDIS_SERVER, X_OK) == 0; }

class Fleet {
public:
    // password: Redis asks for it, and the servers' directory address carries it. shards: each
    // server's, on consecutive ports.
    explicit Fleet(int servers, double stagger = 0, std::string password = "", int shards = 1)
        : redisPort_(freeTcpPort()), password_(std::move(password)), shards_(shards) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a server reads it.
        std::ofstream(dir_.path() / "server.json")
            << R"({"applications": [{"id": ")" << nettest::kAppA << R"(", "maxUsers": 100}, {"id": ")"
            << nettest::kAppB << R"(", "maxUsers": )" << kAppBUsers
            << R"(}], "maxPeersPerAddress": 64, "silenceTimeout": 1, "lobbyUpdateInterval": 0.05, "tickRate": 0, "logLevel": "info"})";
        startRedis();
        for (int i = 0; i < servers; ++i) {
            if (i > 0 && stagger > 0) std::this_thread::sleep_for(std::chrono::duration<double>(stagger));
            startServer(i);
        }
    }
    ~Fleet() {
        // Servers stop while Redis still answers, so they can withdraw their registrations. One
        // the test has already stopped is passed over.
        for (size_t i = 0; i < servers_.size(); ++i)
            if (servers_[i].running()) {
                EXPECT_TRUE(servers_[i].stop()) << "velmora-server " << i << " did not stop cleanly; its log ends:\n"
                                                << logTail(serverLog(static_cast<int>(i)));
            }
        servers_.clear();
        redis_.stop();
    }
    static std::string logTail(const std::filesystem::path& p, size_t bytes = 4000) {
        std::ifstream in(p);
        std::string s((std::istreambuf_iterator<char>(in)), {});
        return s.size() > bytes ? s.substr(s.size() - bytes) : s;
    }

    // With a first port of 7000, shard 1 is at 7001. An index beyond the started servers throws
    // from at().
    uint16_t port(int i, int shard = 0) const { return static_cast<uint16_t>(ports_.at(static_cast<size_t>(i)) + shard); }
    std::string endpoint(int i, int shard = 0) const { return "127.0.0.1:" + std::to_string(port(i, shard)); }
    int serverOf(uint16_t port) const {
        for (size_t i = 0; i < ports_.size(); ++i)
            if (ports_[i] == port) return static_cast<int>(i);
        return -1;
    }
    Process& server(int i) { return servers_.at(static_cast<size_t>(i)); }
    std::string directory() const {
        // The password pw puts :pw@ before the host, with no user name; without a password that
        // part is left out.
        return "redis://" + (password_.empty() ? "" : ":" + password_ + "@") + "127.0.0.1:" + std::to_string(redisPort_);
    }
    std::filesystem::path serverLog(int i) const { return dir_.path() / ("server" + std::to_string(i) + ".log"); }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // Also restarts Redis after stopRedis: the port stays the same, so the address the servers
    // were given still holds, while the data starts empty.
    void startRedis() {
        std::filesystem::create_directories(dir_.path() / "redis");
        std::vector<std::string> args{VELMORA_REDIS_SERVER, "--port", std::to_string(redisPort_), "--bind", "127.0.0.1",
                                      "--save", "", "--appendonly", "no", "--dir", (dir_.path() / "redis").string(),
                                      "--daemonize", "no"};
        if (!password_.empty()) args.insert(args.end(), {"--requirepass", password_});
        redis_ = Process(args, (dir_.path() / "redis.log").string());
        // Up once it answers.
        double end = wallNow() + nettest::kWait;
        while (wallNow() < end) {
            vel::RedisReply r;
            if (command({"PING"}, r) && r.str == "PONG") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "redis-server did not answer on port " << redisPort_;
    }
    void stopRedis() { redis_.stop(); }

    // A command on a connection of the test's own.
    bool command(const std::vector<std::string>& args, vel::RedisReply& r) {
        vel::RedisAddress a;
        a.port = redisPort_;
        a.password = password_;
        vel::RedisLink link(a, 1.0, 1.0, 0.0);
        return link.run(args, r);
    }
    // A missing key, a reply of another type and a failed command all give an empty string.
    std::string get(const std::string& key) {
        vel::RedisReply r;
        return command({"GET", key}, r) && r.type == vel::RedisReply::String ? r.str : "";
    }
    static std::string claimKey(const std::string& app, const std::string& room) {
        return "{velmora}:room:" + app + ":" + room;
    }
    static std::string serverKey(const std::string& endpoint) { return "{velmora}:server:" + endpoint; }

    // The server that holds the room's claim, -1 for none.
    int home(const std::string& app, const std::string& room) {
        std::string owner = get(claimKey(app, room));
        for (size_t i = 0; i < ports_.size(); ++i)
            for (int k = 0; k < shards_; ++k)
                if (owner == endpoint(static_cast<int>(i), k)) return static_cast<int>(i);
        return -1;
    }

private:
    void startServer(int i) {
        // A free port may be taken between the look and the bind: a few tries.
        for (int attempt = 0; attempt < 5; ++attempt) {
            uint16_t port = nettest::freePort();
            std::string log = serverLog(i).string();
            Process p({VELMORA_SERVER_EXE, "--config", (dir_.path() / "server.json").string(), "--port",
                       std::to_string(port), "--bind", "127.0.0.1", "--directory", directory(), "--shards",
                       std::to_string(shards_)},
                      log);
            // Serving once it has registered.
            double end = wallNow() + nettest::kWait;
            bool up = false;
            // A process that exits early, for instance because its port was taken, ends the wait
            // at once and leaves the time to another attempt.
            while (wallNow() < end && p.running()) {
                // Looks for the last shard's key: port 7000 with 2 shards waits for 7001.
                if (!get(serverKey("127.0.0.1:" + std::to_string(port + shards_ - 1))).empty()) {
                    up = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (up) {
                // Growing to i + 1 keeps index i for server i even when an earlier one failed to
                // start; that one's slot holds port 0 and no process.
                if (ports_.size() <= static_cast<size_t>(i)) {
                    ports_.resize(static_cast<size_t>(i) + 1);
                    servers_.resize(static_cast<size_t>(i) + 1);
                }
                ports_[static_cast<size_t>(i)] = port;
                servers_[static_cast<size_t>(i)] = std::move(p);
                return;
            }
        }
        ADD_FAILURE() << "velmora-server " << i << " did not start";
    }

    // Declared first and so destroyed last, after the processes that keep their logs and data in
    // it.
    veltest::TempDir dir_;
    int redisPort_;
    std::string password_;
    int shards_;
    Process redis_;
    std::vector<Process> servers_;
    std::vector<uint16_t> ports_;
};

} // namespace fleettest

// A macro because GTEST_SKIP returns from the function it stands in: it belongs in the test body
// itself, before the Fleet is built.
#define SKIP_WITHOUT_REDIS()                                                                               \
    if (!fleettest::redisInstalled())                                                                      \
    GTEST_SKIP() << "redis-server is not installed (scripts/install-deps installs it): the fleet tests need one"
