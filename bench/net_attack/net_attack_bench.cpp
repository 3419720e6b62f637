// What three attacks from one address cost, each against a room server of its own in a child
// process on loopback:
//   memory  16 peers that never say hello each send one 30 MB packet: the server's resident
//           memory before, at its peak and after they left;
//   lockout 16 peers connect and never say hello, some answering the transport, some not: how
//           long until a game client from the same address is let in (capped);
//   flood   a room member calls a method the other's car has no handler for, under the server's
//           kick limit: log lines and bytes per minute in the receiving game's log.
// Usage: bench_net_attack [flood seconds, default 20] [lockout cap in seconds, default 30]
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// A room server in a child process; stopped (by its pid) when this goes.
struct ServerProcess {
    pid_t pid = -1;
    uint16_t port = 0;
    ServerProcess() {
        port = freePort();
        pid = fork();
        // The child stays in this branch until it is killed. _exit leaves without running the
        // parent's exit handlers or flushing its copied output buffers. Every caller builds the
        // server before its peers and games, so the child inherits none of their sockets.
        if (pid == 0) {
            Log::configureProcess(LogLevel::Error);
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
    // statm counts in pages and its second number is the resident set: 5120 pages of 4096 bytes
    // give 20 MB. If the file cannot be read, the result is 0.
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
    std::vector<wire::Message> received;
    explicit Raw(uint16_t port) {
        host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = port;
        peer = enet_host_connect(host, &a, wire::kChannelCount, 0);
    }
    // Destroying the host resets the peer without telling the other end, so the server learns of
    // it only by silence.
    ~Raw() { enet_host_destroy(host); }
    // ENet reads and acknowledges incoming traffic only inside this call, so a peer left
    // unserviced falls silent.
    void service() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) connected = false;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                std::vector<wire::Message> msgs;
                wire::decode(std::span<const uint8_t>(ev.packet->data, ev.packet->dataLength), msgs);
                for (auto& m : msgs) received.push_back(std::move(m));
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send(const std::vector<uint8_t>& d, bool copy = true) {
        // Without a copy the packet points straight at d, which must then outlive the packet and
        // stay unchanged.
        uint32_t flags = ENET_PACKET_FLAG_RELIABLE | (copy ? 0 : ENET_PACKET_FLAG_NO_ALLOCATE);
        ENetPacket* p = enet_packet_create(d.data(), d.size(), flags);
        // ENet takes the packet over only when the send succeeds; after a failure it is still ours
        // to free.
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

} // namespace

int main(int argc, char** argv) {
    double floodSeconds = argc > 1 ? std::atof(argv[1]) : 20;
    double lockoutCap = argc > 2 ? std::atof(argv[2]) : 30;
    Log::configureProcess(LogLevel::Error);
    enet_initialize();
    memoryAttack();
    // Each run starts and kills a server of its own, so no peers or limits carry over from one to
    // the next.
    lockoutAttack(lockoutCap, true);
    lockoutAttack(lockoutCap, false);
    floodAttack(floodSeconds);
    return 0;
}
