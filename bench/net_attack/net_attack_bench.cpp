// What three attacks from one address cost, each against a room server of its own in a child
// process on loopback:
//   memory  16 peers that never say hello each send one 30 MB packet: the server's resident
//           memory before, at its peak and after they left;
//   lockout 16 peers connect and never say hello, some answering the transport, some not: how
//           long until a game client from the same address is let in (capped);
//   flood   a room member calls a method the other's car has no handler for, under the server's
//           kick limit: log lines and bytes per minute in the receiving game's log.
//   storm   20 peers from 127.0.0.1 that never say hello and connect again as soon as they are
//           dropped (or their connect went unanswered for 1 s): the server's log bytes (at its
//           default level, info), its CPU time, and how long a client from another address
//           (127.0.0.2) takes from connecting to being in a room, every 5 s of the storm.
// Usage: bench_net_attack [flood seconds, default 20] [lockout cap in seconds, default 30]
//        bench_net_attack storm [seconds, default 60]
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "platform/net/room_client.h"
#include "server/room_server.h"

using namespace vel;

namespace {

constexpr const char* kApp = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr int kPeers = 16;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Binds port 0, reads back what the system chose and lets it go again. The server's port must be
// known before the fork, because the child has no way to report one.
uint16_t freePort() {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    ENetHost* h = enet_host_create(&a, 1, 1, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(h->socket, &bound);
    enet_host_destroy(h);
    return bound.port;
}

// A room server in a child process; stopped (by its pid) when this goes. With a log file, the
// server logs there at its default level (and nothing to stderr).
struct ServerProcess {
    pid_t pid = -1;
    uint16_t port = 0;
    explicit ServerProcess(const std::string& logFile = {}) {
        port = freePort();
        pid = fork();
        if (pid == 0) {
            if (logFile.empty()) {
                Log::configureProcess(LogLevel::Error);
            } else {
                std::FILE* null = std::fopen("/dev/null", "w");
                if (null) dup2(fileno(null), 2);
                Log::configureProcess(LogLevel::Info, logFile, LogFileLimits{std::uintmax_t{4} << 30, 1});
            }
            ServerConfig c;
            c.port = port;
            c.apps = {{kApp, 100}};
            RoomServer s(c);
            if (!s.start()) _exit(1);
            for (;;) s.poll(5);
        }
        sleepMs(300);
    }
    ~ServerProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // s of CPU the server used so far (user and system).
    double cpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stoull(f);
            if (i == 15) stime = std::stoull(f);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    double residentMb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
        long size = 0, resident = 0;
        in >> size >> resident;
        return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
};

struct Raw {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool dropped = false;  // the server ended the connection (or refused it)
    std::vector<wire::Message> received;
    // from: the local address to send from (another address of the loopback net).
    explicit Raw(uint16_t port, const char* from = nullptr) {
        ENetAddress local{};
        if (from) enet_address_set_host_ip(&local, from);
        host = enet_host_create(from ? &local : nullptr, 1, wire::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, wire::kChannelCount, 0);
    }
    ~Raw() { enet_host_destroy(host); }
    void service() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                connected = false;
                dropped = true;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                std::vector<wire::Message> msgs;
                wire::decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), msgs);
                for (auto& m : msgs) received.push_back(std::move(m));
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send(const std::vector<uint8_t>& d, bool copy = true) {
        uint32_t flags = ENET_PACKET_FLAG_RELIABLE | (copy ? 0 : ENET_PACKET_FLAG_NO_ALLOCATE);
        ENetPacket* p = enet_packet_create(d.data(), d.size(), flags);
        if (enet_peer_send(peer, wire::kChannelReliable, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host);
    }
};

// Returns once every peer is connected or after 5 s, whichever comes first. The peers are held by
// pointer because a copied Raw would destroy the same host twice.
std::vector<std::unique_ptr<Raw>> crowd(uint16_t port) {
    std::vector<std::unique_ptr<Raw>> v;
    for (int i = 0; i < kPeers; ++i) v.push_back(std::make_unique<Raw>(port));
    double end = now() + 5;
    while (now() < end && !std::all_of(v.begin(), v.end(), [](auto& r) { return r->connected; })) {
        for (auto& r : v) r->service();
        sleepMs(1);
    }
    return v;
}

void memoryAttack() {
    ServerProcess server;
    double before = server.residentMb(), peak = before;
    // Declared outside the block of peers because their packets point into it: one 30 MB buffer
    // serves 16 sends instead of 480 MB of copies.
    const std::vector<uint8_t> huge(30u << 20, 0x90);
    {
        auto peers = crowd(server.port);
        for (auto& r : peers) r->send(huge, /*copy=*/false);
        double end = now() + 10;
        while (now() < end) {
            for (auto& r : peers) r->service();
            peak = std::max(peak, server.residentMb());
            sleepMs(2);
        }
    }
    sleepMs(2000);
    std::printf("memory:  server resident %.1f MB before, %.1f MB at the peak, %.1f MB 2 s after the peers left\n",
                before, peak, server.residentMb());
}

// A whole client world. The constructor only prepares it; callers connect through rc, which points
// at a system of world and must not be used after it.
struct Game {
    std::unique_ptr<World> world;
    RoomClient* rc = nullptr;
    Game(const std::string& name, uint16_t port) {
        WorldConfig wc;
        wc.name = name;
        world = std::make_unique<World>(wc);
        WorldScope scope(*world);
        // The Car gets a NetworkView and nothing here that handles a call, which floodAttack
        // depends on.
        world->registerTemplate("Car", [](World& w) -> SceneObject& {
            auto& o = w.create("Car");
            o.add<NetworkView>();
            return o;
        });
        world->registerScene(0, "scene0", [](World&) {});
        world->loadScene(0);
        world->runFrame(1.0f / 60);
        rc = &world->system<RoomClient>();
        rc->settings().appId = kApp;
        rc->settings().port = port;
        rc->setNickname(name);
    }
    void frame() {
        WorldScope scope(*world);
        world->runFrame(1.0f / 60);
    }
    // The condition is tested before each frame and once more at the end, so a change made by the
    // last frame still counts. Only this game is advanced here; a caller that needs a Raw serviced
    // as well does it inside the condition.
    bool pumpUntil(const std::function<bool()>& pred, double seconds) {
        double end = now() + seconds;
        while (now() < end && !pred()) {
            frame();
            sleepMs(1);
        }
        return pred();
    }
};

void lockoutAttack(double cap, bool peersAnswer) {
    ServerProcess server;
    auto peers = crowd(server.port);  // connected; they never say hello
    double start = now();
    Game g("Late", server.port);
    int attempts = 0;
    while (!g.rc->isReady() && now() - start < cap) {
        // Tries again each time the client has fallen back to Disconnected, and counts the tries.
        if (g.rc->state() == ClientState::Disconnected) {
            g.rc->connect();
            ++attempts;
        }
        // Skipping this leaves the sockets open but unanswered, so the server has to time the
        // peers out itself, which is the second case main runs.
        if (peersAnswer)
            for (auto& r : peers) r->service();
        g.frame();
        sleepMs(5);
    }
    const char* who = peersAnswer ? "peers answering the transport" : "peers that stopped answering";
    if (g.rc->isReady())
        std::printf("lockout (%s): a game client from the address got in after %.2f s (%d attempts)\n", who,
                    now() - start, attempts);
    else
        std::printf("lockout (%s): the address was still locked after %.0f s (%d attempts)\n", who, cap, attempts);
}

void floodAttack(double seconds) {
    ServerProcess server;
    Game victim("Victim", server.port);
    if (!victim.rc->connect() || !victim.pumpUntil([&] { return victim.rc->isReady(); }, 5)) return;
    victim.rc->joinOrCreateRoom("R");
    if (!victim.pumpUntil([&] { return victim.rc->inRoom(); }, 5)) return;
    SceneObject* car = nullptr;
    {
        WorldScope scope(*victim.world);
        car = victim.rc->instantiate("Car", {}, Quat::identity());
    }
    int viewId = car->get<NetworkView>()->viewId();
    Raw raw(server.port);
    // The raw peer's handshake finishes only if it is serviced, and nothing else does that while
    // the victim is being pumped.
    victim.pumpUntil([&] { raw.service(); return raw.connected; }, 5);
    raw.send(wire::encode(wire::Hello{kProtocolVersion, kApp, "Flood"}));
    raw.send(wire::encode(wire::JoinRoom{"R"}));
    victim.pumpUntil([&] { raw.service(); return victim.rc->playerCount() == 2; }, 5);

    // Capture begins after the joins, so warnings from the set-up stay out of the count.
    victim.world->log().startCapture(LogLevel::Warn);
    constexpr int kPerSecond = 240;  // under the kick limit
    double start = now(), next = start;
    int sent = 0;
    while (now() - start < seconds) {
        if (now() >= next) {
            // 1/20 s worth of calls in one packet, as a sender at 20 flushes a second would.
            wire::PacketWriter w;
            // 240 / 20 = 12 calls a packet; 20 s with a packet every 0.05 s makes about 400
            // packets and 4800 calls.
            for (int i = 0; i < kPerSecond / 20; ++i, ++sent)
                w.add(wire::SendRpc{viewId, "Nope", static_cast<uint8_t>(RpcTargets::Others), 0, 0, {NetValue(i)}});
            raw.send(w.finish());
            next += 0.05;
        }
        raw.service();
        victim.frame();
        sleepMs(1);
    }
    // A condition that never holds turns this into a plain 1.2 s of frames, in which calls still
    // on the way can arrive and be logged.
    victim.pumpUntil([] { return false; }, 1.2);
    size_t lines = 0, bytes = 0;
    for (const std::string& l : victim.world->log().captured()) {
        ++lines;
        bytes += l.size() + 40;  // with the time stamp, level and world name of a file line
    }
    // Only the sending time counts, not the extra 1.2 s: 20 s is a third of a minute, so 10 lines
    // print as 30 a minute.
    double minutes = seconds / 60;
    std::printf("flood:   %d calls in %.0f s (%u received): %zu warning lines, %.0f lines and %.1f KB a minute\n", sent,
                seconds, static_cast<unsigned>(victim.rc->stats().rpcsReceived), lines, lines / minutes,
                bytes / 1024.0 / minutes);
}

// From connecting to being in a room, for a client of another address; -1 when it did not get
// there within `cap` s. The storm's peers are served meanwhile.
double joinTime(uint16_t port, std::vector<std::unique_ptr<Raw>>& storm, double cap,
                const std::function<void()>& keepStorming) {
    double start = now();
    Raw c(port, "127.0.0.2");
    bool said = false;
    while (now() - start < cap) {
        c.service();
        if (c.connected && !said) {
            c.send(wire::encode(wire::Hello{kProtocolVersion, kApp, "Elsewhere"}));
            c.send(wire::encode(wire::JoinOrCreateRoom{"Storm", 0, true, true}));
            said = true;
        }
        for (auto& m : c.received)
            if (std::holds_alternative<wire::JoinedRoom>(m)) return now() - start;
        keepStorming();
        (void)storm;
    }
    return -1;
}

void stormAttack(double seconds) {
    constexpr int kStormPeers = 20;
    constexpr double kConnectGiveUp = 1.0;  // s an attacker waits for an unanswered connect
    char logTemplate[] = "/tmp/velmora-storm-XXXXXX";
    int fd = mkstemp(logTemplate);
    if (fd < 0) return;
    close(fd);
    const std::string logFile = logTemplate;
    ServerProcess server(logFile);
    std::vector<std::unique_ptr<Raw>> peers;
    std::vector<double> since;
    for (int i = 0; i < kStormPeers; ++i) {
        peers.push_back(std::make_unique<Raw>(server.port));
        since.push_back(now());
    }
    uint64_t attempts = kStormPeers;
    auto storm = [&] {
        for (size_t i = 0; i < peers.size(); ++i) {
            Raw& r = *peers[i];
            r.service();
            if (r.dropped || (!r.connected && now() - since[i] > kConnectGiveUp)) {
                peers[i] = std::make_unique<Raw>(server.port);
                since[i] = now();
                ++attempts;
            }
        }
    };
    double cpu0 = server.cpuSeconds(), start = now(), nextJoin = start + 5;
    std::vector<double> joins;
    while (now() - start < seconds) {
        storm();
        if (now() >= nextJoin) {
            joins.push_back(joinTime(server.port, peers, 5, storm));
            nextJoin += 5;
        }
        // No pause: the attackers answer and reconnect as fast as this thread can.
    }
    double elapsed = now() - start;
    double cpu = server.cpuSeconds() - cpu0;
    sleepMs(1500);  // the log file is written out at least once a second
    std::error_code ec;
    auto bytes = std::filesystem::file_size(logFile, ec);
    size_t lines = 0;
    {
        std::ifstream in(logFile);
        for (std::string l; std::getline(in, l);) ++lines;
    }
    double worst = 0;
    int missed = 0;
    for (double j : joins) {
        if (j < 0) ++missed;
        else worst = std::max(worst, j);
    }
    std::printf("storm:   %d peers, %llu connection attempts in %.0f s: server log %.1f KB (%zu lines), server CPU "
                "%.1f %% of a core; a client from 127.0.0.2 in a room %zu of %zu times, at worst after %.3f s\n",
                kStormPeers, static_cast<unsigned long long>(attempts), elapsed, static_cast<double>(ec ? 0 : bytes) / 1024.0,
                lines, 100.0 * cpu / elapsed, joins.size() - static_cast<size_t>(missed), joins.size(), worst);
    std::filesystem::remove(logFile, ec);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "storm") {
        Log::configureProcess(LogLevel::Error);
        enet_initialize();
        stormAttack(argc > 2 ? std::atof(argv[2]) : 60);
        return 0;
    }
    double floodSeconds = argc > 1 ? std::atof(argv[1]) : 20;
    double lockoutCap = argc > 2 ? std::atof(argv[2]) : 30;
    Log::configureProcess(LogLevel::Error);
    enet_initialize();
    memoryAttack();
    lockoutAttack(lockoutCap, true);
    lockoutAttack(lockoutCap, false);
    floodAttack(floodSeconds);
    stormAttack(60);
    return 0;
}
