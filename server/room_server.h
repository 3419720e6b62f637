// The room server: applications, their default lobby and rooms, players, properties, relayed
// calls and streams, and the cache of network-instantiated objects. Single-threaded: one
// thread calls start() and then poll() or run(); stats(), requestStop() and setLiveSettings()
// may be called from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "server/server_config.h"

namespace vel {

class Log;
class RoomDirectory;

struct ServerStats {
    std::atomic<uint64_t> connections{0};      // connects accepted since start
    std::atomic<uint64_t> peers{0};            // connected now
    std::atomic<uint64_t> rooms{0};            // open rooms now
    std::atomic<uint64_t> messagesIn{0};
    std::atomic<uint64_t> streamsRelayed{0};   // stream messages handed to receivers
    std::atomic<uint64_t> rpcsRelayed{0};
    std::atomic<uint64_t> badMessages{0};      // malformed, over-limit or forbidden, dropped
    std::atomic<uint64_t> refused{0};          // connections refused (version, application, limits)
    std::atomic<uint64_t> backedOff{0};        // connects dropped unanswered: their address was backed off
    std::atomic<uint64_t> kicked{0};           // peers dropped for bad messages
    std::atomic<uint64_t> timedOut{0};         // peers dropped for silence
    std::atomic<uint64_t> noHello{0};          // peers dropped for not saying hello in time
    std::atomic<uint64_t> rpcsRefused{0};      // calls for a view the room does not have, not relayed
    std::atomic<uint64_t> callsLimited{0};     // calls over their call limit (too long, too fast), not relayed
    std::atomic<uint64_t> sentElsewhere{0};    // room requests answered with the server that serves the room
    std::atomic<uint64_t> cameBackUnserved{0}; // clients sent elsewhere that asked here again for the room
    std::atomic<uint64_t> directoryRefusals{0};  // room requests refused: the directory could not be reached
    // Most bytes the transport held at once for peers, received but not yet delivered (packets
    // being reassembled or waiting for an earlier one), as seen after each service.
    std::atomic<uint64_t> bufferedBytesPeak{0};
    // ENet hosts on the datagram port: one, or past one host's 4,095 peers several.
    std::atomic<uint64_t> datagramHosts{0};
    // The WebSocket door (its peers are counted above as well).
    std::atomic<uint64_t> webSocketConnections{0};  // TCP connections accepted since start
    std::atomic<uint64_t> webSocketPeers{0};        // connected now
    std::atomic<uint64_t> webSocketRefusedUpgrades{0};  // wrong origin, or no WebSocket request
    std::atomic<uint64_t> webSocketOversize{0};     // peers dropped for a message over the limit
    std::atomic<uint64_t> webSocketStreamDrops{0};  // stream packets a slow reader was behind on, not sent
    std::atomic<uint64_t> webSocketOverflows{0};    // peers dropped: their reliable data waiting passed the bound
    std::atomic<uint64_t> webSocketWaitingPeak{0};  // most bytes waiting for one WebSocket peer
    // Packets as the protocol has them (either door), without the transport's framing.
    std::atomic<uint64_t> packetsIn{0};
    std::atomic<uint64_t> bytesIn{0};
    std::atomic<uint64_t> packetsOut{0};
    std::atomic<uint64_t> bytesOut{0};

    // Ticks by how long they took: tickCounts[i] counts those up to kTickBuckets[i] s (not
    // cumulative), the last slot the longer ones.
    static constexpr std::array<double, 10> kTickBuckets{0.0001, 0.00025, 0.0005, 0.001, 0.0025,
                                                         0.005,  0.01,    0.025,  0.05,  0.1};
    std::array<std::atomic<uint64_t>, kTickBuckets.size() + 1> tickCounts{};
    std::atomic<uint64_t> tickNanoseconds{0};  // their sum
    void recordTick(double seconds) {
        size_t i = 0;
        while (i < kTickBuckets.size() && seconds > kTickBuckets[i]) ++i;
        tickCounts[i].fetch_add(1, std::memory_order_relaxed);
        tickNanoseconds.fetch_add(static_cast<uint64_t>(std::max(0.0, seconds) * 1e9), std::memory_order_relaxed);
    }
};

class RoomServer {
public:
    explicit RoomServer(ServerConfig config);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Makes this server shard `index` of the directory's (the shards of this process, or the
    // endpoints of this process in a fleet); before start().
    void joinShards(std::shared_ptr<RoomDirectory> directory, int index);
    // Binds the UDP socket. False (and a line at config().bindFailureLevel) when the address is
    // taken or invalid.
    bool start();
    // The bound port (the chosen one when the configuration asked for 0).
    uint16_t port() const { return port_; }
    // The WebSocket door's TCP port; 0 when it has none.
    uint16_t webSocketPort() const { return wsPort_; }
    // Serves for at most timeoutMs, then returns.
    void poll(int timeoutMs);
    // Serves until requestStop(); then tells every peer and returns.
    void run();
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

    // Seconds on the shared clock (since the server started).
    double now() const;
    const ServerStats& stats() const { return stats_; }
    // The server's log (a test may capture its lines from another thread).
    Log& log();
    const ServerConfig& config() const { return config_; }
    // The limits of a configuration read again (takeLiveSettings), taken at the next poll on
    // the server's own thread; connected peers get the new message budgets at once.
    void setLiveSettings(const ServerConfig& wanted);
    // Until the server's thread took them.
    bool liveSettingsPending() const { return livePending_.load(); }

    struct Impl;

private:
    ServerConfig config_;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    uint16_t wsPort_ = 0;
    std::atomic<bool> stop_{false};
    ServerStats stats_;
    std::mutex liveMu_;
    std::optional<ServerConfig> liveWanted_;  // under liveMu_
    std::atomic<bool> livePending_{false};
    void takeLiveSettings();
};

} // namespace vel
