// What the room server's files share: its peers, applications and rooms, and the server state
// every section works on. Private to server/room_server*.cpp.
#pragma once

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/fault_queue.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "platform/net/repeated_warnings.h"
#include "server/address_admission.h"
#include "server/room_server.h"
#include "server/room_directory.h"
#include "server/token_bucket.h"
#include "server/websocket_listener.h"

namespace vel {
// Named, not anonymous: every file of the server shares these types.
namespace roomserver {

constexpr double kMaxSendTimeSkew = 10.0;  // s a client's stamped send time may lag the server clock
constexpr int kBadForgivenPerSecond = 1;
constexpr size_t kFlushThreshold = wire::kMaxServerPacketBytes / 4;
// A peer's streams of one tick go in one packet up to this size, which leaves one ENet datagram
// unfragmented (an unreliable packet in fragments is lost whole when one of them is).
constexpr size_t kStreamPacketBytes = 1200;
constexpr int kMaxEventsPerPoll = 20000;  // then lobby updates and flushes get their turn
constexpr int kActorViewBase = NetworkView::kViewIdsPerActor;
// ENet gives up on a peer only this many silence time-outs after its last answer: our own check
// drops it at one, and the rest of the time is left for the disconnect (and its cause) to be
// retransmitted until the peer listens again.
constexpr uint32_t kEnetTimeoutFactor = 2;
constexpr uint32_t kMaxEnetPingIntervalMs = 500;  // ENet's default
constexpr uint32_t kMinEnetPingIntervalMs = 50;
constexpr double kSilenceCheckInterval = 0.02;   // s between sweeps for silent peers
// Room requests a peer may have the directory place (a fleet's costs Redis a round trip each):
// far more than a player asks, far fewer than its message rate would let through.
constexpr float kPlacementsPerSecond = 4;
constexpr float kPlacementBurst = 10;
// Rooms' stream phases are spread over this many seconds (a 10 Hz sender's interval) in steps:
// rooms whose senders all aimed at the same moment would land on the server at once, more than
// its socket's buffer holds.
constexpr double kPhaseSpread = 0.1;
constexpr double kPhaseStep = 0.001;
// A member that streamed within this long is one whose state a receiver's round waits for.
constexpr double kStreamerWindow = 1.0;
constexpr double kStreamerRecount = 0.25;  // s between recounts of a room's streaming members
// A client sent elsewhere that asks here again for the same room within this long came back
// unserved: long enough for its connect there to time out, short enough not to take a later
// visit for it.
constexpr double kReturnWindow = 30.0;
constexpr size_t kMaxSentAway = 4096;  // remembered at once
// A WebSocket packet's channel follows from what it carries (stream messages or the rest).
constexpr uint8_t kChannelOfContent = 0xff;

inline double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The address without its port: what the per-address limits count by.
inline std::string hostText(const ENetAddress& a) {
    char buf[64] = {0};
    enet_address_get_host_ip(&a, buf, sizeof buf);
    return buf;
}

inline std::string addressText(const ENetAddress& a) { return hostText(a) + ":" + std::to_string(a.port); }

// What a peer chose (a nickname, an application id, a room name) as it may go into a log line:
// control characters (C0, DEL, and C1 as UTF-8) become '?', so none reaches a terminal or a
// log reader.
inline std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) {
            out += '?';
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f &&
                   static_cast<unsigned char>(s[i + 1]) >= 0x80) {
            out += '?';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// s between the lines that sum up what the admission dropped.
constexpr double kAdmissionReportInterval = 10.0;

struct Room;
struct App;

struct Peer {
    uint64_t id = 0;
    ENetPeer* enet = nullptr;  // a datagram peer, or
    uint64_t ws = 0;           // a WebSocket peer's connection
    double heardAt = 0;        // steady clock: a WebSocket peer's last frame
    uint32_t host = 0;  // IPv4 address, for the per-address limit
    std::string address;
    double connectedAt = 0;  // steady clock
    App* app = nullptr;
    std::string nickname;
    bool welcomed = false;
    bool closing = false;  // refused, kicked or sent elsewhere: ignore what else it sends
    bool moved = false;    // sent to another server: it counts there, not here
    double movedAt = 0;    // steady clock: when it was sent, 0 once it was told to go
    bool inLobby = false;
    Room* room = nullptr;
    int actor = 0;
    TokenBucket messages;
    TokenBucket bad;
    TokenBucket placements{kPlacementsPerSecond, kPlacementBurst};
    CallPolicy::PeerState calls;
    wire::PacketWriter reliable;
    wire::PacketWriter stream;
    // Senders whose states wait in `stream` since this peer's last round was sent: once it holds
    // one from every other streaming member of the room the round goes out, before the tick.
    std::vector<int> roundSenders;
    double streamSince = 0;      // steady clock: when the oldest state in `stream` came; 0: none
    double lastStreamAt = -1e9;  // steady clock: when this peer last sent a stream packet
};

struct Room {
    std::string name;
    App* app = nullptr;
    int maxPlayers = 0;
    bool isOpen = true;
    bool inLobby = true;
    NetProperties properties;
    std::map<int, Peer*> actors;                 // actor order
    std::map<int, NetProperties> playerProps;    // by actor
    int nextActor = 1;
    int master = 0;
    std::map<int, wire::InstantiatedEntry> cache;  // by first view number
    std::unordered_map<int, int> viewObject;       // every cached view number -> first view number
    double streamPhase = -1;  // s after each tick-aligned interval its senders aim at; -1 until placed
    int streamers = 0;        // members that streamed within kStreamerWindow, as last counted
    double streamersCountedAt = -1e9;
};

struct App {
    AppConfig config;
    int users = 0;
    std::map<std::string, std::unique_ptr<Room>> rooms;
    std::set<Peer*> lobby;
    bool lobbyDirty = false;
    uint64_t listedVersion = 0;  // the directory's version the lobby last got
};

struct InPacket {
    uint64_t peer;
    uint8_t channel;
    std::vector<uint8_t> data;
};
struct OutPacket {
    uint64_t peer;
    uint8_t channel;
    std::vector<uint8_t> data;
};

} // namespace roomserver
using namespace roomserver;

struct RoomServer::Impl : WebSocketListener::Handler {
    RoomServer& owner;
    ServerConfig& cfg;
    ServerStats& stats;
    Log log{"server"};
    // The datagram door: one ENet host, or, past one host's most peers, several sharing the
    // port (SO_REUSEPORT: the kernel hands each client address to one of them for good).
    std::vector<ENetHost*> hosts;
    int hostsReady = -1;  // epoll set of the hosts' sockets, when there are several
    std::unique_ptr<WebSocketListener> ws;  // the WebSocket door, when configured
    std::unordered_map<uint64_t, uint64_t> wsPeers;  // WebSocket connection -> peer
    double started = steadyNow();
    uint64_t nextPeerId = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Peer>> peers;
    std::map<std::string, App> apps;
    double lastLobbyUpdate = 0;
    double lastSilenceCheck = 0;
    double tickInterval = 1.0 / 30;
    double nextTick = 0;  // steady clock, on the grid of the shared clock's ticks
    bool roundsSent = false;  // streams handed to ENet between ticks, to go out after this service
    // (deadline, peer) in the order the receivers' first held states came: held no longer than
    // cfg.streamHold.
    std::deque<std::pair<double, uint64_t>> streamDeadlines;
    FaultQueue<InPacket> inFaults;
    FaultQueue<OutPacket> outFaults;
    CallPolicy callPolicy;
    // Per address, for every door: how many connections, and the back-off of one that keeps
    // opening more.
    AddressAdmission admission;
    double lastAdmissionReport = 0;
    // Lines a peer can make the server repeat at will (refusals, drops, bad messages): the first
    // of each kind, then one a second that counts the rest.
    RepeatedWarnings repeated;
    std::shared_ptr<RoomDirectory> directory;  // when this server is one of several
    // Clients sent to another server a moment ago, oldest first: one that asks here again for the
    // same room came back unserved.
    struct SentAway {
        uint64_t peer = 0;
        uint32_t host = 0;
        std::string nickname, app, room;
        std::string toHost;
        uint16_t toPort = 0;
        double at = 0;  // steady clock
    };
    std::deque<SentAway> sentAway;
    int shard = 0;

    Impl(RoomServer& o, ServerConfig& c, ServerStats& s)
        : owner(o), cfg(c), stats(s), inFaults(c.incoming, 0x73696e), outFaults(c.outgoing, 0x736f7574),
          callPolicy(c.callLimits) {
        for (const auto& a : cfg.apps) apps[a.id].config = a;
        tickInterval = cfg.tickRate > 0 ? 1.0 / cfg.tickRate : 0.0;
    }

    double now() const { return steadyNow() - started; }

    // The server whose host is being serviced on this thread (for the host's intercept).
    static inline thread_local Impl* serving = nullptr;
    // ENet's look at every datagram before it handles it: a connect from an address that is
    // backed off is dropped there, before ENet makes a peer of it or answers.
    static int ENET_CALLBACK interceptConnect(ENetHost* host, ENetEvent* event);
    bool ownsHost(const ENetHost* h) const { return std::find(hosts.begin(), hosts.end(), h) != hosts.end(); }
    void flushHosts() {
        for (ENetHost* h : hosts) enet_host_flush(h);
    }

    // ------------------------------------------------------------ sending
    void send(Peer& p, const wire::Message& m);
    // ms since the peer last acknowledged anything (ENet answers our pings even when idle).
    uint32_t silentForMs(const Peer& p) const;
    void sendStream(Peer& p, const wire::Message& m);
    void transmit(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data);
    void flushWriter(Peer& p, wire::PacketWriter& w, uint8_t channel);
    void flushStream(Peer& p);
    void flushPeer(Peer& p);
    void flushAll();
    // After a stream packet from p: every receiver in its room whose round is complete gets it.
    void sendCompleteRounds(Peer& p);
    // Sends the rounds held for cfg.streamHold; the time until the next one is due (s, or -1).
    double sendHeldRounds();
    // The schedule the room's senders aim at (placing the room on the least used phase first).
    wire::StreamSchedule scheduleOf(Room& r);
    void toRoom(Room& r, const wire::Message& m, Peer* except = nullptr);

    // ------------------------------------------------------------ peers
    // A line of a kind peers can repeat at will, through `repeated`.
    void logRepeated(LogLevel level, std::string_view kind, std::string line) {
        repeated.write(log, level, kind, printable(line), steadyNow());
    }
    // Writes what the admission dropped since the last report (every kAdmissionReportInterval).
    void reportAdmission(double t, bool now = false);
    void refuse(Peer& p, DisconnectCause cause, const std::string& why);
    void bad(Peer& p, const std::string& why);
    // Whether a new connection of either door from the address may have a peer (both doors
    // count against one limit per address); logs the refusal.
    bool admit(uint32_t addr, const std::string& host, const std::string& address, double t);
    Peer& addPeer(uint32_t addr, std::string address, double t);
    void onConnect(ENetPeer* e);
    void onDisconnect(ENetPeer* e, bool timedOut);
    void forget(Peer& p, bool timedOut);
    // Ends the peer's connection with a cause: after what is queued for it, or at once.
    void dropPeer(Peer& p, DisconnectCause cause, bool afterQueue);
    bool connected(const Peer& p) const { return p.enet || p.ws; }
    const char* doorOf(const Peer& p) const { return p.ws ? "WebSocket" : "ENet"; }

    // ------------------------------------------------------------ the WebSocket door
    bool startWebSocket(uint16_t port);
    Peer* wsPeer(uint64_t conn);
    void onAccepted(uint64_t conn, uint32_t ipv4, const std::string& host, const std::string& address) override;
    void onRefusedUpgrade(uint64_t conn, const std::string& why) override;
    void onMessage(uint64_t conn, std::vector<uint8_t>& data, bool binary) override;
    void onHeard(uint64_t conn) override;
    void onClosed(uint64_t conn, uint16_t closeCode, bool oversize, const std::string& why) override;
    void transmitWebSocket(Peer& p, uint8_t channel, const std::vector<uint8_t>& data);
    // Takes the peer out of its room, lobby and application (it stays a peer until ENet lets go).
    void detach(Peer& p);
    // Whether the peer counts against its address's connection limit: once it said hello, or
    // while it still may.
    bool holdsAddressSlot(const Peer& p, double t) const;
    // Drops peers that have not answered for the silence time-out while ENet still holds their
    // connection, so the disconnect carries ServerTimeout: a peer that was only frozen reads it
    // when it services its socket again, instead of taking the silence for the server's. Drops
    // the same way peers that did not say hello within the hello time-out.
    void dropSilentPeers();
    void noteBufferedBytes();
    Peer* peerOf(ENetPeer* e);
    void onPacket(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data);
    void onEvent(ENetEvent& ev);
    // Once per server tick: silence checks, lobby updates, and every peer's packets.
    void tick();

    // ------------------------------------------------------------ rooms
    static int lowestActor(const Room& r) { return r.actors.empty() ? 0 : r.actors.begin()->first; }
    wire::PlayerEntry entryOf(Room& r, int actor);
    void enter(Peer& p, Room& r, bool created);
    void leaveRoom(Peer& p, bool tellSelf);
    void updateRoomCount();
    void failOp(Peer& p, wire::Operation op, int16_t code, const std::string& why);
    Room* createRoom(Peer& p, const std::string& name, int maxPlayers, bool inLobby, bool isOpen);
    bool canJoin(Peer& p, Room& r);
    Room* findRoom(Peer& p, const std::string& name);
    bool checkRoomRequest(Peer& p, wire::Operation op);
    void sendLobby(Peer& p);
    // False after telling the peer which server serves the room instead, or why none can.
    bool servedHere(Peer& p, wire::Operation op, const std::string& room, bool create);
    // Whether p (a new connection) is a client this server sent elsewhere for `room` a moment
    // ago; when so, the directory learns that the endpoint did not serve it.
    void noteReturn(Peer& p, const std::string& room, double t);
    void publishLobby(App& app);
    void lobbyUpdates();
    bool mergeLimited(NetProperties& into, const NetProperties& update, int maxKeys);
    double clampSentTime(double t) const;

    // ------------------------------------------------------------ messages
    void handle(Peer& p, wire::Message& msg);
    void on(Peer& p, wire::Hello& m);
    // At once, not at the next tick: the client's clock takes the round trip for the way there
    // and back.
    void on(Peer& p, wire::Ping& m) {
        send(p, wire::Pong{m.clientTime, now()});
        if (tickInterval > 0) {
            flushWriter(p, p.reliable, wire::kChannelReliable);
            roundsSent = true;
        }
    }
    void on(Peer& p, wire::SetNickname& m);
    void on(Peer& p, wire::JoinLobby&);
    void on(Peer& p, wire::CreateRoom& m);
    void on(Peer& p, wire::JoinRoom& m);
    void on(Peer& p, wire::JoinOrCreateRoom& m);
    void on(Peer& p, wire::LeaveRoom&);
    void on(Peer& p, wire::SetRoomProperties& m);
    void on(Peer& p, wire::SetPlayerProperties& m);
    void on(Peer& p, wire::SetMaxPlayers& m);
    // Who owns a view in this room: the instantiating actor, or the master for scene views.
    int viewOwner(Room& r, int viewId);
    void on(Peer& p, wire::SendRpc& m);
    void on(Peer& p, wire::SendStream& m);
    void on(Peer& p, wire::Instantiate& m);
    void on(Peer& p, wire::Destroy& m);
    // Server-to-client messages coming from a client.
    template <class M>
    void on(Peer& p, M& m) {
        bad(p, std::string("unexpected ") + wire::msgTypeName(wire::typeOf(wire::Message(m))));
    }
};

} // namespace vel
