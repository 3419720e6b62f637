// Room load: N synthetic players in rooms of 10 and of 20 streaming car states against
// velmora-server, one process or several (each pinned to its own core), and in the same run
// against a plain ENet relay (this program in another mode, pinned the same way) that forwards
// every stream packet at once to the other members of its group without decoding it.
//
// With several servers a room lives on one of them: either the bench assigns it (its players
// connect there) or, with --fleet, the servers share a Redis directory (a redis-server started
// here on a free loopback port, without persistence) and each player connects to the next
// server in turn, joins or creates its room by name and follows the server's redirect.
//
// Per server and in all it prints: players held, server CPU per player, stream deliveries per
// second, relay latency p50 / p99 / p99.9 (the send time kept per message, the receipt time
// taken per packet as it is read), loss, datagrams and bytes per client per second up and down
// (UDP payload plus 28 bytes of IPv4 and UDP headers), wire bytes over payload bytes (the 18
// bytes of a car state), the server's resident memory, the join rate, the Redis operations per
// join and per second (fleet), and the machine's load average. --search finds, by a bounded
// search over player counts, the most players held with p99 within --goal-p99 ms and nothing
// lost, for each server count, and the ratio between the counts.
//
// A player aims its states at its room's schedule (the server's StreamSchedule; for the plain
// relay the same spread of phases over 100 ms), sending each --lead-ms before the moment, as the
// client binding does; --unaligned sends at a fixed phase of its own instead. Latency runs from
// the sending, when the state is made, to the receipt: a state's wait at the server counts.
//
// Usage: bench_room_load [--players 1000] [--rooms 10,20] [--seconds 10] [--rate (the game's sendRate)]
//          [--servers 1[,3]] [--fleet] [--search] [--search-max 12000] [--search-runs 8]
//          [--goal-p99 5] [--max-loss 0] [--shards 1] [--tick 100] [--hold-ms 3] [--lead-ms 3]
//          [--unaligned] [--server-cpus 0]
//          [--redis-cpus 4] [--driver-cpus 8-11] [--threads 4] [--no-plain]
//          [--enet-throttle] [--nice 0] [--transport enet|ws|mixed]
//          [--server path/to/velmora-server] [--redis-server redis-server]
// --transport ws runs the room server a second time with every player on a WebSocket (a raw one
// of this program's: TCP, the upgrade, masked binary frames), mixed with every other player on
// one, each beside the same run's ENet players; bytes on the wire count TCP's segments (its
// acknowledgements too) at 52 bytes of IPv4 and TCP headers with timestamps each.
// Traffic goes to 127.0.0.1 only; the programs it starts are stopped by their process id.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/protocol.h"

using namespace vel;

namespace {

constexpr const char* kApp = "5d0f8a2e-3c41-4b7e-9a6d-1f2e3c4b5a61";
constexpr double kPayloadBytes = PackedBodyState::kBytes;  // a car state: one packed body state
constexpr double kIpUdpBytes = 28;
constexpr double kIpTcpBytes = 52;  // IPv4 20, TCP 20, its timestamps option 12
constexpr size_t kRing = 256;  // send times kept per player, by sequence number

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

enum class Mode { Plain, Assigned, Fleet };
// Which door the players take: all ENet, all WebSocket, or every other player a WebSocket.
enum class Door { Enet, Ws, Mixed };
const char* modeName(Mode m) {
    return m == Mode::Plain ? "plain ENet relay" : m == Mode::Assigned ? "room server" : "fleet";
}

// The states a second the game itself streams (network.sendRate of config/velmora.json), the
// bench's default rate: a bench at another rate measures another load than the players make.
int gameSendRate() {
    std::ifstream in(VELMORA_GAME_CONFIG);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_object() && j.contains("network") && j["network"].is_object()) {
        auto it = j["network"].find("sendRate");
        if (it != j["network"].end() && it->is_number_integer()) return it->get<int>();
    }
    return 5;
}

struct Options {
    int players = 1000;
    std::vector<int> roomSizes{10, 20};
    double seconds = 10;
    int rate = gameSendRate();
    int shards = 1;
    std::vector<int> servers{1};
    int tick = 100;
    double leadMs = 3;
    double holdMs = 3;
    bool aligned = true;
    std::string serverCpus = "0";
    std::string redisCpus;
    std::string driverCpus;
    int threads = 4;
    int nice = 0;  // of the servers, Redis and the driver's threads: below 0 they go before a busy machine's other work
    bool plain = true;
    bool enetThrottle = false;
    bool fleet = false;
    bool search = false;
    int searchMax = 12000;
    int searchRuns = 8;
    double goalP99 = 5;
    double maxLoss = 0;
    std::string server = VELMORA_SERVER_PATH;
    std::string redis = "redis-server";
    Door transport = Door::Enet;
};

std::vector<int> cpuList(const std::string& s) {
    std::vector<int> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, ',')) {
        if (part.empty()) continue;
        auto dash = part.find('-');
        if (dash == std::string::npos) out.push_back(std::atoi(part.c_str()));
        else
            for (int c = std::atoi(part.substr(0, dash).c_str()); c <= std::atoi(part.substr(dash + 1).c_str()); ++c)
                out.push_back(c);
    }
    return out;
}

// The cores of server i of n: all of the list for one server, else its own entry of the list,
// or the next core after the list's first when the list is shorter.
std::string serverCpusOf(const std::string& list, int i, int n) {
    if (n == 1 || list.empty()) return list;
    std::vector<int> cpus = cpuList(list);
    if (cpus.empty()) return "";
    int c = static_cast<size_t>(i) < cpus.size() ? cpus[static_cast<size_t>(i)] : cpus[0] + i;
    return std::to_string(c);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// ---------------------------------------------------------------- child processes

// The children alive, so that an interrupted bench stops them too.
constexpr int kMaxChildren = 64;
std::atomic<pid_t> g_children[kMaxChildren];
// And the files of the run: its configuration, Redis's log and folder.
char g_cfgPath[128], g_redisLog[160], g_redisDir[128];

void onInterrupt(int sig) {
    for (auto& c : g_children)
        if (pid_t pid = c.load(); pid > 0) kill(pid, SIGTERM);
    for (auto& c : g_children)
        if (pid_t pid = c.load(); pid > 0) waitpid(pid, nullptr, 0);
    if (g_cfgPath[0]) unlink(g_cfgPath);
    if (g_redisLog[0]) unlink(g_redisLog);
    if (g_redisDir[0]) rmdir(g_redisDir);
    _exit(128 + sig);
}

struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        for (auto& c : g_children) {
            pid_t mine = pid;
            c.compare_exchange_strong(mine, 0);
        }
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; return; }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

int g_nice = 0;

pid_t spawn(const std::string& cpus, std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        if (g_nice) setpriority(PRIO_PROCESS, 0, g_nice);
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cpuList(cpus)) CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    for (auto& c : g_children) {
        pid_t none = 0;
        if (pid > 0 && c.compare_exchange_strong(none, pid)) break;
    }
    return pid;
}

// CPU seconds of a process, and of its threads by name.
double cpuOf(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
double cpuOf(pid_t pid) { return cpuOf("/proc/" + std::to_string(pid) + "/stat"); }
std::map<std::string, double> threadCpu(pid_t pid) {
    std::map<std::string, double> out;
    std::string base = "/proc/" + std::to_string(pid) + "/task/";
    for (int tid = pid; tid < pid + 256; ++tid) {
        std::ifstream comm(base + std::to_string(tid) + "/comm");
        std::string name;
        if (!std::getline(comm, name)) continue;
        out[name + "#" + std::to_string(tid)] = cpuOf(base + std::to_string(tid) + "/stat");
    }
    return out;
}
double rssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

uint16_t freePorts(int n) {
    // A run of free UDP ports: the servers' shards listen on port .. port + n - 1.
    for (uint16_t base = 47000 + static_cast<uint16_t>(getpid() % 900) * 8; base < 60000; base += 16) {
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            ENetAddress a{};
            enet_address_set_host_ip(&a, "127.0.0.1");
            a.port = static_cast<uint16_t>(base + i);
            ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            ok = enet_socket_bind(s, &a) == 0;
            enet_socket_destroy(s);
        }
        if (ok) return base;
    }
    return 0;
}

// A run of n free TCP ports on the loopback.
uint16_t freeTcpPorts(int n) {
    for (uint16_t base = 52000 + static_cast<uint16_t>(getpid() % 500) * 16; base < 64000; base += 16) {
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(base + i));
            ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
        }
        if (ok) return base;
    }
    return 0;
}

uint16_t freeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// ---------------------------------------------------------------- Redis, for its counters

// One connection speaking Redis's protocol, enough to read INFO; every wait is bounded.
class RedisLink {
public:
    ~RedisLink() { if (fd_ >= 0) close(fd_); }
    bool open(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) { close(fd_); fd_ = -1; }
        return fd_ >= 0;
    }
    // The reply's text (a status, error, number or bulk string), empty when none came in 2 s.
    std::string command(const std::vector<std::string>& args) {
        if (fd_ < 0) return "";
        std::string out = "*" + std::to_string(args.size()) + "\r\n";
        for (auto& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
        if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "";
        std::string in;
        double end = now() + 2;
        auto need = [&]() -> size_t {
            auto eol = in.find("\r\n");
            if (eol == std::string::npos) return SIZE_MAX;
            if (in[0] != '$') return eol + 2;
            long len = std::atol(in.c_str() + 1);
            return len < 0 ? eol + 2 : eol + 2 + static_cast<size_t>(len) + 2;
        };
        while (in.size() < need() && now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return "";
            in.append(buf, static_cast<size_t>(n));
        }
        if (in.size() < need()) return "";
        auto eol = in.find("\r\n");
        return in[0] == '$' ? in.substr(eol + 2, need() - eol - 4) : in.substr(0, eol);
    }

private:
    int fd_ = -1;
};

// Calls per command from INFO commandstats, the bench's own INFO left out.
std::map<std::string, uint64_t> commandCalls(RedisLink& r) {
    std::map<std::string, uint64_t> out;
    std::istringstream in(r.command({"INFO", "commandstats"}));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cmdstat_", 0) != 0) continue;
        auto colon = line.find(':'), calls = line.find("calls=");
        if (colon == std::string::npos || calls == std::string::npos) continue;
        std::string name = line.substr(8, colon - 8);
        if (name == "info" || name == "ping") continue;
        out[name] = std::strtoull(line.c_str() + calls + 6, nullptr, 10);
    }
    return out;
}
// Redis's own CPU seconds (user and system), finer than the process clock ticks.
double redisCpuSeconds(RedisLink& r) {
    std::istringstream in(r.command({"INFO", "cpu"}));
    std::string line;
    double s = 0;
    while (std::getline(in, line))
        if (line.rfind("used_cpu_sys:", 0) == 0 || line.rfind("used_cpu_user:", 0) == 0)
            s += std::atof(line.c_str() + line.find(':') + 1);
    return s;
}
uint64_t total(const std::map<std::string, uint64_t>& calls) {
    uint64_t n = 0;
    for (auto& [k, v] : calls) n += v;
    return n;
}
std::map<std::string, uint64_t> minus(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b) {
    std::map<std::string, uint64_t> out;
    for (auto& [k, v] : a) {
        uint64_t before = b.count(k) ? b.at(k) : 0;
        if (v > before) out[k] = v - before;
    }
    return out;
}

// ---------------------------------------------------------------- the plain relay (child mode)

// An ENet host on a socket of its own bound to the port with SO_REUSEPORT, as the server opens
// them past one host's 4,095 peers: the kernel hands each client address to one of them.
ENetHost* sharedPortHost(uint16_t port, size_t peers) {
    ENetHost* h = enet_host_create(nullptr, peers, wire::kChannelCount, 0, 0);
    if (!h) return nullptr;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int one = 1, buf = ENET_HOST_RECEIVE_BUFFER_SIZE;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        enet_host_destroy(h);
        return nullptr;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    enet_socket_destroy(h->socket);
    h->socket = fd;
    return h;
}

// The relay's hosts: one, or past 4,095 peers one for each 3,000 (as the server).
int relayHostsFor(int peers) { return peers <= 4095 ? 1 : (peers + 2999) / 3000; }

int servePlainRelay(uint16_t port, int peers) {
    std::vector<ENetHost*> hosts;
    const int n = relayHostsFor(peers);
    int ready = -1;
    if (n == 1) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        if (ENetHost* h = enet_host_create(&a, static_cast<size_t>(peers), wire::kChannelCount, 0, 0)) hosts.push_back(h);
    } else {
        ready = epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < n; ++i) {
            ENetHost* h = sharedPortHost(port, static_cast<size_t>(std::min(4095, (peers * 4 / 3 + n - 1) / n)));
            if (!h) break;
            epoll_event e{};
            e.events = EPOLLIN;
            epoll_ctl(ready, EPOLL_CTL_ADD, h->socket, &e);
            hosts.push_back(h);
        }
    }
    if (static_cast<int>(hosts.size()) < n) return 1;
    static std::atomic<bool> stop{false};
    signal(SIGTERM, [](int) { stop = true; });
    std::map<ENetPeer*, int> group;
    std::map<int, std::vector<ENetPeer*>> members;
    while (!stop) {
        ENetEvent ev;
        if (ready >= 0) {
            epoll_event e[8];
            epoll_wait(ready, e, 8, 5);
        }
        for (ENetHost* host : hosts) {
            int r = enet_host_service(host, &ev, ready >= 0 ? 0 : 5);
            while (r > 0) {
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (ev.channelID == wire::kChannelReliable && ev.packet->dataLength == 4) {
                        int g;
                        std::memcpy(&g, ev.packet->data, 4);
                        group[ev.peer] = g;
                        members[g].push_back(ev.peer);
                    } else if (auto it = group.find(ev.peer); it != group.end()) {
                        for (ENetPeer* q : members[it->second])
                            if (q != ev.peer)
                                enet_peer_send(q, ev.channelID, enet_packet_create(ev.packet->data, ev.packet->dataLength, 0));
                    }
                    enet_packet_destroy(ev.packet);
                } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                    if (auto it = group.find(ev.peer); it != group.end()) {
                        auto& m = members[it->second];
                        m.erase(std::remove(m.begin(), m.end(), ev.peer), m.end());
                        group.erase(it);
                    }
                }
                r = enet_host_check_events(host, &ev);
            }
        }
        for (ENetHost* host : hosts) enet_host_flush(host);
    }
    for (ENetHost* host : hosts) enet_host_destroy(host);
    if (ready >= 0) close(ready);
    return 0;
}

// ---------------------------------------------------------------- the servers of one run

struct Servers {
    Mode mode = Mode::Assigned;
    std::vector<std::unique_ptr<Child>> procs;
    std::vector<uint16_t> ports;  // each server's first port
    std::vector<uint16_t> wsPorts;  // each server's first WebSocket port (TCP), when it has them
    std::vector<std::string> cpus;
    int shards = 1;
    Child redis;
    uint16_t redisPort = 0;
    std::filesystem::path redisDir;
    RedisLink link;

    ~Servers() { stop(); }
    void stop() {
        for (auto& p : procs) p->stop();
        redis.stop();
        if (!redisDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(redisDir, ec);
            redisDir.clear();
            g_redisDir[0] = g_redisLog[0] = 0;
        }
    }
    // The server a port belongs to (its shards' ports included), or -1.
    int serverOf(uint16_t port) const {
        for (size_t i = 0; i < ports.size(); ++i)
            if (port >= ports[i] && port < ports[i] + shards) return static_cast<int>(i);
        for (size_t i = 0; i < wsPorts.size(); ++i)
            if (port >= wsPorts[i] && port < wsPorts[i] + shards) return static_cast<int>(i);
        return -1;
    }
};

bool startRedis(Servers& s, const Options& o) {
    char dir[] = "/tmp/room-load-redis-XXXXXX";
    if (!mkdtemp(dir)) return false;
    s.redisDir = dir;
    std::snprintf(g_redisDir, sizeof g_redisDir, "%s", dir);
    std::snprintf(g_redisLog, sizeof g_redisLog, "%s/redis.log", dir);
    s.redisPort = freeTcpPort();
    s.redis.pid = spawn(o.redisCpus, {o.redis, "--port", std::to_string(s.redisPort), "--bind", "127.0.0.1",
                                      "--save", "", "--appendonly", "no", "--dir", dir, "--logfile",
                                      (s.redisDir / "redis.log").string(), "--loglevel", "warning"});
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!s.redis.alive()) break;
        RedisLink probe;
        if (probe.open(s.redisPort) && probe.command({"PING"}) == "+PONG") return s.link.open(s.redisPort);
    }
    std::fprintf(stderr, "redis-server (%s) did not answer on port %u\n", o.redis.c_str(), s.redisPort);
    return false;
}

bool startServers(Servers& s, Mode mode, Door door, int count, const Options& o, const std::string& cfgPath,
                  int players) {
    s.mode = mode;
    s.shards = mode == Mode::Plain ? 1 : o.shards;
    if (mode == Mode::Fleet && !startRedis(s, o)) return false;
    uint16_t base = freePorts(count * s.shards);
    if (base == 0) return false;
    const bool ws = mode != Mode::Plain && door != Door::Enet;
    uint16_t wsBase = ws ? freeTcpPorts(count * s.shards) : 0;
    if (ws && wsBase == 0) return false;
    for (int i = 0; i < count; ++i) {
        uint16_t port = static_cast<uint16_t>(base + i * s.shards);
        std::string cpus = serverCpusOf(o.serverCpus, i, count);
        auto c = std::make_unique<Child>();
        if (mode == Mode::Plain) {
            c->pid = spawn(cpus, {"/proc/self/exe", "--serve-plain-relay", std::to_string(port),
                                  std::to_string(players + 200)});
        } else {
            std::vector<std::string> args{o.server, "--config", cfgPath, "--port", std::to_string(port), "--shards",
                                          std::to_string(s.shards)};
            if (mode == Mode::Fleet) {
                args.push_back("--directory");
                args.push_back("redis://127.0.0.1:" + std::to_string(s.redisPort));
            }
            if (ws) {
                args.push_back("--ws-port");
                args.push_back(std::to_string(wsBase + i * s.shards));
                s.wsPorts.push_back(static_cast<uint16_t>(wsBase + i * s.shards));
            }
            c->pid = spawn(cpus, args);
        }
        s.procs.push_back(std::move(c));
        s.ports.push_back(port);
        s.cpus.push_back(cpus);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(mode == Mode::Fleet ? 1200 : 300));
    for (auto& p : s.procs)
        if (!p->alive()) {
            std::fprintf(stderr, "a server did not start\n");
            return false;
        }
    return true;
}

// ---------------------------------------------------------------- players

struct Player {
    int index = 0;
    int room = 0;
    int server = 0;  // the server it is connected to
    int hostGeneration = 0;  // counts the ENet hosts it opened
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    // A WebSocket player: its TCP socket, the upgrade's progress, bytes not yet read whole or
    // not yet written, and the frames' bytes each way.
    bool ws = false;
    int fd = -1;
    enum class WsState { Connecting, Upgrading, Open } wsState = WsState::Connecting;
    std::string wsIn, wsOut;
    uint64_t wsUp = 0, wsDown = 0, wsFrames = 0;
    uint16_t port = 0;
    std::atomic<bool> connected{false};
    bool helloSent = false, welcomed = false, moving = false;
    std::atomic<bool> inRoom{false};
    int actor = 0;
    int redirects = 0;
    double clockOffset = 0;
    double bestRtt = 1e9;  // of the clock pings: the shortest has the least queueing in its offset
    double lastPing = 0;
    int pings = 0;
    wire::StreamSchedule schedule;
    double nextTarget = 0;  // server clock
    double nextSend = 0;
    double helloAt = 0, joinedAt = 0;
    uint32_t seq = 0;
    std::atomic<uint32_t> firstMeasured{0}, endMeasured{0};  // sequence numbers sent in the window
    std::atomic<uint64_t> sentAt[kRing];
    // measured: counted in the window
    uint64_t received = 0;
    uint64_t sentMsgs = 0;
};

struct Run {
    Options opt;
    Mode mode = Mode::Assigned;
    Door door = Door::Enet;
    int roomSize = 10;
    const Servers* servers = nullptr;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::vector<std::vector<float>>> latencies;  // ms, per driver thread, per server
    std::atomic<int> phase{0};  // 0 connect, 1 join, 2 warm, 3 measure, 4 drain, 5 done
    double measureStart = 0, measureEnd = 0;
};

// What the socket takes now of what waits for it; the rest waits for the next service.
void wsFlush(Player& p) {
    while (!p.wsOut.empty() && p.fd >= 0) {
        ssize_t n = send(p.fd, p.wsOut.data(), p.wsOut.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        p.wsOut.erase(0, static_cast<size_t>(n));
    }
}

// One binary frame, masked as a client's must be (the mask's bytes are the bench's own).
void wsSend(Player& p, const uint8_t* d, size_t n, uint8_t opcode = 0x2) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    }
    const uint8_t mask[4] = {0x5a, static_cast<uint8_t>(p.index), static_cast<uint8_t>(p.seq), 0xc3};
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(d[i] ^ mask[i & 3]));
    p.wsUp += f.size();
    p.wsOut += f;
    wsFlush(p);
}

void sendTo(Player& p, const std::vector<uint8_t>& d, uint8_t channel) {
    if (p.ws) return wsSend(p, d.data(), d.size());
    enet_peer_send(p.peer, channel,
                   enet_packet_create(d.data(), d.size(), channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0));
}

void flushPlayer(Player& p) {
    if (p.ws) wsFlush(p);
    else enet_host_flush(p.host);
}

// The socket a driver thread watches for the player.
int socketOf(const Player& p) { return p.ws ? p.fd : static_cast<int>(p.host->socket); }

// A player on its way to a server (again): nothing said there yet; another process keeps
// another clock, so the player sets it again there.
void startOver(Run& run, Player& p, uint16_t port) {
    p.port = port;
    p.server = std::max(0, run.servers->serverOf(port));
    p.connected = false;
    p.helloSent = false;
    p.bestRtt = 1e9;
    p.pings = 0;
    p.schedule = {};
    p.nextTarget = 0;
}

void openWsPlayer(Run& run, Player& p, const std::string& hostIp, uint16_t port) {
    if (p.fd >= 0) close(p.fd);
    ++p.hostGeneration;
    p.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(p.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, hostIp.empty() ? "127.0.0.1" : hostIp.c_str(), &a.sin_addr);
    a.sin_port = htons(port);
    connect(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    p.wsState = Player::WsState::Connecting;
    p.wsIn.clear();
    p.wsOut.clear();
    startOver(run, p, port);
}

void openPlayer(Run& run, Player& p, const std::string& hostIp, uint16_t port) {
    if (p.ws) return openWsPlayer(run, p, hostIp, port);
    // Leaving for another server says goodbye, as the client binding does: the server lets go
    // of the user at once instead of after its silence time-out.
    if (p.peer) enet_peer_disconnect_now(p.peer, 1);
    if (p.host) enet_host_destroy(p.host);
    p.host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    ++p.hostGeneration;
    p.host->maximumPacketSize = wire::kMaxServerPacketBytes;
    ENetAddress a{};
    enet_address_set_host_ip(&a, hostIp.empty() ? "127.0.0.1" : hostIp.c_str());
    a.port = port;
    startOver(run, p, port);
    p.peer = enet_host_connect(p.host, &a, wire::kChannelCount, 0);
    enet_peer_timeout(p.peer, 32, 10000, 20000);
}

// A car state as the game streams it, one packed body state; its position's x and z codes
// carry the sequence number and the sender (each exact in a 1/512 m step from the box's edge).
std::vector<uint8_t> carState(Player& p, double t) {
    const Vec3 at{body_state::kBoxMin.x + static_cast<float>(p.seq) * body_state::kPositionStep, 0.25f,
                  body_state::kBoxMin.z + static_cast<float>(p.index) * body_state::kPositionStep};
    return wire::encode(wire::SendStream{p.actor * 1000 + 1, t + p.clockOffset,
                                         {NetValue(packBodyState({at, Quat{0, 0.38f, 0, 0.92f}, {12.5f, 0, 3}}))}});
}

void onPacket(Run& run, Player& p, const uint8_t* data, size_t n, double t, std::vector<std::vector<float>>& lat,
              std::vector<wire::Message>& msgs) {
    if (!wire::decode(std::span<const uint8_t>(data, n), msgs).ok) return;
    bool measuring = run.phase >= 3;
    for (auto& m : msgs) {
        const NetList* items = nullptr;
        if (auto* s = std::get_if<wire::StreamReceived>(&m)) items = &s->items;
        else if (auto* s2 = std::get_if<wire::SendStream>(&m)) items = &s2->items;
        if (items) {
            PackedBodyState packed;
            if (items->size() != 1 || !(*items)[0].get(packed)) continue;
            const Vec3 at = unpackBodyState(packed).position;
            auto seq = static_cast<uint32_t>(std::lround((at.x - body_state::kBoxMin.x) / body_state::kPositionStep));
            auto from = static_cast<size_t>(std::lround((at.z - body_state::kBoxMin.z) / body_state::kPositionStep));
            if (from >= run.players.size()) continue;
            Player& s = *run.players[from];
            uint32_t first = s.firstMeasured.load(), end = s.endMeasured.load();
            if (!measuring || first == 0 || seq < first || (end && seq >= end)) continue;
            double sent = std::bit_cast<double>(s.sentAt[seq % kRing].load(std::memory_order_acquire));
            ++p.received;
            lat[static_cast<size_t>(p.server * 2 + (p.ws ? 1 : 0))].push_back(static_cast<float>((t - sent) * 1000));
        } else if (auto* w = std::get_if<wire::Welcome>(&m)) {
            p.welcomed = true;
            p.clockOffset = w->serverTime - t;
        } else if (auto* pong = std::get_if<wire::Pong>(&m)) {
            double rtt = t - pong->clientTime;
            if (rtt < p.bestRtt) {
                p.bestRtt = rtt;
                p.clockOffset = pong->serverTime + rtt / 2 - t;
            }
        } else if (auto* sch = std::get_if<wire::StreamSchedule>(&m)) {
            if (run.opt.aligned) p.schedule = *sch;
        } else if (auto* j = std::get_if<wire::JoinedRoom>(&m)) {
            p.actor = j->localActor;
            p.joinedAt = t;
            p.inRoom = true;
            sendTo(p, wire::encode(wire::Instantiate{p.actor * 1000 + 1, 1, "Car", {}, Quat::identity(), 0, {}}),
                   wire::kChannelReliable);
        } else if (auto* e = std::get_if<wire::RoomElsewhere>(&m)) {
            p.moving = true;
            ++p.redirects;
            openPlayer(run, p, e->host, static_cast<uint16_t>(e->port));
            return;  // the rest was for the connection just closed
        }
    }
}

void hello(Run& run, Player& p, double t) {
    if (p.helloAt == 0) p.helloAt = t;
    if (run.mode != Mode::Plain) {
        wire::PacketWriter w;
        w.add(wire::Hello{kProtocolVersion, kApp, "bot" + std::to_string(p.index)});
        w.add(wire::JoinOrCreateRoom{"room" + std::to_string(p.room), 0, true, true});
        sendTo(p, w.finish(), wire::kChannelReliable);
    } else {
        std::vector<uint8_t> g(4);
        std::memcpy(g.data(), &p.room, 4);
        sendTo(p, g, wire::kChannelReliable);
        p.joinedAt = t;
        p.inRoom = true;
        // The relay keeps no clock: the players' own is the shared one, the phases spread the same.
        if (run.opt.aligned) p.schedule = wire::StreamSchedule{0.01, (p.room % 100) * 0.001};
    }
}

// A WebSocket player's socket: the connect, the upgrade's answer, then whole frames.
void wsService(Run& run, Player& p, std::vector<std::vector<float>>& lat, std::vector<wire::Message>& msgs) {
    if (p.wsState == Player::WsState::Connecting) {
        pollfd w{p.fd, POLLOUT, 0};
        if (poll(&w, 1, 0) <= 0) return;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {  // refused in the storm of connects: again, as a player would
            openWsPlayer(run, p, "", p.port);
            return;
        }
        p.wsOut = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n";
        p.wsState = Player::WsState::Upgrading;
    }
    wsFlush(p);
    char buf[65536];
    for (;;) {
        ssize_t n = recv(p.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            if (!p.inRoom) openWsPlayer(run, p, "", p.port);
            return;
        }
        if (n < 0) break;
        p.wsIn.append(buf, static_cast<size_t>(n));
        if (p.wsState == Player::WsState::Open) p.wsDown += static_cast<uint64_t>(n);
    }
    if (p.wsState == Player::WsState::Upgrading) {
        auto end = p.wsIn.find("\r\n\r\n");
        if (end == std::string::npos) return;
        if (p.wsIn.rfind("HTTP/1.1 101", 0) != 0) {
            std::fprintf(stderr, "WebSocket upgrade refused: %s\n", p.wsIn.substr(0, p.wsIn.find('\r')).c_str());
            p.wsIn.clear();
            return;
        }
        p.wsDown += p.wsIn.size() - end - 4;
        p.wsIn.erase(0, end + 4);
        p.wsState = Player::WsState::Open;
        p.connected = true;
    }
    size_t at = 0;
    const double t = now();
    while (p.wsIn.size() - at >= 2) {
        const auto* h = reinterpret_cast<const uint8_t*>(p.wsIn.data() + at);
        size_t len = h[1] & 0x7f, head = 2;
        if (len == 126) {
            if (p.wsIn.size() - at < 4) break;
            len = static_cast<size_t>(h[2]) << 8 | h[3];
            head = 4;
        } else if (len == 127) {
            if (p.wsIn.size() - at < 10) break;
            len = 0;
            for (int i = 2; i < 10; ++i) len = len << 8 | h[i];
            head = 10;
        }
        if (p.wsIn.size() - at < head + len) break;
        const uint8_t opcode = h[0] & 0x0f;
        const uint8_t* body = h + head;
        at += head + len;
        ++p.wsFrames;
        if (opcode == 0x2) {
            const int generation = p.hostGeneration;
            onPacket(run, p, body, len, t, lat, msgs);
            if (p.hostGeneration != generation) return;  // moved to another server
        } else if (opcode == 0x9) {
            wsSend(p, body, len, 0xA);
        }
    }
    p.wsIn.erase(0, at);
}

// One player's waiting events, its hello once connected.
void service(Run& run, Player& p, std::vector<std::vector<float>>& lat, std::vector<wire::Message>& msgs) {
    if (p.ws) {
        wsService(run, p, lat, msgs);
        if (p.connected && !p.helloSent && run.phase >= 1) {
            p.helloSent = true;
            hello(run, p, now());
        }
        return;
    }
    ENetEvent ev;
    int r = enet_host_service(p.host, &ev, 0);
    while (r > 0) {
        double t = now();
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
            p.connected = true;
            // ENet drops unreliable packets, both ways, whenever a round trip is slower than the
            // last by twice its variance: on a busy machine that is loss at any load, not the server's.
            if (!run.opt.enetThrottle)
                enet_peer_throttle_configure(p.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                             ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && !p.inRoom) {
            // A connect lost in the storm of all the others: again, as a player would.
            p.peer = nullptr;
            openPlayer(run, p, "", p.port);
            break;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            ENetPacket* pk = ev.packet;
            ENetHost* before = p.host;
            onPacket(run, p, pk->data, pk->dataLength, t, lat, msgs);
            enet_packet_destroy(pk);
            if (p.host != before) break;  // moved to another server
        }
        r = enet_host_check_events(p.host, &ev);
    }
    // Once every player is connected, all at once: the joins are timed apart from the connects.
    if (p.connected && !p.helloSent && run.phase >= 1) {
        p.helloSent = true;
        hello(run, p, now());
    }
}

void sendDue(Run& run, Player& p, int phase, double period) {
    if (!p.inRoom) return;
    double t = now();
    // Clock pings (as the client binding's first quick ones) until the measuring starts.
    if (run.mode != Mode::Plain && phase <= 2 && p.pings < 12 && t - p.lastPing > 0.1) {
        p.lastPing = t;
        ++p.pings;
        sendTo(p, wire::encode(wire::Ping{p.lastPing}), wire::kChannelReliable);
        flushPlayer(p);
    }
    if (phase < 2 || phase > 3) return;
    const double lead = run.opt.leadMs / 1000;
    bool aim = p.schedule.tickInterval > 0;
    auto aimAfter = [&](double serverNow) {
        p.nextTarget = wire::nextStreamTarget(p.schedule, period, std::max(p.nextTarget, serverNow + lead));
        p.nextSend = p.nextTarget - lead - p.clockOffset;
    };
    if (p.nextSend == 0) {
        if (aim) aimAfter(t + p.clockOffset);
        else p.nextSend = t + period * (static_cast<double>(p.index % 97) / 97.0);
    }
    if (t < p.nextSend) return;
    if (aim) {
        aimAfter(t + p.clockOffset);
    } else {
        p.nextSend += period;
        if (p.nextSend < t) p.nextSend = t + period;
    }
    ++p.seq;
    if (phase == 3 && p.firstMeasured == 0) p.firstMeasured = p.seq;
    if (phase == 3) ++p.sentMsgs;
    auto d = carState(p, t);
    double stamp = now();
    p.sentAt[p.seq % kRing].store(std::bit_cast<uint64_t>(stamp), std::memory_order_release);
    sendTo(p, d, wire::kChannelStream);
    flushPlayer(p);
}

// A driver thread: its players' sockets in one epoll set, each serviced as soon as it has
// something to read; all of them every 20 ms for ENet's own timers (acks, pings, resends).
void drive(Run& run, size_t first, size_t last, std::vector<std::vector<float>>& lat, const std::vector<int>& cpus) {
    if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cpus) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    if (g_nice) setpriority(PRIO_PROCESS, 0, g_nice);  // this thread only, on Linux
    std::vector<wire::Message> msgs;
    const double period = 1.0 / run.opt.rate;
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> watched(last - first, -1);  // the host generation in the set
    auto watch = [&](size_t i) {
        Player& p = *run.players[i];
        if (watched[i - first] == p.hostGeneration) return;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, socketOf(p), &e);
        watched[i - first] = p.hostGeneration;
    };
    for (size_t i = first; i < last; ++i) watch(i);
    std::vector<epoll_event> ready(512);
    double nextSweep = 0;
    while (run.phase < 5) {
        int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 1);
        for (int k = 0; k < n; ++k) {
            auto i = static_cast<size_t>(ready[static_cast<size_t>(k)].data.u64);
            Player& p = *run.players[i];
            service(run, p, lat, msgs);
            flushPlayer(p);
            watch(i);
        }
        int ph = run.phase;
        for (size_t i = first; i < last; ++i) sendDue(run, *run.players[i], ph, period);
        if (now() >= nextSweep) {
            for (size_t i = first; i < last; ++i) {
                Player& p = *run.players[i];
                service(run, p, lat, msgs);
                if (ph == 4 && p.firstMeasured && !p.endMeasured) p.endMeasured = p.seq + 1;
                flushPlayer(p);
                watch(i);
            }
            nextSweep = now() + 0.02;
        }
    }
    close(ep);
}

// ---------------------------------------------------------------- figures

struct Figures {
    int players = 0, held = 0, rooms = 0;
    double perPlayerCpuMs = 0;  // server CPU ms per player per second
    double deliveries = 0, p50 = 0, p99 = 0, p999 = 0, loss = 0;
    double upDatagrams = 0, upBytes = 0, downDatagrams = 0, downBytes = 0, wireOverPayload = 0;
    double rss0 = 0, rss1 = 0, cpuTotal = 0;
    std::map<uint16_t, int> perPort;  // players in a room per port
    std::map<std::string, double> threadCpu;  // CPU share of a core per server thread
};

struct Counters {
    uint64_t upPk = 0, upB = 0, downPk = 0, downB = 0;
};

struct Result {
    Mode mode = Mode::Assigned;
    int servers = 1, players = 0;
    std::vector<Figures> perServer;
    Figures all;
    Door door = Door::Enet;
    std::vector<Figures> perDoor;  // mixed: the ENet players', then the WebSocket players'
    std::vector<std::string> cpus;
    std::string load;
    double driverCpu = 0;  // share of a core, over all driver threads
    // joins
    double joinSeconds = 0, joinP50 = 0, joinP99 = 0;
    int redirects = 0, movedPlayers = 0;
    // Redis (fleet)
    bool redis = false;
    double opsPerJoin = 0, opsPerSecond = 0;
    double redisCpu = 0;  // share of a core while streaming
    double redisCpuPerJoinUs = 0;
    std::vector<size_t> registrationBytes;
    std::map<std::string, uint64_t> joinCalls, windowCalls;
    bool pass = false;
};

double percentile(const std::vector<float>& sorted, double q) {
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * static_cast<double>(sorted.size())))];
}

// The figures of the players on one server (or all, when server is -1) that came by one door
// (0 ENet, 1 WebSocket; -1 either).
void fill(Figures& f, Run& run, int server, const std::vector<Counters>& d, double window, int door = -1) {
    auto& ps = run.players;
    std::vector<float> lat;
    for (auto& perThread : run.latencies)
        for (size_t s = 0; s < perThread.size(); ++s)
            if ((server < 0 || static_cast<int>(s / 2) == server) && (door < 0 || static_cast<int>(s % 2) == door))
                lat.insert(lat.end(), perThread[s].begin(), perThread[s].end());
    std::sort(lat.begin(), lat.end());
    f.p50 = percentile(lat, 0.5);
    f.p99 = percentile(lat, 0.99);
    f.p999 = percentile(lat, 0.999);
    std::map<int, int> roomSize;
    for (auto& p : ps) roomSize[p->room]++;
    std::map<int, bool> rooms;
    uint64_t sent = 0, received = 0, expected = 0;
    Counters c;
    double upWire = 0, downWire = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        Player& p = *ps[i];
        if (server >= 0 && p.server != server) continue;
        if (door >= 0 && p.ws != (door == 1)) continue;
        // Headers below the payload: per datagram, or per TCP segment (its acknowledgements too).
        const double below = p.ws ? kIpTcpBytes : kIpUdpBytes;
        upWire += static_cast<double>(d[i].upB) + below * static_cast<double>(d[i].upPk);
        downWire += static_cast<double>(d[i].downB) + below * static_cast<double>(d[i].downPk);
        ++f.players;
        if (p.inRoom) {
            ++f.held;
            f.perPort[p.port]++;
        }
        rooms[p.room] = true;
        sent += p.sentMsgs;
        received += p.received;
        expected += p.sentMsgs * static_cast<uint64_t>(roomSize[p.room] - 1);
        c.upPk += d[i].upPk; c.upB += d[i].upB; c.downPk += d[i].downPk; c.downB += d[i].downB;
    }
    f.rooms = static_cast<int>(rooms.size());
    f.deliveries = static_cast<double>(received) / window;
    f.loss = expected ? 1.0 - static_cast<double>(received) / static_cast<double>(expected) : 0;
    double n = std::max(1, f.players);
    f.upDatagrams = static_cast<double>(c.upPk) / window / n;
    f.downDatagrams = static_cast<double>(c.downPk) / window / n;
    f.upBytes = upWire / window / n;
    f.downBytes = downWire / window / n;
    double payload = kPayloadBytes * static_cast<double>(sent + received);
    f.wireOverPayload = payload > 0 ? (upWire + downWire) / payload : 0;
    f.perPlayerCpuMs = f.cpuTotal * 1000 / n;
}

Result measure(Run& run, Servers& servers) {
    Result res;
    res.mode = run.mode;
    res.door = run.door;
    res.servers = static_cast<int>(servers.procs.size());
    res.players = static_cast<int>(run.players.size());
    res.cpus = servers.cpus;
    res.redis = run.mode == Mode::Fleet;
    res.load = loadAverage();
    auto& ps = run.players;
    size_t nServers = servers.procs.size();
    size_t nThreads = static_cast<size_t>(std::max(1, run.opt.threads));
    run.latencies.assign(nThreads, std::vector<std::vector<float>>(nServers * 2));  // per server and door
    std::vector<int> cpus = cpuList(run.opt.driverCpus);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < nThreads; ++t)
        threads.emplace_back(drive, std::ref(run), ps.size() * t / nThreads, ps.size() * (t + 1) / nThreads,
                             std::ref(run.latencies[t]), cpus);
    auto waitFor = [&](auto pred, double s) {
        double end = now() + s;
        while (now() < end && !pred()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return pred();
    };
    double bound = 30 + static_cast<double>(ps.size()) / 200;
    bool ok = waitFor([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->connected.load(); }); }, bound);
    if (!ok) std::fprintf(stderr, "not every player connected\n");
    auto calls0 = res.redis ? commandCalls(servers.link) : std::map<std::string, uint64_t>{};
    double redisJoin0 = res.redis ? redisCpuSeconds(servers.link) : 0;
    double join0 = now();
    run.phase = 1;
    ok = waitFor([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->inRoom.load(); }); }, bound);
    if (!ok) std::fprintf(stderr, "not every player got into its room\n");
    double join1 = now();
    auto calls1 = res.redis ? commandCalls(servers.link) : std::map<std::string, uint64_t>{};
    double redisJoin1 = res.redis ? redisCpuSeconds(servers.link) : 0;
    run.phase = 2;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> cpu0, cpu1;
    std::vector<std::map<std::string, double>> th0, th1;
    res.perServer.resize(nServers);
    for (size_t s = 0; s < nServers; ++s) {
        pid_t pid = servers.procs[s]->pid;
        res.perServer[s].rss0 = rssMiB(pid);
        cpu0.push_back(cpuOf(pid));
        th0.push_back(threadCpu(pid));
    }
    double driver0 = cpuOf("/proc/self/stat");
    auto snapshot = [&] {
        std::vector<Counters> c(ps.size());
        for (size_t i = 0; i < ps.size(); ++i) {
            if (ps[i]->ws) {
                // TCP's segments each way, acknowledgements included, and the frames' bytes.
                tcp_info ti{};
                socklen_t len = sizeof ti;
                getsockopt(ps[i]->fd, IPPROTO_TCP, TCP_INFO, &ti, &len);
                c[i] = {ti.tcpi_segs_out, ps[i]->wsUp, ti.tcpi_segs_in, ps[i]->wsDown};
                continue;
            }
            ENetHost* h = ps[i]->host;
            c[i] = {h->totalSentPackets, h->totalSentData, h->totalReceivedPackets, h->totalReceivedData};
        }
        return c;
    };
    auto c0 = snapshot();
    auto calls2 = res.redis ? commandCalls(servers.link) : std::map<std::string, uint64_t>{};
    double redis0 = res.redis ? redisCpuSeconds(servers.link) : 0;
    run.measureStart = now();
    run.phase = 3;
    std::this_thread::sleep_for(std::chrono::duration<double>(run.opt.seconds));
    run.phase = 4;
    run.measureEnd = now();
    double window = run.measureEnd - run.measureStart;
    auto c1 = snapshot();
    auto calls3 = res.redis ? commandCalls(servers.link) : std::map<std::string, uint64_t>{};
    if (res.redis) {
        res.redisCpu = (redisCpuSeconds(servers.link) - redis0) / (now() - run.measureStart);
        // What every server reads of every other each second for its lobby.
        for (uint16_t port : servers.ports) {
            std::string n = servers.link.command({"STRLEN", "{velmora}:server:127.0.0.1:" + std::to_string(port)});
            if (!n.empty() && n[0] == ':') res.registrationBytes.push_back(std::strtoull(n.c_str() + 1, nullptr, 10));
        }
    }
    res.driverCpu = (cpuOf("/proc/self/stat") - driver0) / window;
    for (size_t s = 0; s < nServers; ++s) {
        pid_t pid = servers.procs[s]->pid;
        Figures& f = res.perServer[s];
        f.cpuTotal = (cpuOf(pid) - cpu0[s]) / window;
        f.rss1 = rssMiB(pid);
        auto th = threadCpu(pid);
        for (auto& [name, c] : th)
            if (th0[s].count(name)) f.threadCpu[name] = (c - th0[s][name]) / window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // what is in flight arrives
    run.phase = 5;
    for (auto& t : threads) t.join();

    std::vector<Counters> d(ps.size());
    for (size_t i = 0; i < ps.size(); ++i)
        d[i] = {c1[i].upPk - c0[i].upPk, c1[i].upB - c0[i].upB, c1[i].downPk - c0[i].downPk, c1[i].downB - c0[i].downB};
    for (size_t s = 0; s < nServers; ++s) fill(res.perServer[s], run, static_cast<int>(s), d, window);
    for (auto& f : res.perServer) {
        res.all.cpuTotal += f.cpuTotal;
        res.all.rss0 += f.rss0;
        res.all.rss1 += f.rss1;
    }
    fill(res.all, run, -1, d, window);

    std::vector<float> joins;
    double lastJoin = join0;
    for (auto& p : ps) {
        if (p->inRoom && p->helloAt > 0) {
            joins.push_back(static_cast<float>((p->joinedAt - p->helloAt) * 1000));
            lastJoin = std::max(lastJoin, p->joinedAt);
        }
        res.redirects += p->redirects;
        res.movedPlayers += p->redirects > 0;
    }
    std::sort(joins.begin(), joins.end());
    res.joinP50 = percentile(joins, 0.5);
    res.joinP99 = percentile(joins, 0.99);
    double firstHello = lastJoin;
    for (auto& p : ps)
        if (p->helloAt > 0) firstHello = std::min(firstHello, p->helloAt);
    res.joinSeconds = lastJoin - firstHello;
    if (res.redis) {
        res.windowCalls = minus(calls3, calls2);
        res.opsPerSecond = static_cast<double>(total(res.windowCalls)) / window;
        res.joinCalls = minus(calls1, calls0);
        // Less what the servers' refreshes cost over the same time, as measured in the window.
        double background = res.opsPerSecond * (join1 - join0);
        res.redisCpuPerJoinUs = std::max(0.0, redisJoin1 - redisJoin0 - res.redisCpu * (join1 - join0)) * 1e6 /
                                static_cast<double>(std::max<size_t>(1, ps.size()));
        res.opsPerJoin = std::max(0.0, static_cast<double>(total(res.joinCalls)) - background) / std::max<size_t>(1, ps.size());
    }
    if (run.door == Door::Mixed) {
        res.perDoor.resize(2);
        for (int door = 0; door < 2; ++door) fill(res.perDoor[static_cast<size_t>(door)], run, -1, d, window, door);
    }
    for (auto& p : ps) {
        if (p->ws) {
            close(p->fd);
            continue;
        }
        enet_peer_disconnect_now(p->peer, 0);
        enet_host_destroy(p->host);
    }
    res.pass = res.all.held == res.players && res.all.loss <= run.opt.maxLoss && res.all.p99 <= run.opt.goalP99;
    return res;
}

void printFigures(const char* name, const Figures& f) {
    std::printf("  %-18s held %5d in %d rooms  CPU %5.1f %% of a core (%.3f ms/s per player)  deliveries %8.0f/s\n", name,
                f.held, f.rooms, f.cpuTotal * 100, f.perPlayerCpuMs, f.deliveries);
    std::printf("  %-18s latency p50 %6.2f  p99 %6.2f  p99.9 %6.2f ms   loss %.4f %%\n", "", f.p50, f.p99, f.p999,
                f.loss * 100);
    std::printf("  %-18s per client: up %5.1f datagrams %6.0f B/s, down %5.1f datagrams %6.0f B/s; wire/payload %.2f "
                "(TCP segments for WebSocket players)\n",
                "", f.upDatagrams, f.upBytes, f.downDatagrams, f.downBytes, f.wireOverPayload);
    std::printf("  %-18s memory %.1f MiB -> %.1f MiB\n", "", f.rss0, f.rss1);
    if (f.perPort.size() > 1)
        for (auto& [port, n] : f.perPort) std::printf("  %-18s port %u holds %d players\n", "", port, n);
    for (auto& [t, c] : f.threadCpu)
        if (c > 0.005) std::printf("  %-18s thread %-14s %5.1f %% of a core\n", "", t.c_str(), c * 100);
}

void printCalls(const char* what, const std::map<std::string, uint64_t>& calls) {
    std::printf("  %-18s", what);
    for (auto& [k, v] : calls) std::printf(" %s %llu", k.c_str(), static_cast<unsigned long long>(v));
    std::printf("\n");
}

// A run's name: its server, and the door its players took when it is not ENet.
std::string kindName(Mode m, Door d) {
    return std::string(modeName(m)) + (d == Door::Enet ? "" : d == Door::Ws ? " over WebSocket" : ", mixed doors");
}

void print(const Result& r) {
    std::printf(" %s, %d server(s), %d players (load average %s; load driver %.0f %% of a core):\n",
                kindName(r.mode, r.door).c_str(), r.servers, r.players, r.load.c_str(), r.driverCpu * 100);
    if (r.servers > 1)
        for (size_t s = 0; s < r.perServer.size(); ++s) {
            std::string name = "server " + std::to_string(s + 1) + " (cpu " + r.cpus[s] + ")";
            printFigures(name.c_str(), r.perServer[s]);
        }
    printFigures(r.servers > 1 ? "all" : modeName(r.mode), r.all);
    for (size_t d = 0; d < r.perDoor.size(); ++d) {
        const Figures& f = r.perDoor[d];
        std::printf("  %-18s held %5d, latency p50 %6.2f  p99 %6.2f  p99.9 %6.2f ms, loss %.4f %%; per client up %5.1f %s "
                    "%6.0f B/s, down %5.1f %6.0f B/s; wire/payload %.2f\n",
                    d == 0 ? "its ENet players" : "its WebSocket ones", f.held, f.p50, f.p99, f.p999, f.loss * 100,
                    f.upDatagrams, d == 0 ? "datagrams" : "segments", f.upBytes, f.downDatagrams, f.downBytes,
                    f.wireOverPayload);
    }
    if (r.mode != Mode::Plain)
        std::printf("  %-18s joins: %d in %.2f s (%.0f/s), hello to joined p50 %.1f ms p99 %.1f ms; %d redirects (%d players)\n",
                "", r.players, r.joinSeconds, r.joinSeconds > 0 ? r.players / r.joinSeconds : 0.0, r.joinP50, r.joinP99,
                r.redirects, r.movedPlayers);
    if (r.redis) {
        std::printf("  %-18s Redis: %.2f operations per join (refreshes taken out), %.1f/s while streaming (%.1f/s per server)\n",
                    "", r.opsPerJoin, r.opsPerSecond, r.opsPerSecond / std::max(1, r.servers));
        std::printf("  %-18s Redis CPU: %.1f us per join, %.2f %% of a core while streaming (%.1f us per operation); "
                    "registrations", "", r.redisCpuPerJoinUs, r.redisCpu * 100,
                    r.opsPerSecond > 0 ? r.redisCpu * 1e6 / r.opsPerSecond : 0.0);
        for (size_t b : r.registrationBytes) std::printf(" %zu", b);
        std::printf(" bytes\n");
        printCalls("Redis, joins:", r.joinCalls);
        printCalls("Redis, window:", r.windowCalls);
    }
}

std::string writeConfig(const Options& o, int players) {
    char path[] = "/tmp/room-load-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    // Past one ENet host's 4,095 peers the server opens several on its port. Users twice over: a
    // player moving to its room's server counts at both until the first has read its goodbye.
    // The hello waits until every player is connected.
    int peers = std::min(65535, players + 200);
    std::string cfg = "{\"logLevel\":\"warn\",\"maxPeers\":" + std::to_string(peers) +
                      ",\"maxPeersPerAddress\":" + std::to_string(peers) +
                      ",\"maxRoomsPerApp\":" + std::to_string(std::max(4000, players)) +
                      ",\"tickRate\":" + std::to_string(o.tick) + ",\"helloTimeout\":120" +
                      ",\"streamHold\":" + std::to_string(o.holdMs / 1000) +
                      ",\"applications\":[{\"id\":\"" + kApp + "\",\"maxUsers\":" + std::to_string(2 * players + 100) + "}]}";
    bool ok = write(fd, cfg.data(), cfg.size()) == static_cast<ssize_t>(cfg.size());
    close(fd);
    if (!ok) { unlink(path); return ""; }
    std::snprintf(g_cfgPath, sizeof g_cfgPath, "%s", path);
    return path;
}

// One run: the servers started afresh, the players connected, the figures measured.
bool runOnce(const Options& o, Mode mode, Door door, int count, int size, int players, Result& out) {
    std::string cfg = writeConfig(o, players);
    if (cfg.empty()) return false;
    Servers servers;
    bool ok = startServers(servers, mode, door, count, o, cfg, players);
    if (ok) {
        Run run;
        run.opt = o;
        run.mode = mode;
        run.door = door;
        run.roomSize = size;
        run.servers = &servers;
        for (int i = 0; i < players; ++i) {
            auto p = std::make_unique<Player>();
            p->index = i;
            p->room = i / size;
            for (auto& s : p->sentAt) s = 0;
            p->ws = mode != Mode::Plain && (door == Door::Ws || (door == Door::Mixed && i % 2 == 1));
            // Assigned: a room's players go to its server. Fleet: any server, in turn.
            size_t to = static_cast<size_t>(mode == Mode::Fleet ? i % count : p->room % count);
            openPlayer(run, *p, "", p->ws ? servers.wsPorts[to] : servers.ports[to]);
            run.players.push_back(std::move(p));
        }
        out = measure(run, servers);
    }
    servers.stop();
    unlink(cfg.c_str());
    g_cfgPath[0] = 0;
    return ok;
}

// The most players held within the goal: from the start upwards by doubling until a run
// fails, then halving the gap; at most --search-runs runs, to a step of a room per server.
Result search(const Options& o, Mode mode, Door door, int count, int size, bool& found) {
    const int step = size * count;
    auto round = [&](long n) { return static_cast<int>(std::max<long>(step, n / step * step)); };
    const int top = round(o.searchMax);
    int lo = 0, hi = 0;  // the most players within the goal, the fewest over it (0: none yet)
    int n = std::min(round(static_cast<long>(o.players) * count), top);
    Result best;
    found = false;
    for (int runs = 0; runs < o.searchRuns; ++runs) {
        Result r;
        if (!runOnce(o, mode, door, count, size, n, r)) break;
        std::printf("  %-11s %d server(s) %6d players: held %6d  p99 %6.2f ms  loss %.4f %%  CPU %5.1f %% in all  "
                    "driver %4.0f %%  load %s  -> %s\n",
                    kindName(mode, door).c_str(), count, n, r.all.held, r.all.p99, r.all.loss * 100, r.all.cpuTotal * 100,
                    r.driverCpu * 100, r.load.c_str(), r.pass ? "within" : "over");
        std::fflush(stdout);
        if (r.pass) {
            lo = n;
            best = std::move(r);
            found = true;
        } else {
            hi = n;
        }
        // Close enough: a step of a room per server, or 5 %.
        if (hi && hi - lo <= std::max(step, hi / 20)) break;
        int next = hi ? round((static_cast<long>(lo) + hi) / 2) : std::min(top, round(2L * lo));
        if (next <= lo || (hi && next >= hi)) break;
        n = next;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    enet_initialize();
    signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && std::string(argv[1]) == "--serve-plain-relay")
        return servePlainRelay(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    signal(SIGINT, onInterrupt);
    signal(SIGTERM, onInterrupt);
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-plain") { o.plain = false; continue; }
        if (a == "--fleet") { o.fleet = true; continue; }
        if (a == "--enet-throttle") { o.enetThrottle = true; continue; }
        if (a == "--unaligned") { o.aligned = false; continue; }
        if (a == "--search") { o.search = true; continue; }
        if (i + 1 >= argc) { std::fprintf(stderr, "%s needs a value\n", a.c_str()); return 2; }
        std::string v = argv[++i];
        if (a == "--players") o.players = std::atoi(v.c_str());
        else if (a == "--rooms") o.roomSizes = cpuList(v);
        else if (a == "--seconds") o.seconds = std::atof(v.c_str());
        else if (a == "--rate") o.rate = std::atoi(v.c_str());
        else if (a == "--shards") o.shards = std::atoi(v.c_str());
        else if (a == "--servers") o.servers = cpuList(v);
        else if (a == "--tick") o.tick = std::atoi(v.c_str());
        else if (a == "--server-cpus") o.serverCpus = v;
        else if (a == "--redis-cpus") o.redisCpus = v;
        else if (a == "--driver-cpus") o.driverCpus = v;
        else if (a == "--threads") o.threads = std::atoi(v.c_str());
        else if (a == "--nice") o.nice = std::atoi(v.c_str());
        else if (a == "--search-max") o.searchMax = std::atoi(v.c_str());
        else if (a == "--search-runs") o.searchRuns = std::atoi(v.c_str());
        else if (a == "--goal-p99") o.goalP99 = std::atof(v.c_str());
        else if (a == "--max-loss") o.maxLoss = std::atof(v.c_str()) / 100;
        else if (a == "--lead-ms") o.leadMs = std::atof(v.c_str());
        else if (a == "--hold-ms") o.holdMs = std::atof(v.c_str());
        else if (a == "--server") o.server = v;
        else if (a == "--redis-server") o.redis = v;
        else if (a == "--transport") {
            if (v == "enet") o.transport = Door::Enet;
            else if (v == "ws") o.transport = Door::Ws;
            else if (v == "mixed") o.transport = Door::Mixed;
            else { std::fprintf(stderr, "--transport is enet, ws or mixed (not %s)\n", v.c_str()); return 2; }
        }
        else { std::fprintf(stderr, "unknown option %s\n", a.c_str()); return 2; }
    }
    // Each player is a socket of this process: its descriptors and the loopback's ports bound it.
    o.players = std::clamp(o.players, 2, 12000);
    o.searchMax = std::clamp(o.searchMax, 20, 12000);
    o.searchRuns = std::clamp(o.searchRuns, 1, 20);
    o.seconds = std::clamp(o.seconds, 1.0, 600.0);
    o.rate = std::clamp(o.rate, 1, 100);
    o.shards = std::clamp(o.shards, 1, 64);
    o.threads = std::clamp(o.threads, 1, 64);
    g_nice = std::clamp(o.nice, -20, 19);
    std::erase_if(o.servers, [](int n) { return n < 1 || n > 16; });
    std::erase_if(o.roomSizes, [](int n) { return n < 2 || n > 500; });
    if (o.servers.empty() || o.roomSizes.empty()) { std::fprintf(stderr, "no server count or room size\n"); return 2; }
    std::printf("%s players streaming car states %d times a second (the game's configuration: %d), %.0f s measured, server tick %d Hz, %d shard(s) per "
                "server, servers on cpus %s, load driver on %s, loopback; sends %s; nice %d; load average %s\n",
                (o.search ? "up to " + std::to_string(o.searchMax) : std::to_string(o.players)).c_str(), o.rate,
                gameSendRate(), o.seconds, o.tick, o.shards, o.serverCpus.c_str(), o.driverCpus.empty() ? "any cpu" : o.driverCpus.c_str(),
                o.aligned ? ("aimed at the schedule, lead " + std::to_string(o.leadMs).substr(0, 4) + " ms").c_str()
                          : "at fixed phases of their own",
                g_nice, loadAverage().c_str());

    // The runs of each room size: the plain relay (the baseline of every run, the search's too:
    // a players-per-core figure means something only beside what the simplest server holds in
    // the same run), the room server with ENet players, and beside them the same server with its
    // players on WebSockets or on either door; the fleet last.
    struct Kind {
        Mode mode;
        Door door;
        bool operator<(const Kind& k) const { return std::tie(mode, door) < std::tie(k.mode, k.door); }
    };
    std::vector<Kind> kinds;
    if (o.plain) kinds.push_back({Mode::Plain, Door::Enet});
    kinds.push_back({Mode::Assigned, Door::Enet});
    if (o.transport != Door::Enet) kinds.push_back({Mode::Assigned, o.transport});
    if (o.fleet) kinds.push_back({Mode::Fleet, Door::Enet});
    for (int size : o.roomSizes) {
        std::printf("\nrooms of %d:\n", size);
        std::map<Kind, std::map<int, int>> held;  // at the goal, per kind and server count
        std::map<Kind, std::map<int, Result>> results;
        for (int count : o.servers)
            for (Kind kind : kinds) {
                const std::string name = kindName(kind.mode, kind.door);
                if (o.search) {
                    std::printf("searching: %s, %d server(s), p99 <= %.1f ms, loss <= %.4f %%\n", name.c_str(), count,
                                o.goalP99, o.maxLoss * 100);
                    bool found = false;
                    Result best = search(o, kind.mode, kind.door, count, size, found);
                    held[kind][count] = found ? best.all.held : 0;
                    if (found) {
                        std::printf(" most players within the goal:\n");
                        print(best);
                        results[kind][count] = std::move(best);
                    } else {
                        std::printf(" no run within the goal\n");
                    }
                } else {
                    Result r;
                    if (!runOnce(o, kind.mode, kind.door, count, size, o.players, r)) {
                        std::fprintf(stderr, "%s with %d server(s) did not start\n", name.c_str(), count);
                        continue;
                    }
                    print(r);
                    results[kind][count] = std::move(r);
                }
                std::fflush(stdout);
            }
        if (o.search)
            for (auto& [kind, byCount] : held) {
                std::printf("players held at p99 <= %.1f ms, rooms of %d, %s:", o.goalP99, size,
                            kindName(kind.mode, kind.door).c_str());
                for (auto& [count, n] : byCount) std::printf("  %d server(s) %d", count, n);
                if (byCount.size() > 1 && byCount.begin()->second > 0)
                    std::printf("  ratio %.2f", static_cast<double>(byCount.rbegin()->second) / byCount.begin()->second);
                std::printf("\n");
            }
        auto ratio = [](double a, double b) { return b > 0 ? std::to_string(a / b).substr(0, 4) : std::string("n/a"); };
        const Kind plain{Mode::Plain, Door::Enet}, enet{Mode::Assigned, Door::Enet};
        if (o.search && held.count(plain))
            for (auto& [kind, byCount] : held) {
                if (kind.mode == Mode::Plain) continue;
                for (auto& [count, n] : byCount)
                    std::printf("%s against the plain relay, %d server(s), rooms of %d: %d / %d players = %s\n",
                                kindName(kind.mode, kind.door).c_str(), count, size, n, held[plain][count],
                                ratio(n, held[plain][count]).c_str());
            }
        // The other door beside ENet: players held (a search), bytes on the wire a client.
        if (o.transport != Door::Enet)
            for (int count : o.servers) {
                const Kind other{Mode::Assigned, o.transport};
                if (!results[other].count(count) || !results[enet].count(count)) continue;
                const Figures& w = results[other][count].all;
                const Figures& e = results[enet][count].all;
                if (o.search)
                    std::printf("%s against ENet, %d server(s), rooms of %d: %d / %d players = %s\n",
                                kindName(other.mode, other.door).c_str(), count, size, held[other][count],
                                held[enet][count], ratio(held[other][count], held[enet][count]).c_str());
                std::printf("%s against ENet, %d server(s), rooms of %d: a client up %.0f / %.0f B/s = %s, down "
                            "%.0f / %.0f B/s = %s; server CPU per player %.3f / %.3f ms/s = %s\n",
                            kindName(other.mode, other.door).c_str(), count, size, w.upBytes, e.upBytes,
                            ratio(w.upBytes, e.upBytes).c_str(), w.downBytes, e.downBytes,
                            ratio(w.downBytes, e.downBytes).c_str(), w.perPlayerCpuMs, e.perPlayerCpuMs,
                            ratio(w.perPlayerCpuMs, e.perPlayerCpuMs).c_str());
            }
    }
    return 0;
}
