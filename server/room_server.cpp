#include "server/room_server.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/net/fault_queue.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "server/token_bucket.h"

namespace vel {
namespace {

constexpr double kMaxSendTimeSkew = 10.0;  // s a client's stamped send time may lag the server clock
constexpr int kBadForgivenPerSecond = 1;
constexpr size_t kFlushThreshold = wire::kMaxServerPacketBytes / 4;
constexpr int kMaxEventsPerPoll = 20000;  // then lobby updates and flushes get their turn
constexpr int kActorViewBase = NetworkView::kViewIdsPerActor;
// ENet gives up on a peer only this many silence time-outs after its last answer: our own check
// drops it at one, and the rest of the time is left for the disconnect (and its cause) to be
// retransmitted until the peer listens again.
constexpr uint32_t kEnetTimeoutFactor = 2;
constexpr uint32_t kMaxEnetPingIntervalMs = 500;  // ENet's default
constexpr uint32_t kMinEnetPingIntervalMs = 50;
constexpr double kSilenceCheckInterval = 0.02;   // s between sweeps for silent peers

double steadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string addressText(const ENetAddress& a) {
    char buf[64] = {0};
    enet_address_get_host_ip(&a, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(a.port);
}

struct Room;
struct App;

struct Peer {
    uint64_t id = 0;
    ENetPeer* enet = nullptr;
    uint32_t host = 0;  // IPv4 address, for the per-address limit
    std::string address;
    App* app = nullptr;
    std::string nickname;
    bool welcomed = false;
    bool closing = false;  // refused or kicked: ignore what else it sends
    bool inLobby = false;
    Room* room = nullptr;
    int actor = 0;
    TokenBucket messages;
    TokenBucket bad;
    wire::PacketWriter reliable;
    wire::PacketWriter stream;
};

struct CachedEntry {
    wire::InstantiatedEntry entry;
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
};

struct App {
    AppConfig config;
    int users = 0;
    std::map<std::string, std::unique_ptr<Room>> rooms;
    std::set<Peer*> lobby;
    bool lobbyDirty = false;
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

} // namespace

struct RoomServer::Impl {
    RoomServer& owner;
    ServerConfig& cfg;
    ServerStats& stats;
    Log log{"server"};
    ENetHost* host = nullptr;
    double started = steadyNow();
    uint64_t nextPeerId = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Peer>> peers;
    std::map<std::string, App> apps;
    double lastLobbyUpdate = 0;
    double lastSilenceCheck = 0;
    FaultQueue<InPacket> inFaults;
    FaultQueue<OutPacket> outFaults;

    Impl(RoomServer& o, ServerConfig& c, ServerStats& s)
        : owner(o), cfg(c), stats(s), inFaults(c.incoming, 0x73696e), outFaults(c.outgoing, 0x736f7574) {
        for (const auto& a : cfg.apps) apps[a.id].config = a;
    }

    double now() const { return steadyNow() - started; }

    // ------------------------------------------------------------ sending
    void send(Peer& p, const wire::Message& m) {
        if (p.closing) return;
        p.reliable.add(m);
        if (p.reliable.size() > kFlushThreshold) flushPeer(p);
    }
    // ms since the peer last acknowledged anything (ENet answers our pings even when idle).
    uint32_t silentForMs(const Peer& p) const {
        if (!p.enet) return 0;
        return ENET_TIME_DIFFERENCE(enet_time_get(), p.enet->lastReceiveTime);
    }
    void sendStream(Peer& p, const wire::Message& m) {
        if (p.closing) return;
        // A peer that stopped reading (a stalled frame) would have its socket buffer filled with
        // stale states, and the disconnect that tells it why it was dropped would be lost behind
        // them. Streams are superseded by the next one anyway.
        if (silentForMs(p) > static_cast<uint32_t>(cfg.silenceTimeout * 500)) return;
        p.stream.add(m);
        if (p.stream.size() > kFlushThreshold) flushPeer(p);
    }
    void transmit(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data) {
        auto it = peers.find(peerId);
        if (it == peers.end() || !it->second->enet) return;
        uint32_t flags = channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
        ENetPacket* pk = enet_packet_create(data.data(), data.size(), flags);
        if (enet_peer_send(it->second->enet, channel, pk) != 0) enet_packet_destroy(pk);
    }
    void flushPeer(Peer& p) {
        auto out = [&](wire::PacketWriter& w, uint8_t channel) {
            if (w.empty()) return;
            std::vector<uint8_t> data = w.finish();
            w.clear();
            if (outFaults.active()) outFaults.push(OutPacket{p.id, channel, std::move(data)}, steadyNow(), channel != wire::kChannelReliable);
            else transmit(p.id, channel, data);
        };
        out(p.reliable, wire::kChannelReliable);
        out(p.stream, wire::kChannelStream);
    }
    void flushAll() {
        for (auto& [id, p] : peers) flushPeer(*p);
        outFaults.popReady(steadyNow(), [&](OutPacket& o) { transmit(o.peer, o.channel, o.data); });
        enet_host_flush(host);
    }
    void toRoom(Room& r, const wire::Message& m, Peer* except = nullptr) {
        for (auto& [actor, p] : r.actors)
            if (p != except) send(*p, m);
    }

    // ------------------------------------------------------------ peers
    void refuse(Peer& p, DisconnectCause cause, const std::string& why) {
        log.info("refused " + p.address + ": " + why);
        ++stats.refused;
        send(p, wire::Refused{static_cast<uint8_t>(cause), why});
        flushPeer(p);
        p.closing = true;
        enet_peer_disconnect_later(p.enet, static_cast<uint32_t>(cause));
    }

    void bad(Peer& p, const std::string& why) {
        ++stats.badMessages;
        log.warn("bad message from " + p.address + (p.actor ? " (actor " + std::to_string(p.actor) + ")" : "") +
                 " dropped: " + why);
        if (!p.bad.take(steadyNow()) && !p.closing) {
            log.info("kicked " + p.address + ": too many bad messages");
            ++stats.kicked;
            p.closing = true;
            leaveRoom(p, false);
            enet_peer_disconnect_later(p.enet, static_cast<uint32_t>(DisconnectCause::TooManyBadMessages));
        }
    }

    void onConnect(ENetPeer* e) {
        auto p = std::make_unique<Peer>();
        p->id = nextPeerId++;
        p->enet = e;
        p->host = e->address.host;
        p->address = addressText(e->address);
        p->messages = TokenBucket(cfg.messagesPerSecond, cfg.messageBurst);
        p->bad = TokenBucket(kBadForgivenPerSecond, static_cast<float>(cfg.maxBadMessages));
        // Silence is judged by dropSilentPeers (so the peer can be told); ENet's own time-out
        // is the backstop that frees the slot when the peer never listens again. Pings often
        // enough that a live peer never looks half-silent.
        auto ms = static_cast<uint32_t>(cfg.silenceTimeout * 1000);
        enet_peer_timeout(e, 32, ms * kEnetTimeoutFactor, ms * kEnetTimeoutFactor);
        enet_peer_ping_interval(e, std::clamp(ms / 4, kMinEnetPingIntervalMs, kMaxEnetPingIntervalMs));
        e->data = reinterpret_cast<void*>(static_cast<uintptr_t>(p->id));
        int sameAddress = 0;
        for (auto& [id, q] : peers)
            if (q->host == p->host) ++sameAddress;
        Peer& ref = *p;
        peers[p->id] = std::move(p);
        ++stats.connections;
        stats.peers = peers.size();
        if (sameAddress >= cfg.maxPeersPerAddress) {
            log.info("refused " + ref.address + ": too many connections from its address");
            ++stats.refused;
            ref.closing = true;
            enet_peer_disconnect_later(e, static_cast<uint32_t>(DisconnectCause::TooManyConnections));
        }
    }

    void onDisconnect(ENetPeer* e, bool timedOut) {
        auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->data));
        auto it = peers.find(id);
        if (it == peers.end()) return;
        Peer& p = *it->second;
        if (timedOut && !p.closing) ++stats.timedOut;
        log.info("disconnected " + p.address + (p.nickname.empty() ? "" : " \"" + p.nickname + "\"") +
                 (timedOut && !p.closing ? " (silent)" : ""));
        leaveRoom(p, false);
        if (p.app) {
            p.app->lobby.erase(&p);
            if (p.welcomed) --p.app->users;
            p.app->lobbyDirty = true;
        }
        p.enet = nullptr;
        peers.erase(it);
        stats.peers = peers.size();
    }

    // Drops peers that have not answered for the silence time-out while ENet still holds their
    // connection, so the disconnect carries ServerTimeout: a peer that was only frozen reads it
    // when it services its socket again, instead of taking the silence for the server's.
    void dropSilentPeers() {
        double t = steadyNow();
        if (t - lastSilenceCheck < kSilenceCheckInterval) return;
        lastSilenceCheck = t;
        auto limit = static_cast<uint32_t>(cfg.silenceTimeout * 1000);
        for (auto& [id, q] : peers) {
            Peer& p = *q;
            if (p.closing || !p.enet || silentForMs(p) < limit) continue;
            log.info("dropped " + p.address + (p.nickname.empty() ? "" : " \"" + p.nickname + "\"") + ": silent for " +
                     std::to_string(silentForMs(p)) + " ms");
            ++stats.timedOut;
            p.closing = true;
            leaveRoom(p, false);
            if (p.app) {
                p.app->lobby.erase(&p);
                if (p.welcomed) --p.app->users;
                p.app->lobbyDirty = true;
                p.app = nullptr;
            }
            // Not disconnect_later: what is queued for a peer that does not answer would hold
            // the disconnect back for good.
            enet_peer_disconnect(p.enet, static_cast<uint32_t>(DisconnectCause::ServerTimeout));
        }
    }

    Peer* peerOf(ENetPeer* e) {
        auto it = peers.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->data)));
        return it == peers.end() ? nullptr : it->second.get();
    }

    void onPacket(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data) {
        auto it = peers.find(peerId);
        if (it == peers.end()) return;
        Peer& p = *it->second;
        if (p.closing) return;
        std::vector<wire::Message> msgs;
        wire::DecodeResult r = wire::decode(data, msgs, wire::kMaxClientPacketBytes);
        if (!r.ok) {
            bad(p, r.error);
            return;
        }
        double t = steadyNow();
        for (auto& m : msgs) {
            if (p.closing || !peers.count(peerId)) return;
            ++stats.messagesIn;
            if (!p.messages.take(t)) {
                bad(p, "over its message rate");
                continue;
            }
            bool streamMsg = std::holds_alternative<wire::SendStream>(m);
            if (streamMsg != (channel == wire::kChannelStream)) {
                bad(p, std::string(wire::msgTypeName(wire::typeOf(m))) + " on the wrong channel");
                continue;
            }
            handle(p, m);
        }
    }

    // ------------------------------------------------------------ rooms
    static int lowestActor(const Room& r) { return r.actors.empty() ? 0 : r.actors.begin()->first; }

    wire::PlayerEntry entryOf(Room& r, int actor) {
        return wire::PlayerEntry{actor, r.actors.at(actor)->nickname, r.playerProps[actor]};
    }

    void enter(Peer& p, Room& r, bool created) {
        int actor = r.nextActor++;
        p.room = &r;
        p.actor = actor;
        if (p.app) p.app->lobby.erase(&p);
        p.inLobby = false;
        r.actors[actor] = &p;
        r.playerProps[actor] = {};
        if (r.master == 0) r.master = actor;
        wire::JoinedRoom j;
        j.created = created;
        j.name = r.name;
        j.maxPlayers = r.maxPlayers;
        j.isOpen = r.isOpen;
        j.localActor = actor;
        j.masterActor = r.master;
        j.roomProperties = r.properties;
        for (auto& [a, q] : r.actors) j.players.push_back(entryOf(r, a));
        for (auto& [id, e] : r.cache) j.objects.push_back(e);
        send(p, j);
        toRoom(r, wire::PlayerJoined{entryOf(r, actor)}, &p);
        r.app->lobbyDirty = true;
        log.info((created ? "created room \"" : "joined room \"") + r.name + "\": " + p.address + " \"" + p.nickname +
                 "\" as actor " + std::to_string(actor) + " (" + std::to_string(r.actors.size()) + " players)");
    }

    void leaveRoom(Peer& p, bool tellSelf) {
        Room* r = p.room;
        if (!r) return;
        int actor = p.actor;
        for (auto it = r->cache.begin(); it != r->cache.end();) {
            if (it->second.ownerActor == actor) {
                for (int i = 0; i < it->second.object.viewCount; ++i) r->viewObject.erase(it->first + i);
                it = r->cache.erase(it);
            } else {
                ++it;
            }
        }
        r->actors.erase(actor);
        r->playerProps.erase(actor);
        p.room = nullptr;
        p.actor = 0;
        log.info("left room \"" + r->name + "\": " + p.address + " \"" + p.nickname + "\" actor " +
                 std::to_string(actor));
        if (tellSelf) send(p, wire::LeftRoom{});
        // The others drop the player's objects with it.
        toRoom(*r, wire::PlayerLeft{actor});
        if (r->master == actor) {
            r->master = lowestActor(*r);
            if (r->master) toRoom(*r, wire::MasterChanged{r->master});
        }
        App* app = r->app;
        app->lobbyDirty = true;
        if (r->actors.empty()) {
            log.info("closed room \"" + r->name + "\"");
            app->rooms.erase(r->name);
            updateRoomCount();
        }
    }

    void updateRoomCount() {
        uint64_t n = 0;
        for (auto& [id, a] : apps) n += a.rooms.size();
        stats.rooms = n;
    }

    void failOp(Peer& p, wire::Operation op, int16_t code, const std::string& why) {
        log.info("refused room request of " + p.address + ": " + why);
        send(p, wire::OperationFailed{static_cast<uint8_t>(op), code, why});
    }

    Room* createRoom(Peer& p, const std::string& name, int maxPlayers, bool inLobby, bool isOpen) {
        App& app = *p.app;
        if (static_cast<int>(app.rooms.size()) >= cfg.maxRoomsPerApp) {
            failOp(p, wire::Operation::Create, ReturnCode::TooManyRooms, "Too many rooms");
            return nullptr;
        }
        auto r = std::make_unique<Room>();
        r->name = name;
        r->app = &app;
        r->maxPlayers = std::max(0, maxPlayers);
        r->inLobby = inLobby;
        r->isOpen = isOpen;
        Room& ref = *r;
        app.rooms[name] = std::move(r);
        updateRoomCount();
        return &ref;
    }

    bool canJoin(Peer& p, Room& r) {
        if (!r.isOpen) {
            failOp(p, wire::Operation::Join, ReturnCode::RoomClosed, "Room closed");
            return false;
        }
        if (r.maxPlayers > 0 && static_cast<int>(r.actors.size()) >= r.maxPlayers) {
            failOp(p, wire::Operation::Join, ReturnCode::RoomFull, "Room full");
            return false;
        }
        return true;
    }

    Room* findRoom(Peer& p, const std::string& name) {
        auto it = p.app->rooms.find(name);
        return it == p.app->rooms.end() ? nullptr : it->second.get();
    }

    bool checkRoomRequest(Peer& p, wire::Operation op) {
        if (p.room) {
            failOp(p, op, ReturnCode::InvalidRequest, "Already in a room");
            return false;
        }
        return true;
    }

    void sendLobby(Peer& p) {
        App& app = *p.app;
        wire::RoomList list;
        int inRooms = 0;
        for (auto& [name, r] : app.rooms) {
            inRooms += static_cast<int>(r->actors.size());
            if (r->inLobby && list.rooms.size() < wire::kMaxRoomsInList)
                list.rooms.push_back(RoomInfo{name, static_cast<int>(r->actors.size()), r->maxPlayers, r->isOpen});
        }
        send(p, list);
        wire::LobbyStats stats;
        stats.lobbies.push_back(LobbyInfo{"", static_cast<int>(app.lobby.size()) + inRooms, static_cast<int>(app.rooms.size())});
        send(p, stats);
    }

    void lobbyUpdates() {
        double t = now();
        if (t - lastLobbyUpdate < cfg.lobbyUpdateInterval) return;
        lastLobbyUpdate = t;
        for (auto& [id, app] : apps) {
            if (!app.lobbyDirty) continue;
            app.lobbyDirty = false;
            for (Peer* p : app.lobby) sendLobby(*p);
        }
    }

    bool mergeLimited(NetProperties& into, const NetProperties& update, int maxKeys) {
        NetProperties next = into;
        for (const auto& [k, v] : update) {
            if (v.isNull()) next.erase(k);
            else next[k] = v;
        }
        if (static_cast<int>(next.size()) > maxKeys) return false;
        into = std::move(next);
        return true;
    }

    double clampSentTime(double t) const {
        double n = now();
        return std::clamp(t, n - kMaxSendTimeSkew, n);
    }

    // ------------------------------------------------------------ messages
    void handle(Peer& p, wire::Message& msg) {
        if (!p.welcomed && !std::holds_alternative<wire::Hello>(msg)) {
            bad(p, "message before hello");
            return;
        }
        std::visit([&](auto& m) { on(p, m); }, msg);
    }

    void on(Peer& p, wire::Hello& m) {
        if (p.welcomed) return bad(p, "second hello");
        if (m.protocolVersion != kProtocolVersion)
            return refuse(p, DisconnectCause::ProtocolMismatch,
                          "protocol version " + std::to_string(m.protocolVersion) + " not served (server speaks " +
                              std::to_string(kProtocolVersion) + ")");
        auto it = apps.find(m.appId);
        if (it == apps.end()) return refuse(p, DisconnectCause::UnknownApplication, "unknown application \"" + m.appId + "\"");
        App& app = it->second;
        if (app.users >= app.config.maxUsers)
            return refuse(p, DisconnectCause::ConcurrentUserLimit, "the application's concurrent-user limit is reached");
        p.app = &app;
        p.welcomed = true;
        p.nickname = m.nickname;
        ++app.users;
        app.lobbyDirty = true;
        send(p, wire::Welcome{now()});
        log.info("connected " + p.address + " \"" + p.nickname + "\" to application " + app.config.id + " (" +
                 std::to_string(app.users) + " users)");
    }
    void on(Peer& p, wire::Ping& m) { send(p, wire::Pong{m.clientTime, now()}); }
    void on(Peer& p, wire::SetNickname& m) {
        p.nickname = m.nickname;
        if (p.room) toRoom(*p.room, wire::NicknameChanged{p.actor, m.nickname}, &p);
    }
    void on(Peer& p, wire::JoinLobby&) {
        p.inLobby = true;
        p.app->lobby.insert(&p);
        send(p, wire::JoinedLobby{});
        sendLobby(p);
    }
    void on(Peer& p, wire::CreateRoom& m) {
        if (!checkRoomRequest(p, wire::Operation::Create)) return;
        if (findRoom(p, m.name)) return failOp(p, wire::Operation::Create, ReturnCode::RoomNameTaken, "A room with this name exists");
        if (Room* r = createRoom(p, m.name, m.maxPlayers, m.inLobby, m.isOpen)) enter(p, *r, true);
    }
    void on(Peer& p, wire::JoinRoom& m) {
        if (!checkRoomRequest(p, wire::Operation::Join)) return;
        Room* r = findRoom(p, m.name);
        if (!r) return failOp(p, wire::Operation::Join, ReturnCode::RoomNotFound, "Room does not exist");
        if (canJoin(p, *r)) enter(p, *r, false);
    }
    void on(Peer& p, wire::JoinOrCreateRoom& m) {
        if (!checkRoomRequest(p, wire::Operation::Join)) return;
        if (Room* r = findRoom(p, m.name)) {
            if (canJoin(p, *r)) enter(p, *r, false);
        } else if (Room* c = createRoom(p, m.name, m.maxPlayers, m.inLobby, m.isOpen)) {
            enter(p, *c, true);
        }
    }
    void on(Peer& p, wire::LeaveRoom&) {
        if (!p.room) return bad(p, "leave outside a room");
        leaveRoom(p, true);
    }
    void on(Peer& p, wire::SetRoomProperties& m) {
        if (!p.room) return bad(p, "room properties outside a room");
        if (!mergeLimited(p.room->properties, m.changed, cfg.maxRoomProperties)) return bad(p, "too many room properties");
        toRoom(*p.room, wire::RoomPropertiesChanged{p.actor, m.changed});
    }
    void on(Peer& p, wire::SetPlayerProperties& m) {
        if (!p.room) return bad(p, "player properties outside a room");
        if (m.actor != p.actor) return bad(p, "properties of actor " + std::to_string(m.actor) + " are not its own");
        if (!mergeLimited(p.room->playerProps[p.actor], m.changed, cfg.maxPlayerProperties))
            return bad(p, "too many player properties");
        toRoom(*p.room, wire::PlayerPropertiesChanged{p.actor, m.changed});
    }
    void on(Peer& p, wire::SetMaxPlayers& m) {
        if (!p.room) return bad(p, "player limit outside a room");
        p.room->maxPlayers = std::max(0, m.maxPlayers);
        p.room->app->lobbyDirty = true;
        toRoom(*p.room, wire::MaxPlayersChanged{p.room->maxPlayers});
    }
    // Who owns a view in this room: the instantiating actor, or the master for scene views.
    int viewOwner(Room& r, int viewId) {
        if (viewId > 0 && viewId < kActorViewBase) return r.master;
        auto it = r.viewObject.find(viewId);
        if (it == r.viewObject.end()) return 0;
        return r.cache.at(it->second).ownerActor;
    }
    void on(Peer& p, wire::SendRpc& m) {
        if (!p.room) return bad(p, "call outside a room");
        Room& r = *p.room;
        if (viewOwner(r, m.viewId) == 0) return;  // the object is gone: a late call, not an offence
        wire::RpcReceived out{p.actor, m.viewId, m.name, clampSentTime(m.sentTime), std::move(m.args)};
        auto target = static_cast<RpcTargets>(m.target);
        switch (target) {
        case RpcTargets::All:
        case RpcTargets::Others:
            for (auto& [a, q] : r.actors)
                if (q != &p) { send(*q, out); ++stats.rpcsRelayed; }
            break;
        case RpcTargets::MasterClient:
            send(*r.actors.at(r.master), out);
            ++stats.rpcsRelayed;
            break;
        case RpcTargets::Player: {
            auto it = r.actors.find(m.targetActor);
            if (it != r.actors.end()) { send(*it->second, out); ++stats.rpcsRelayed; }
            break;
        }
        }
    }
    void on(Peer& p, wire::SendStream& m) {
        if (!p.room) return;  // a stream racing a leave
        Room& r = *p.room;
        int owner = viewOwner(r, m.viewId);
        if (owner == 0) return;
        if (owner != p.actor) return bad(p, "stream for view " + std::to_string(m.viewId) + " it does not own");
        wire::StreamReceived out{p.actor, m.viewId, clampSentTime(m.sentTime), std::move(m.items)};
        for (auto& [a, q] : r.actors)
            if (q != &p) { sendStream(*q, out); ++stats.streamsRelayed; }
    }
    void on(Peer& p, wire::Instantiate& m) {
        if (!p.room) return bad(p, "instantiate outside a room");
        Room& r = *p.room;
        int first = m.viewId, last = m.viewId + m.viewCount - 1;
        if (first / kActorViewBase != p.actor || last / kActorViewBase != p.actor || first % kActorViewBase == 0)
            return bad(p, "view numbers " + std::to_string(first) + ".." + std::to_string(last) + " not its own");
        for (int v = first; v <= last; ++v)
            if (r.viewObject.count(v)) return bad(p, "view number " + std::to_string(v) + " in use");
        int mine = 0;
        for (auto& [id, e] : r.cache)
            if (e.ownerActor == p.actor) ++mine;
        if (mine >= cfg.maxCachedObjectsPerPlayer || static_cast<int>(r.cache.size()) >= cfg.maxCachedObjectsPerRoom)
            return bad(p, "too many instantiated objects");
        wire::InstantiatedEntry e{p.actor, std::move(m)};
        for (int v = first; v <= last; ++v) r.viewObject[v] = first;
        r.cache[first] = e;
        toRoom(r, wire::Instantiated{std::move(e)}, &p);
    }
    void on(Peer& p, wire::Destroy& m) {
        if (!p.room) return;
        Room& r = *p.room;
        auto it = r.cache.find(m.viewId);
        if (it == r.cache.end()) return;
        if (it->second.ownerActor != p.actor) return bad(p, "destroy of an object it does not own");
        for (int i = 0; i < it->second.object.viewCount; ++i) r.viewObject.erase(m.viewId + i);
        r.cache.erase(it);
        toRoom(r, wire::Destroyed{m.viewId}, &p);
    }
    // Server-to-client messages coming from a client.
    template <class M>
    void on(Peer& p, M& m) {
        bad(p, std::string("unexpected ") + wire::msgTypeName(wire::typeOf(wire::Message(m))));
    }
};

RoomServer::RoomServer(ServerConfig config) : config_(std::move(config)) {
    impl_ = std::make_unique<Impl>(*this, config_, stats_);
}

RoomServer::~RoomServer() {
    if (impl_->host) enet_host_destroy(impl_->host);
}

double RoomServer::now() const { return impl_->now(); }

bool RoomServer::start() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
    ENetAddress addr{};
    if (enet_address_set_host_ip(&addr, config_.bindAddress.c_str()) != 0 &&
        enet_address_set_host(&addr, config_.bindAddress.c_str()) != 0) {
        impl_->log.error("bad bind address " + config_.bindAddress);
        return false;
    }
    addr.port = config_.port;
    impl_->host = enet_host_create(&addr, static_cast<size_t>(config_.maxPeers), wire::kChannelCount, 0, 0);
    if (!impl_->host) {
        impl_->log.error("cannot bind " + config_.bindAddress + ":" + std::to_string(config_.port));
        return false;
    }
    ENetAddress bound{};
    enet_socket_get_address(impl_->host->socket, &bound);
    port_ = bound.port;
    std::string apps;
    for (auto& a : config_.apps) apps += (apps.empty() ? "" : ", ") + a.id;
    impl_->log.info("serving on " + config_.bindAddress + ":" + std::to_string(port_) + " for " + apps);
    return true;
}

void RoomServer::poll(int timeoutMs) {
    Impl& m = *impl_;
    if (!m.host) return;
    if (m.inFaults.active() || m.outFaults.active()) timeoutMs = std::min(timeoutMs, 1);
    ENetEvent ev;
    int r = enet_host_service(m.host, &ev, static_cast<uint32_t>(std::max(0, timeoutMs)));
    for (int events = 0; r > 0 && events < kMaxEventsPerPoll; ++events) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: m.onConnect(ev.peer); break;
        case ENET_EVENT_TYPE_DISCONNECT: m.onDisconnect(ev.peer, ev.data == 0); break;
        case ENET_EVENT_TYPE_RECEIVE: {
            std::vector<uint8_t> data(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            if (Peer* p = m.peerOf(ev.peer)) {
                if (m.inFaults.active())
                    m.inFaults.push(InPacket{p->id, ev.channelID, std::move(data)}, steadyNow(),
                                    ev.channelID != wire::kChannelReliable);
                else
                    m.onPacket(p->id, ev.channelID, data);
            }
            break;
        }
        default: break;
        }
        r = enet_host_service(m.host, &ev, 0);
    }
    m.inFaults.popReady(steadyNow(), [&](InPacket& in) { m.onPacket(in.peer, in.channel, in.data); });
    m.dropSilentPeers();
    m.lobbyUpdates();
    m.flushAll();
}

void RoomServer::run() {
    while (!stop_) poll(5);
    Impl& m = *impl_;
    if (!m.host) return;
    for (auto& [id, p] : m.peers)
        if (p->enet) enet_peer_disconnect_now(p->enet, static_cast<uint32_t>(DisconnectCause::DisconnectByServer));
    enet_host_flush(m.host);
    m.log.info("stopped");
}

} // namespace vel
