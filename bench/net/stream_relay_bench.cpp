// Stream relay load: 10 rooms of 10 simulated players, each streaming its car state 10 times a
// second on loopback, through the room server and, in the same run, through a plain ENet relay
// that forwards the same bytes to the same receivers without decoding anything. Prints the
// stream messages delivered per second and the latency each adds (median, 99th percentile),
// from the clock read as each message is sent to the clock read as its packet is read.
// Usage: bench_net [seconds per run, default 10] [rooms, default 10] [players per room, default 10]
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/protocol.h"
#include "server/embedded_server.h"

using namespace vel;

namespace {

// Runs one drive loop twice, first against a bare ENet relay and then against the room server, and
// prints both results and their ratio. Each run creates the players, waits for them to connect
// (and to join rooms on the server), streams for the set time, and closes the players before the
// server they talk to is torn down. The send time travels inside each message as its last value,
// so a latency is the difference of two readings of one clock in one process. One thread sends and
// receives for all players, so its own loop time is part of both figures.
constexpr int kRate = 10;  // stream messages per second per player
constexpr const char* kBenchApp = "bench-stream-relay";  // the one application the bench's server serves

// The steady clock cannot jump when the system time is set. Its zero point is arbitrary, so only
// differences between readings mean anything.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Player {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    int actor = 0;
    // Stays 0 against the plain relay, which does not look inside the packets.
    int viewId = 0;
    bool inRoom = false;
    double nextSend = 0;
};

// Each counted delivery adds exactly one latency. They stand in order of arrival until report()
// sorts them in place.
struct Result {
    double seconds = 0;
    uint64_t delivered = 0;
    std::vector<double> latencies;  // ms
};

// Only starts the handshake; it completes while the host is serviced, when a CONNECT event comes
// out.
ENetPeer* connectTo(ENetHost* h, uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    return enet_host_connect(h, &a, wire::kChannelCount, 0);
}

void sendMsg(Player& p, const wire::Message& m, uint8_t channel) {
    auto d = wire::encode(m);
    // Channel 0 carries the calls that must arrive, in order; other channels may lose packets.
    // ENet copies the bytes into the packet, so the buffer can go at return. The packet is queued
    // until a flush or service call.
    enet_peer_send(p.peer, channel, enet_packet_create(d.data(), d.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0));
}

std::vector<uint8_t> statePacket(int viewId, double stamp) {
    // Position, rotation, velocity as a car streams them, plus the send stamp for the measurement.
    return wire::encode(wire::SendStream{viewId, 0, {NetValue(Vec3{1, 2, 3}), NetValue(Quat{0, 0, 0, 1}),
                                                     NetValue(Vec3{4, 5, 6}), NetValue(stamp)}});
}

double stampOf(const NetList& items) {
    double s = 0;
    // The stamp is the fourth value, as statePacket() lays it out; a list of another length yields
    // 0.
    if (items.size() == 4) items[3].get(s);
    return s;
}

// Drives the players: join (room service only), then stream for `seconds`.
Result drive(std::vector<Player>& players, int rooms, int perRoom, double seconds, bool roomService) {
    Result r;
    std::vector<wire::Message> msgs;
    // Drains every player's waiting events without blocking, so a quiet player does not hold up
    // the rest. Connecting and joining use it too, with measuring off so that nothing is counted.
    auto serviceAll = [&](bool measuring) {
        for (auto& p : players) {
            ENetEvent ev;
            while (enet_host_service(p.host, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) p.connected = true;
                if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
                // Each packet's own receipt time: one reading per pass over all clients would
                // date the later clients' packets before they were read.
                double t = nowSeconds();
                std::span<const uint8_t> data(ev.packet->data, ev.packet->dataLength);
                if (wire::decode(data, msgs).ok) {
                    for (auto& m : msgs) {
                        if (auto* j = std::get_if<wire::JoinedRoom>(&m)) {
                            p.actor = j->localActor;
                            p.inRoom = true;
                        } else if (auto* s = std::get_if<wire::StreamReceived>(&m)) {
                            if (measuring) { ++r.delivered; r.latencies.push_back((t - stampOf(s->items)) * 1000); }
                        } else if (auto* s2 = std::get_if<wire::SendStream>(&m)) {
                            // The plain relay returns the sender's own message type unchanged,
                            // while the room server sends StreamReceived; handling both lets one
                            // loop measure either.
                            if (measuring) { ++r.delivered; r.latencies.push_back((t - stampOf(s2->items)) * 1000); }
                        }
                    }
                }
                // The receiver owns the packet, and data points into it, so it is freed only after
                // decoding and use.
                enet_packet_destroy(ev.packet);
            }
        }
    };
    // Connect everyone.
    double deadline = nowSeconds() + 10;
    while (nowSeconds() < deadline &&
           !std::all_of(players.begin(), players.end(), [](const Player& p) { return p.connected; }))
        serviceAll(false);
    if (roomService) {
        for (size_t i = 0; i < players.size(); ++i) {
            Player& p = players[i];
            sendMsg(p, wire::Hello{kProtocolVersion, kBenchApp, "bot" + std::to_string(i)}, 0);
            // Consecutive players share a room: with 10 per room, players 0 to 9 go to room0 and
            // player 10 opens room1.
            sendMsg(p, wire::JoinOrCreateRoom{"room" + std::to_string(i / perRoom), 0, true, true}, 0);
            enet_host_flush(p.host);
        }
        deadline = nowSeconds() + 10;
        // The view ids below are built from the actor numbers that the join replies bring, so the
        // replies are awaited first.
        while (nowSeconds() < deadline && !std::all_of(players.begin(), players.end(), [](const Player& p) { return p.inRoom; }))
            serviceAll(false);
        for (auto& p : players) {
            // Gives each actor its own range of ids: actor 3 gets 3001.
            p.viewId = p.actor * 1000 + 1;
            sendMsg(p, wire::Instantiate{p.viewId, 1, "Car", {}, {}, 0, {}}, 0);
            enet_host_flush(p.host);
        }
    }
    // Spread the senders over the period, as real clients would be.
    double start = nowSeconds() + 0.5;
    // Splits the 100 ms period into 97 slots of about 1.03 ms. Player 96 starts about 99 ms in,
    // and player 97 shares slot 0 again.
    for (size_t i = 0; i < players.size(); ++i) players[i].nextSend = start + (i % 97) * (1.0 / kRate / 97);
    double end = start + seconds;
    while (true) {
        double t = nowSeconds();
        // Sending stops at end; the extra half second collects messages still on their way.
        if (t >= end + 0.5) break;
        for (auto& p : players) {
            if (t >= p.nextSend && t < end) {
                // Steps from the planned time, not from t, so a late pass does not lower the
                // average rate.
                p.nextSend += 1.0 / kRate;
                // Reads the clock again because the earlier sends of this pass took time, which t
                // would add to the latency.
                auto d = statePacket(p.viewId, nowSeconds());
                enet_peer_send(p.peer, wire::kChannelStream, enet_packet_create(d.data(), d.size(), 0));
                enet_host_flush(p.host);
            }
        }
        serviceAll(t >= start);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The nominal sending time, without the half seconds before and after it, is what the rates
    // are divided by.
    r.seconds = seconds;
    (void)rooms;
    return r;
}

// The baseline: forwards every stream packet as it is to the other peers of its group.
struct PlainRelay {
    ENetHost* host = nullptr;
    // Set by the destroying thread and read by the relay's thread, hence atomic.
    std::atomic<bool> stop{false};
    int perRoom;
    std::thread thread;
    explicit PlainRelay(int perRoom_) : perRoom(perRoom_) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        host = enet_host_create(&a, 4000, wire::kChannelCount, 0, 0);
        // Started last, because run() uses the host at once.
        thread = std::thread([this] { run(); });
    }
    ~PlainRelay() {
        stop = true;
        // The host may be destroyed only once run() has left it; an idle loop sees the stop within
        // about 5 ms.
        thread.join();
        enet_host_destroy(host);
    }
    uint16_t port() const {
        ENetAddress b{};
        // The host was bound to port 0, so the port the system chose is asked of the socket.
        enet_socket_get_address(host->socket, &b);
        return b.port;
    }
    void run() {
        std::map<ENetPeer*, int> group;
        int joined = 0;
        while (!stop) {
            ENetEvent ev;
            // Waits up to 5 ms for the first event, then takes the rest without waiting.
            int r = enet_host_service(host, &ev, 5);
            while (r > 0) {
                // Groups fill in order of connection, not by player index: with 10 per room, the
                // first ten peers form group 0.
                if (ev.type == ENET_EVENT_TYPE_CONNECT) group[ev.peer] = joined++ / perRoom;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    int g = group[ev.peer];
                    // Each receiver gets a packet of its own with the same bytes, channel and
                    // reliability.
                    for (auto& [peer, pg] : group)
                        if (pg == g && peer != ev.peer)
                            enet_peer_send(peer, ev.channelID,
                                           enet_packet_create(ev.packet->data, ev.packet->dataLength, ev.packet->flags & ENET_PACKET_FLAG_RELIABLE));
                    enet_packet_destroy(ev.packet);
                }
                r = enet_host_service(host, &ev, 0);
            }
            // Sends what was just queued now, instead of leaving it to the next service call.
            enet_host_flush(host);
        }
    }
};

std::vector<Player> makePlayers(int n, uint16_t port) {
    std::vector<Player> ps(n);
    for (auto& p : ps) {
        // One host per player gives each its own socket, as separate clients would have.
        p.host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
        p.peer = connectTo(p.host, port);
    }
    return ps;
}

void closePlayers(std::vector<Player>& ps) {
    for (auto& p : ps) {
        // Sends the notice at once and awaits no answer, so the host can be destroyed right after.
        enet_peer_disconnect_now(p.peer, 0);
        enet_host_destroy(p.host);
    }
}

void report(const char* name, Result& r) {
    // main() indexes the same vectors for its comparison and relies on this sort.
    std::sort(r.latencies.begin(), r.latencies.end());
    double med = r.latencies.empty() ? 0 : r.latencies[r.latencies.size() / 2];
    // With 1000 samples this is index 990, and the median above is index 500.
    double p99 = r.latencies.empty() ? 0 : r.latencies[std::min(r.latencies.size() - 1, r.latencies.size() * 99 / 100)];
    std::printf("%-22s delivered %8.0f msg/s   latency median %6.3f ms   p99 %6.3f ms\n", name, r.delivered / r.seconds,
                med, p99);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    int rooms = argc > 2 ? std::atoi(argv[2]) : 10;
    int perRoom = argc > 3 ? std::atoi(argv[3]) : 10;
    enet_initialize();
    Log::configureProcess(LogLevel::Warn);
    std::printf("%d rooms x %d players, %d stream messages/s each, %.0f s per run, loopback\n", rooms, perRoom, kRate, seconds);
    // Each message goes to everyone in the room but its sender: 10 x 10 x 9 x 10 = 9000 by
    // default.
    std::printf("expected deliveries: %d msg/s\n", rooms * perRoom * (perRoom - 1) * kRate);

    Result plain, served;
    {
        PlainRelay relay(perRoom);
        auto ps = makePlayers(rooms * perRoom, relay.port());
        plain = drive(ps, rooms, perRoom, seconds, false);
        closePlayers(ps);
    }
    {
        ServerConfig cfg;
        cfg.apps = {{kBenchApp, 100000}};
        cfg.port = 0;
        cfg.logLevel = LogLevel::Warn;
        // All players come from the loopback address, so the per-address limit must exceed their
        // number: 110 for 100 players.
        cfg.maxPeersPerAddress = rooms * perRoom + 10;
        EmbeddedServer server(cfg);
        if (!server.start()) return 1;
        auto ps = makePlayers(rooms * perRoom, server.port());
        served = drive(ps, rooms, perRoom, seconds, true);
        closePlayers(ps);
        std::printf("server: %llu stream messages relayed, %llu bad\n",
                    static_cast<unsigned long long>(server.server().stats().streamsRelayed.load()),
                    static_cast<unsigned long long>(server.server().stats().badMessages.load()));
    }
    report("plain ENet relay", plain);
    report("room server", served);
    // Guards the indexing and also the division, since a run without latencies delivered nothing.
    if (!plain.latencies.empty() && !served.latencies.empty())
        std::printf("room server / plain: throughput %.3f, median latency %+.3f ms, p99 latency %+.3f ms\n",
                    (served.delivered / served.seconds) / (plain.delivered / plain.seconds),
                    served.latencies[served.latencies.size() / 2] - plain.latencies[plain.latencies.size() / 2],
                    served.latencies[served.latencies.size() * 99 / 100] - plain.latencies[plain.latencies.size() * 99 / 100]);
    return 0;
}
