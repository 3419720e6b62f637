// Room load: N synthetic players in rooms of 10 and of 20 streaming car states against one
// velmora-server (its own process, pinned to the cores given), and in the same run against a
// plain ENet relay (this program in another mode, pinned the same way) that forwards every
// stream packet at once to the other members of its group without decoding it.
//
// Per room size and server it prints: players held per shard and in all, server CPU per
// player, stream deliveries per second, relay latency p50 / p99 / p99.9 (the send time kept per
// message, the receipt time taken per packet as it is read), loss, datagrams and bytes per
// client per second up and down (UDP payload plus 28 bytes of IPv4 and UDP headers), wire bytes
// over payload bytes (the 40 bytes of a car state), and the server's resident memory.
//
// A player aims its states at its room's schedule (the server's StreamSchedule; for the plain
// relay the same spread of phases over 100 ms), sending each --lead-ms before the moment, as the
// client binding does; --unaligned sends at a fixed phase of its own instead. Latency runs from
// the sending, when the state is made, to the receipt: a state's wait at the server counts.
//
// Usage: bench_room_load [--players 1000] [--rooms 10,20] [--seconds 10] [--rate 10]
//          [--shards 1] [--tick 100] [--server-cpus 0] [--driver-cpus 8-11] [--threads 4]
//          [--lead-ms 3] [--hold-ms 3] [--unaligned] [--no-plain] [--server path/to/velmora-server]
// Traffic goes to 127.0.0.1 only; the programs it starts are stopped by their process id.
#include <enet/enet.h>
#include <sched.h>
#include <signal.h>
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
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/protocol.h"

using namespace vel;

namespace {

constexpr const char* kApp = "5d0f8a2e-3c41-4b7e-9a6d-1f2e3c4b5a61";
constexpr double kPayloadBytes = 40;  // a car state: position, rotation, velocity
constexpr double kIpUdpBytes = 28;
constexpr size_t kRing = 256;  // send times kept per player, by sequence number

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Options {
    int players = 1000;
    std::vector<int> roomSizes{10, 20};
    double seconds = 10;
    int rate = 10;
    int shards = 1;
    int tick = 100;
    double leadMs = 3;
    double holdMs = 3;
    bool aligned = true;
    std::string serverCpus = "0";
    std::string driverCpus;
    int threads = 4;
    bool plain = true;
    std::string server = VELMORA_SERVER_PATH;
};

std::vector<int> cpuList(const std::string& s) {
    std::vector<int> out;
    std::stringstream ss(s);
    std::string part;
    while (std::getline(ss, part, ',')) {
        auto dash = part.find('-');
        if (dash == std::string::npos) out.push_back(std::atoi(part.c_str()));
        else
            for (int c = std::atoi(part.substr(0, dash).c_str()); c <= std::atoi(part.substr(dash + 1).c_str()); ++c)
                out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------- child processes

struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; return; }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

pid_t spawn(const std::string& cpus, std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c : cpuList(cpus)) CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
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
    // A run of free UDP ports: the shards listen on port .. port + n - 1.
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

// ---------------------------------------------------------------- the plain relay (child mode)

int servePlainRelay(uint16_t port, int peers) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    ENetHost* host = enet_host_create(&a, static_cast<size_t>(peers), wire::kChannelCount, 0, 0);
    if (!host) return 1;
    static std::atomic<bool> stop{false};
    signal(SIGTERM, [](int) { stop = true; });
    std::map<ENetPeer*, int> group;
    std::map<int, std::vector<ENetPeer*>> members;
    while (!stop) {
        ENetEvent ev;
        int r = enet_host_service(host, &ev, 5);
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
        enet_host_flush(host);
    }
    enet_host_destroy(host);
    return 0;
}

// ---------------------------------------------------------------- players

struct Player {
    int index = 0;
    int room = 0;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    uint16_t port = 0;
    bool connected = false, helloSent = false, welcomed = false, inRoom = false, moving = false;
    int actor = 0;
    double clockOffset = 0;
    double bestRtt = 1e9;  // of the clock pings: the shortest has the least queueing in its offset
    double lastPing = 0;
    int pings = 0;
    wire::StreamSchedule schedule;
    double nextTarget = 0;  // server clock
    double nextSend = 0;
    uint32_t seq = 0;
    std::atomic<uint32_t> firstMeasured{0}, endMeasured{0};  // sequence numbers sent in the window
    std::atomic<uint64_t> sentAt[kRing];
    // measured: counted in the window
    uint64_t received = 0;
    uint64_t sentMsgs = 0;
    uint64_t upPackets = 0, upBytes = 0, downPackets = 0, downBytes = 0;
    uint64_t recvMsgs = 0;
};

struct Run {
    Options opt;
    int roomSize = 10;
    bool roomService = true;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::vector<float>> latencies;  // ms, one list per driver thread
    std::atomic<int> phase{0};  // 0 connect, 1 join, 2 warm, 3 measure, 4 drain, 5 done
    double measureStart = 0, measureEnd = 0;
};

void sendTo(Player& p, const std::vector<uint8_t>& d, uint8_t channel) {
    enet_peer_send(p.peer, channel,
                   enet_packet_create(d.data(), d.size(), channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0));
}

void openPlayer(Player& p, uint16_t port) {
    // Leaving for another shard says goodbye, as the client binding does: the shard let go of
    // the user at once instead of after its silence time-out.
    if (p.peer) enet_peer_disconnect_now(p.peer, 1);
    if (p.host) enet_host_destroy(p.host);
    p.host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    p.host->maximumPacketSize = wire::kMaxServerPacketBytes;
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    p.port = port;
    p.connected = false;
    p.helloSent = false;
    p.peer = enet_host_connect(p.host, &a, wire::kChannelCount, 0);
    enet_peer_timeout(p.peer, 32, 10000, 20000);
}

std::vector<uint8_t> carState(Player& p, double t) {
    float seq = static_cast<float>(p.seq), who = static_cast<float>(p.index);
    return wire::encode(wire::SendStream{p.actor * 1000 + 1, t + p.clockOffset,
                                         {NetValue(Vec3{1.5f, 0.25f, -3}), NetValue(Quat{0, 0.38f, 0, 0.92f}),
                                          NetValue(Vec3{seq, who, 12.5f})}});
}

void onPacket(Run& run, Player& p, const uint8_t* data, size_t n, double t, std::vector<float>& lat,
              std::vector<wire::Message>& msgs) {
    if (!wire::decode(std::span<const uint8_t>(data, n), msgs).ok) return;
    bool measuring = run.phase >= 3;
    for (auto& m : msgs) {
        const NetList* items = nullptr;
        if (auto* s = std::get_if<wire::StreamReceived>(&m)) items = &s->items;
        else if (auto* s2 = std::get_if<wire::SendStream>(&m)) items = &s2->items;
        if (items) {
            Vec3 v;
            if (items->size() != 3 || !(*items)[2].get(v)) continue;
            auto seq = static_cast<uint32_t>(v.x);
            auto from = static_cast<size_t>(v.y);
            if (from >= run.players.size()) continue;
            Player& s = *run.players[from];
            uint32_t first = s.firstMeasured.load(), end = s.endMeasured.load();
            if (!measuring || first == 0 || seq < first || (end && seq >= end)) continue;
            double sent = std::bit_cast<double>(s.sentAt[seq % kRing].load(std::memory_order_acquire));
            ++p.received;
            lat.push_back(static_cast<float>((t - sent) * 1000));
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
            p.inRoom = true;
            sendTo(p, wire::encode(wire::Instantiate{p.actor * 1000 + 1, 1, "Car", {}, Quat::identity(), 0, {}}),
                   wire::kChannelReliable);
        } else if (auto* e = std::get_if<wire::RoomElsewhere>(&m)) {
            p.moving = true;
            openPlayer(p, static_cast<uint16_t>(e->port));
        }
    }
}

void hello(Run& run, Player& p) {
    if (run.roomService) {
        wire::PacketWriter w;
        w.add(wire::Hello{kProtocolVersion, kApp, "bot" + std::to_string(p.index)});
        w.add(wire::JoinOrCreateRoom{"room" + std::to_string(p.room), 0, true, true});
        sendTo(p, w.finish(), wire::kChannelReliable);
    } else {
        std::vector<uint8_t> g(4);
        std::memcpy(g.data(), &p.room, 4);
        sendTo(p, g, wire::kChannelReliable);
        p.inRoom = true;
        // The relay keeps no clock: the players' own is the shared one, the phases spread the same.
        if (run.opt.aligned) p.schedule = wire::StreamSchedule{0.01, (p.room % 10) * 0.01};
    }
}

void drive(Run& run, size_t first, size_t last, std::vector<float>& lat, const std::vector<int>& cpus) {
    if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cpus) CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    std::vector<wire::Message> msgs;
    const double period = 1.0 / run.opt.rate;
    while (run.phase < 5) {
        double t0 = now();
        for (size_t i = first; i < last; ++i) {
            Player& p = *run.players[i];
            ENetEvent ev;
            int r = enet_host_service(p.host, &ev, 0);
            while (r > 0) {
                double t = now();
                if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                    p.connected = true;
                } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT && !p.inRoom) {
                    // A connect lost in the storm of all the others: again, as a player would.
                    p.peer = nullptr;
                    openPlayer(p, p.port);
                    break;
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    ++p.recvMsgs;
                    ENetPacket* pk = ev.packet;
                    ENetHost* before = p.host;
                    onPacket(run, p, pk->data, pk->dataLength, t, lat, msgs);
                    enet_packet_destroy(pk);
                    if (p.host != before) break;  // moved to another shard
                }
                r = enet_host_check_events(p.host, &ev);
            }
            int ph = run.phase;
            // At once: a connection that says nothing for the server's hello time-out is dropped.
            if (p.connected && !p.helloSent) {
                p.helloSent = true;
                hello(run, p);
            }
            // Clock pings (as the client binding's first quick ones) until the measuring starts.
            if (run.roomService && p.inRoom && ph <= 2 && p.pings < 12 && now() - p.lastPing > 0.1) {
                p.lastPing = now();
                ++p.pings;
                sendTo(p, wire::encode(wire::Ping{p.lastPing}), wire::kChannelReliable);
            }
            if (ph >= 2 && ph <= 3 && p.inRoom) {
                double t = now();
                const double lead = run.opt.leadMs / 1000;
                bool aim = p.schedule.tickInterval > 0;
                auto aimAfter = [&](double serverNow) {
                    p.nextTarget = wire::nextStreamTarget(p.schedule, period, std::max(p.nextTarget, serverNow + lead));
                    p.nextSend = p.nextTarget - lead - p.clockOffset;
                };
                if (p.nextSend == 0) {
                    if (aim) aimAfter(t + p.clockOffset);
                    else p.nextSend = t + period * (static_cast<double>(i % 97) / 97.0);
                }
                if (t >= p.nextSend) {
                    if (aim) {
                        aimAfter(t + p.clockOffset);
                    } else {
                        p.nextSend += period;
                        if (p.nextSend < t) p.nextSend = t + period;
                    }
                    ++p.seq;
                    if (ph == 3 && p.firstMeasured == 0) p.firstMeasured = p.seq;
                    if (ph == 3) ++p.sentMsgs;
                    auto d = carState(p, t);
                    double stamp = now();
                    p.sentAt[p.seq % kRing].store(std::bit_cast<uint64_t>(stamp), std::memory_order_release);
                    sendTo(p, d, wire::kChannelStream);
                }
            }
            if (ph == 4 && p.firstMeasured && !p.endMeasured) p.endMeasured = p.seq + 1;
            enet_host_flush(p.host);
        }
        double spent = now() - t0;
        if (spent < 0.0005) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

struct Figures {
    double perPlayerCpuMs = 0;  // server CPU ms per player per second
    double deliveries = 0, p50 = 0, p99 = 0, p999 = 0, loss = 0;
    double upDatagrams = 0, upBytes = 0, downDatagrams = 0, downBytes = 0, wireOverPayload = 0;
    double rss0 = 0, rss1 = 0, cpuTotal = 0;
    std::map<uint16_t, int> held;  // players in a room per port
    std::map<std::string, double> threadCpu;  // CPU share of a core per server thread
};

Figures measure(Run& run, pid_t server) {
    Figures f;
    auto& ps = run.players;
    size_t nThreads = static_cast<size_t>(std::max(1, run.opt.threads));
    run.latencies.assign(nThreads, {});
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
    bool ok = waitFor([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->connected; }); }, 30);
    run.phase = 1;
    ok = ok && waitFor([&] { return std::all_of(ps.begin(), ps.end(), [](auto& p) { return p->inRoom; }); }, 30);
    if (!ok) std::fprintf(stderr, "not every player got into its room\n");
    run.phase = 2;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    f.rss0 = rssMiB(server);
    double cpu0 = cpuOf("/proc/" + std::to_string(server) + "/stat");
    auto th0 = threadCpu(server);
    std::vector<uint64_t> c0(ps.size() * 4);
    for (size_t i = 0; i < ps.size(); ++i) {
        ENetHost* h = ps[i]->host;
        c0[i * 4] = h->totalSentPackets; c0[i * 4 + 1] = h->totalSentData;
        c0[i * 4 + 2] = h->totalReceivedPackets; c0[i * 4 + 3] = h->totalReceivedData;
    }
    run.measureStart = now();
    run.phase = 3;
    std::this_thread::sleep_for(std::chrono::duration<double>(run.opt.seconds));
    run.phase = 4;
    run.measureEnd = now();
    double window = run.measureEnd - run.measureStart;
    double cpu1 = cpuOf("/proc/" + std::to_string(server) + "/stat");
    auto th1 = threadCpu(server);
    f.rss1 = rssMiB(server);
    uint64_t upPk = 0, upB = 0, downPk = 0, downB = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        ENetHost* h = ps[i]->host;
        upPk += h->totalSentPackets - c0[i * 4]; upB += h->totalSentData - c0[i * 4 + 1];
        downPk += h->totalReceivedPackets - c0[i * 4 + 2]; downB += h->totalReceivedData - c0[i * 4 + 3];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // what is in flight arrives
    run.phase = 5;
    for (auto& t : threads) t.join();

    uint64_t sent = 0, received = 0, expected = 0;
    for (auto& p : ps) {
        sent += p->sentMsgs;
        received += p->received;
    }
    std::map<int, int> roomSize;
    for (auto& p : ps) roomSize[p->room]++;
    for (auto& p : ps) expected += p->sentMsgs * static_cast<uint64_t>(roomSize[p->room] - 1);
    std::vector<float> all;
    for (auto& l : run.latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
    f.p50 = pct(0.5);
    f.p99 = pct(0.99);
    f.p999 = pct(0.999);
    f.deliveries = received / window;
    f.loss = expected ? 1.0 - static_cast<double>(received) / static_cast<double>(expected) : 0;
    double n = static_cast<double>(ps.size());
    f.upDatagrams = upPk / window / n;
    f.downDatagrams = downPk / window / n;
    f.upBytes = (upB + kIpUdpBytes * upPk) / window / n;
    f.downBytes = (downB + kIpUdpBytes * downPk) / window / n;
    f.wireOverPayload = (upB + downB + kIpUdpBytes * (upPk + downPk)) / (kPayloadBytes * (sent + received));
    f.cpuTotal = (cpu1 - cpu0) / window;
    f.perPlayerCpuMs = f.cpuTotal * 1000 / n;
    for (auto& [name, c] : th1)
        if (th0.count(name)) f.threadCpu[name] = (c - th0[name]) / window;
    for (auto& p : ps)
        if (p->inRoom) f.held[p->port]++;
    for (auto& p : ps) {
        enet_peer_disconnect_now(p->peer, 0);
        enet_host_destroy(p->host);
    }
    return f;
}

void print(const char* name, const Figures& f, int players) {
    std::printf("  %-18s held %5d  CPU %5.1f %% of a core (%.3f ms/s per player)  deliveries %8.0f/s\n", name, players,
                f.cpuTotal * 100, f.perPlayerCpuMs, f.deliveries);
    std::printf("  %-18s latency p50 %6.2f  p99 %6.2f  p99.9 %6.2f ms   loss %.4f %%\n", "", f.p50, f.p99, f.p999,
                f.loss * 100);
    std::printf("  %-18s per client: up %5.1f datagrams %6.0f B/s, down %5.1f datagrams %6.0f B/s; wire/payload %.2f\n",
                "", f.upDatagrams, f.upBytes, f.downDatagrams, f.downBytes, f.wireOverPayload);
    std::printf("  %-18s memory %.1f MiB -> %.1f MiB\n", "", f.rss0, f.rss1);
    for (auto& [port, n] : f.held) std::printf("  %-18s port %u holds %d players\n", "", port, n);
    for (auto& [t, c] : f.threadCpu)
        if (c > 0.005) std::printf("  %-18s thread %-14s %5.1f %% of a core\n", "", t.c_str(), c * 100);
}

} // namespace

int main(int argc, char** argv) {
    enet_initialize();
    if (argc == 4 && std::string(argv[1]) == "--serve-plain-relay")
        return servePlainRelay(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    Options o;
    auto flag = [](const std::string& a) { return a == "--no-plain" || a == "--unaligned"; };
    for (int i = 1; i + 1 < argc || (i < argc && flag(argv[i])); ++i) {
        std::string a = argv[i];
        if (a == "--no-plain") { o.plain = false; continue; }
        if (a == "--unaligned") { o.aligned = false; continue; }
        std::string v = argv[++i];
        if (a == "--players") o.players = std::atoi(v.c_str());
        else if (a == "--rooms") o.roomSizes = cpuList(v);
        else if (a == "--seconds") o.seconds = std::atof(v.c_str());
        else if (a == "--rate") o.rate = std::atoi(v.c_str());
        else if (a == "--shards") o.shards = std::atoi(v.c_str());
        else if (a == "--tick") o.tick = std::atoi(v.c_str());
        else if (a == "--server-cpus") o.serverCpus = v;
        else if (a == "--driver-cpus") o.driverCpus = v;
        else if (a == "--threads") o.threads = std::atoi(v.c_str());
        else if (a == "--lead-ms") o.leadMs = std::atof(v.c_str());
        else if (a == "--hold-ms") o.holdMs = std::atof(v.c_str());
        else if (a == "--server") o.server = v;
        else { std::fprintf(stderr, "unknown option %s\n", a.c_str()); return 2; }
    }
    o.players = std::clamp(o.players, 2, 3800);
    o.seconds = std::clamp(o.seconds, 1.0, 600.0);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 1) load[0] = -1;
    std::printf("%d players streaming car states %d times a second, %.0f s measured, server tick %d Hz, %d shard(s) on "
                "cpus %s, loopback; sends %s; load average %.1f\n",
                o.players, o.rate, o.seconds, o.tick, o.shards, o.serverCpus.c_str(),
                o.aligned ? ("aimed at the schedule, lead " + std::to_string(o.leadMs).substr(0, 4) + " ms").c_str()
                          : "at fixed phases of their own",
                load[0]);
    char cfgPath[] = "/tmp/room-load-XXXXXX";
    int fd = mkstemp(cfgPath);
    if (fd < 0) return 1;
    // Users twice over: a player moving to its room's shard counts at both until the first
    // shard has read its goodbye.
    std::string cfg = "{\"logLevel\":\"warn\",\"maxPeers\":" + std::to_string(o.players + 200) +
                      ",\"maxPeersPerAddress\":" + std::to_string(o.players + 200) +
                      ",\"maxRoomsPerApp\":4000,\"tickRate\":" + std::to_string(o.tick) +
                      ",\"streamHold\":" + std::to_string(o.holdMs / 1000) +
                      ",\"applications\":[{\"id\":\"" + kApp + "\",\"maxUsers\":" + std::to_string(2 * o.players + 100) + "}]}";
    if (write(fd, cfg.data(), cfg.size()) != static_cast<ssize_t>(cfg.size())) return 1;
    close(fd);

    for (int size : o.roomSizes) {
        if (getloadavg(load, 3) < 1) load[0] = -1;
        std::printf("\nrooms of %d (%d rooms), load average %.1f:\n", size, (o.players + size - 1) / size, load[0]);
        for (int mode = o.plain ? 0 : 1; mode < 2; ++mode) {
            Run run;
            run.opt = o;
            run.roomSize = size;
            run.roomService = mode == 1;
            uint16_t port = freePorts(run.roomService ? o.shards : 1);
            Child child;
            if (run.roomService)
                child.pid = spawn(o.serverCpus, {o.server, "--config", cfgPath, "--port", std::to_string(port),
                                                 "--shards", std::to_string(o.shards)});
            else
                child.pid = spawn(o.serverCpus, {"/proc/self/exe", "--serve-plain-relay", std::to_string(port),
                                                 std::to_string(o.players + 200)});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < o.players; ++i) {
                auto p = std::make_unique<Player>();
                p->index = i;
                p->room = i / size;
                for (auto& s : p->sentAt) s = 0;
                openPlayer(*p, port);
                run.players.push_back(std::move(p));
            }
            Figures f = measure(run, child.pid);
            child.stop();
            int held = 0;
            for (auto& [pt, n] : f.held) held += n;
            print(run.roomService ? "room server" : "plain ENet relay", f, held);
        }
    }
    unlink(cfgPath);
    return 0;
}
