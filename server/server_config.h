// Settings of one room server: where it listens, the applications it serves and the limits
// that keep one misbehaving peer from hurting the others. Loaded from a JSON file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/net_types.h"
#include "server/call_policy.h"

namespace vel {

struct AppConfig {
    std::string id;          // application identifier the clients send
    int maxUsers = 1000;     // concurrent connected users, >= 1
};

inline constexpr float kServerTickRate = 100;

struct ServerConfig {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = kDefaultServerPort;       // 0 picks a free port (tests)
    // TCP port of the WebSocket door (the players of a web page); -1: none, 0: a free one
    // (tests). With shards, shard i listens on this port + i, as for the datagram port.
    int webSocketPort = -1;
    // Origins a page may connect from (the upgrade's Origin header, e.g. "https://play.example");
    // empty: any, with a warning at start.
    std::vector<std::string> allowedOrigins;
    // Folder of the page's files, served over HTTP on the WebSocket port (--web-root); empty: none.
    std::string webRoot;
    // Whether start() fails when the WebSocket port cannot be bound. The embedded default goes
    // on with its datagram door alone (the same number over TCP may be someone's connection).
    bool webSocketRequired = true;
    // Bytes that may wait for one WebSocket peer that does not read: reliable data past this
    // drops it (ServerTimeout, as a datagram peer that stopped answering), stream batches it is
    // behind on are dropped before. At least a protocol packet (1 MiB).
    int webSocketQueueBytes = 2 * 1024 * 1024;
    // The applications served: only what a configuration names (the file's "applications", the
    // game's own configuration for the server it embeds); a server serving none does not start.
    std::vector<AppConfig> apps;
    LogLevel logLevel = LogLevel::Info;
    // TCP port of the operators' HTTP endpoint (/metrics, /healthz) on the bind address; -1: none,
    // 0: a free one (tests).
    int metricsPort = -1;
    // velmora-server's log file (rotated by size like the game's; reopened on SIGHUP); empty:
    // standard error only.
    std::string logFile;

    float silenceTimeout = 10.0f;             // s without an answer from a peer until it is dropped
    float helloTimeout = 3.0f;                // s a new connection has to say hello before it is dropped
    int maxPeers = 4000;                      // ENet peer slots (past 4095: several hosts on the port)
    int maxPeersPerAddress = 16;              // concurrent connections from one IP address
    int maxRoomsPerApp = 500;
    int maxCachedObjectsPerRoom = 256;
    int maxCachedObjectsPerPlayer = 32;
    int maxRoomProperties = 64;               // keys per room
    int maxPlayerProperties = 64;             // keys per player
    float messagesPerSecond = 300;            // token bucket refill per peer
    float messageBurst = 600;                 // token bucket size per peer
    int maxBadMessages = 20;                  // bad messages (with 1 forgiven per second) before a kick
    // Server ticks per second: each tick sends every peer what it is owed, its streams in one
    // packet where they fit. 0: after every service of the socket, which adds no wait (the
    // embedded server; the tests, whose worlds run faster than real time); velmora-server
    // ticks at kServerTickRate unless its configuration says otherwise.
    float tickRate = 0;
    // s a stream state may wait (with ticks) for the rest of its receiver's round: the states of
    // the room's other streaming members, aimed at the same moment of the room's schedule. The
    // round goes out when complete, when its packet is full, or after this long.
    float streamHold = 0.003f;
    int shards = 1;                           // velmora-server's shards (ShardedServer)
    // The fleet's room directory, redis://[:password@]host[:port][/database]; empty: this
    // process alone serves its clients' rooms.
    std::string directory;
    // Where the fleet sends clients to reach this server; empty: the bind address (127.0.0.1
    // for a wildcard bind).
    std::string publicAddress;
    float lobbyUpdateInterval = 0.5f;         // s between room-list updates to lobby members
    std::vector<CallLimit> callLimits = defaultCallLimits();  // per call name: text length and rate
    NetFaults incoming;                       // added to what the server receives (tests, benchmarks)
    NetFaults outgoing;                       // added to what the server sends
    // How a failed bind is logged. The game's embedded default expects the port to be taken
    // whenever another server already runs there; a standalone server that cannot bind is broken.
    LogLevel bindFailureLevel = LogLevel::Error;

};

struct ConfigResult {
    bool ok = false;
    std::string error;
    ServerConfig config;
};

// SIGHUP: what a running server takes from its configuration read again. The limits and the
// log level of `wanted` go into `running`; returns "key: old -> new" for each that changed. Keys
// that differ but need a restart (ports, addresses, applications, shards, the directory...) are
// named in `restartOnly` and left as they run.
std::vector<std::string> takeLiveSettings(ServerConfig& running, const ServerConfig& wanted,
                                          std::vector<std::string>& restartOnly);

// Reads a JSON file; keys that are absent keep their defaults. See docs/net.md for the keys.
ConfigResult loadServerConfig(const std::filesystem::path& file, ServerConfig base = {});
ConfigResult parseServerConfig(const std::string& json, ServerConfig base = {});

} // namespace vel
