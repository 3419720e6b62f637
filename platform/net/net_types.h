// Plain records and codes of the room service shared by the client binding and the server:
// connection settings, room options, lobby listings, disconnect causes and return codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vel {

// Bumped whenever a message changes shape; a client of another version is refused.
inline constexpr int kProtocolVersion = 5;
inline constexpr uint16_t kDefaultServerPort = 47650;

// Added delay, jitter and loss on one direction of a link (tests and benchmarks only).
struct NetFaults {
    int delayMs = 0;          // ms added to every packet, >= 0, default 0
    int jitterMs = 0;         // ms, uniform extra 0..jitter on top of the delay, default 0
    float lossPercent = 0;    // 0..100, share of unreliable packets dropped, default 0
    // 0..100, share of unreliable packets delivered twice, default 0. Reliable packets are
    // neither lost nor doubled here: the transport below already hides both from them.
    float duplicatePercent = 0;
    bool active() const { return delayMs > 0 || jitterMs > 0 || lossPercent > 0 || duplicatePercent > 0; }
};

struct ServerAddress {
    std::string host;
    uint16_t port = kDefaultServerPort;
    bool operator==(const ServerAddress&) const = default;
};

// How a client reaches its server: datagrams, or a WebSocket (what a web page has).
enum class NetTransport : uint8_t { Enet, WebSocket };
const char* netTransportName(NetTransport t);

struct RoomClientSettings {
    std::string appId;                     // application identifier: players meet only within one
    std::string host = "127.0.0.1";        // server name or address
    uint16_t port = kDefaultServerPort;    // server port: UDP, or TCP for a WebSocket
#ifdef __EMSCRIPTEN__
    NetTransport transport = NetTransport::WebSocket;  // all a page has
#else
    NetTransport transport = NetTransport::Enet;
#endif
    // More servers of the same fleet, after host:port in the order tried: a connect that finds
    // no server goes on to the next, and after the server this client was on went silent the
    // next connect starts at the one after it. A list names a fleet: no embedded server then.
    std::vector<ServerAddress> moreServers;
    int protocolVersion = kProtocolVersion;
    float connectTimeout = 5.0f;           // s until an unanswered connect gives ServerUnreachable
    float timeout = 10.0f;                 // s of silence from the server until ClientTimeout (the game: 5)
    float pingInterval = 1.0f;             // s between clock pings
    NetFaults outgoing;                    // test shim on what this client sends
    NetFaults incoming;                    // test shim on what this client receives
};

struct RoomOptions {
    int maxPlayers = 0;            // player limit, 0 = no limit
    bool inLobby = true;           // listed in the default lobby's room list
    bool isOpen = true;            // a closed room refuses joins
};

// One entry of the lobby's room list.
struct RoomInfo {
    std::string name;
    int playerCount = 0;
    int maxPlayers = 0;            // 0 = no limit
    bool isOpen = true;
};

// One entry of the lobby statistics.
struct LobbyInfo {
    std::string name;              // "" is the default lobby
    int playerCount = 0;           // players in the lobby and in its rooms
    int roomCount = 0;
};

enum class DisconnectCause : uint8_t {
    None,
    DisconnectByClient,       // this client asked for it
    ClientTimeout,            // the server went silent
    ServerTimeout,            // the server dropped this client for silence
    ServerUnreachable,        // nothing answered the connect
    ConcurrentUserLimit,      // the application's limit of concurrent users is reached
    UnknownApplication,       // the server does not serve this application identifier
    ProtocolMismatch,         // another protocol version
    DisconnectByServer,       // the server shut down or dropped this client
    TooManyBadMessages,       // the server dropped this client for malformed or over-limit traffic
    TooManyConnections,       // too many peers from this address
};
const char* disconnectCauseName(DisconnectCause c);

// Return codes of failed room operations (signed 16-bit on the wire).
namespace ReturnCode {
inline constexpr int16_t Ok = 0;
inline constexpr int16_t RoomFull = 101;
inline constexpr int16_t RoomNotFound = 102;
inline constexpr int16_t RoomNameTaken = 103;
inline constexpr int16_t RoomClosed = 104;
inline constexpr int16_t TooManyRooms = 105;
inline constexpr int16_t InvalidRequest = 106;   // bad name, not ready, already in a room
inline constexpr int16_t NotConnected = 107;     // the client could not send the request
inline constexpr int16_t DirectoryUnavailable = 108;  // the fleet's room directory cannot be reached
inline constexpr int16_t TooManyMoves = 109;     // servers kept sending the request on to others
} // namespace ReturnCode

} // namespace vel
