#include "platform/net/room_client.h"

#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/net/fault_queue.h"
#include "platform/net/network_view.h"
#include "platform/net/protocol.h"
#include "platform/net/room_listener.h"

namespace vel {
namespace {

constexpr int kMinRate = 1;
constexpr int kMaxRate = 100;
constexpr int kFirstPings = 4;              // quick pings right after the welcome
constexpr double kFirstPingInterval = 0.1;  // s between those
constexpr size_t kClockSamples = 8;
constexpr double kPendingRpcLifetime = 3.0;  // s a call waits for its view to appear
constexpr size_t kMaxPendingRpcs = 256;
constexpr uint32_t kEnetTimeoutLimit = 32;
constexpr double kStallThreshold = 0.25;  // s between services beyond which this client was not listening

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void initEnetOnce() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

bool isLocalAddress(const std::string& host) {
    if (host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "0.0.0.0") return true;
    ENetAddress a{};
    if (enet_address_set_host_ip(&a, host.c_str()) != 0) return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == a.host;
    freeifaddrs(list);
    return found;
}

// The embedded default: process-wide, shared by every world of the process.
struct LocalServers {
    std::mutex mu;
    LocalServerFactory factory;
    std::map<std::string, std::unique_ptr<LocalServer>> running;  // "host:port"
};
LocalServers& localServers() {
    static LocalServers s;
    return s;
}

struct OutPacket {
    std::vector<uint8_t> data;
    uint8_t channel;
};

} // namespace

struct CachedObject {
    wire::InstantiatedEntry entry;
    Ref<SceneObject> object;
    bool mine = false;
    bool failed = false;  // its template is unknown here: not tried again
};

struct PendingRpc {
    wire::RpcReceived msg;
    double deadline;
};

struct RoomClient::Impl {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    double connectStarted = 0;
    double lastService = 0;  // real time of the last service of the connection
    bool transportUp = false;
    DisconnectCause refusedCause = DisconnectCause::None;
    std::string refusedMessage;

    std::vector<RoomListener*> listeners;
    std::vector<std::function<void()>> deferred;  // callbacks of operations made outside dispatch
    std::unordered_map<int, NetworkView*> views;
    std::map<int, CachedObject> objects;  // by first view number
    std::vector<PendingRpc> pendingRpcs;
    std::deque<wire::Message> inbox;
    bool pendingCreate = false;  // the running join-or-create / create may report "create failed"
    bool suppressDestroySend = false;
    int nextViewSerial = 1;

    wire::PacketWriter reliable;
    wire::PacketWriter stream;
    bool urgent = false;
    double lastFlush = -1e9;       // world unscaled time
    double lastSerialize = -1e9;   // world unscaled time
    double lastPing = 0;           // real time
    int pingsSent = 0;
    std::deque<std::pair<double, double>> clockSamples;  // (rtt s, offset s)
    double clockOffset = 0;
    bool haveClock = false;
    double rttSmooth = 0;

    FaultQueue<OutPacket> outFaults;
    FaultQueue<std::vector<uint8_t>> inFaults;
    RoomClientStats stats;
};

const char* clientStateName(ClientState s) {
    switch (s) {
    case ClientState::Disconnected: return "disconnected";
    case ClientState::Connecting: return "connecting";
    case ClientState::ConnectedToMaster: return "connected";
    case ClientState::Joining: return "joining";
    case ClientState::InRoom: return "in room";
    case ClientState::Leaving: return "leaving";
    case ClientState::Disconnecting: return "disconnecting";
    }
    return "?";
}

RoomClient::RoomClient(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
    local_ = std::make_shared<NetPlayer>(0, "", true);
}

RoomClient::~RoomClient() {
    Impl& m = *impl_;
    if (m.peer) enet_peer_disconnect_now(m.peer, static_cast<uint32_t>(DisconnectCause::DisconnectByClient));
    if (m.host) enet_host_destroy(m.host);
    for (auto& [id, v] : m.views) v->client_ = nullptr;
}

// ---------------------------------------------------------------- local server hook

void RoomClient::setLocalServerFactory(LocalServerFactory factory) {
    auto& s = localServers();
    std::lock_guard lock(s.mu);
    s.factory = std::move(factory);
}

void RoomClient::stopLocalServers() {
    auto& s = localServers();
    std::map<std::string, std::unique_ptr<LocalServer>> gone;
    {
        std::lock_guard lock(s.mu);
        gone.swap(s.running);
    }
}

bool RoomClient::localServerRunning() {
    auto& s = localServers();
    std::lock_guard lock(s.mu);
    return !s.running.empty();
}

// ---------------------------------------------------------------- connection

bool RoomClient::connect() {
    Impl& m = *impl_;
    if (state_ != ClientState::Disconnected) return false;
    if (settings_.appId.empty()) {
        world_.log().error("room client: connect without an application identifier");
        return false;
    }
    initEnetOnce();
    {
        auto& s = localServers();
        std::lock_guard lock(s.mu);
        std::string key = settings_.host + ":" + std::to_string(settings_.port);
        if (s.factory && !s.running.count(key) && isLocalAddress(settings_.host)) {
            if (auto server = s.factory(settings_.host, settings_.port)) {
                world_.log().info("room client: started the embedded room server on " + key);
                s.running[key] = std::move(server);
            }
        }
    }
    m.host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    if (!m.host) {
        world_.log().error("room client: cannot open a UDP socket");
        return false;
    }
    ENetAddress addr{};
    addr.port = settings_.port;
    state_ = ClientState::Connecting;
    m.refusedCause = DisconnectCause::None;
    m.refusedMessage.clear();
    m.transportUp = false;
    m.connectStarted = realNow();
    m.lastService = m.connectStarted;
    m.outFaults = FaultQueue<OutPacket>(settings_.outgoing);
    m.inFaults = FaultQueue<std::vector<uint8_t>>(settings_.incoming, 0x696e);
    m.clockSamples.clear();
    m.haveClock = false;
    m.rttSmooth = 0;
    rttMs_ = 0;
    if (enet_address_set_host(&addr, settings_.host.c_str()) != 0 ||
        !(m.peer = enet_host_connect(m.host, &addr, wire::kChannelCount, 0))) {
        world_.log().warn("room client: cannot reach " + settings_.host);
        m.deferred.push_back([this] { closeTransport(DisconnectCause::ServerUnreachable); });
        return true;
    }
    auto ms = static_cast<uint32_t>(std::max(0.1f, settings_.timeout) * 1000);
    enet_peer_timeout(m.peer, kEnetTimeoutLimit, ms, ms);
    enet_host_flush(m.host);
    world_.log().info("room client: connecting to " + settings_.host + ":" + std::to_string(settings_.port));
    return true;
}

void RoomClient::disconnect() {
    Impl& m = *impl_;
    if (state_ == ClientState::Disconnected) return;
    if (m.peer && m.transportUp) {
        // Whatever was queued goes first, then the goodbye.
        flushOutgoing(true);
        enet_peer_disconnect_now(m.peer, static_cast<uint32_t>(DisconnectCause::DisconnectByClient));
    }
    m.deferred.clear();
    closeTransport(DisconnectCause::DisconnectByClient, /*defer=*/true);
}

void RoomClient::closeTransport(DisconnectCause cause, bool defer) {
    Impl& m = *impl_;
    if (m.peer && !m.transportUp) enet_peer_reset(m.peer);
    m.peer = nullptr;
    if (m.host) enet_host_destroy(m.host);
    m.host = nullptr;
    m.transportUp = false;
    bool wasConnecting = state_ == ClientState::Connecting;
    state_ = ClientState::Disconnected;
    inLobby_ = false;
    m.reliable.clear();
    m.stream.clear();
    m.outFaults.clear();
    m.inFaults.clear();
    m.inbox.clear();
    holdMessages_ = false;
    clearRoom();
    world_.log().info(std::string("room client: disconnected (") + disconnectCauseName(cause) + ")" +
                      (wasConnecting ? " while connecting" : ""));
    auto notify = [this, cause] {
        forEachListener([cause](RoomListener& l) { l.onDisconnected(cause); });
    };
    if (defer) m.deferred.push_back(notify);
    else notify();
}

bool RoomClient::isConnected() const {
    return state_ != ClientState::Disconnected && state_ != ClientState::Connecting;
}

bool RoomClient::isReady() const { return state_ == ClientState::ConnectedToMaster || state_ == ClientState::InRoom; }

const std::string& RoomClient::nickname() const { return local_->nickname(); }

void RoomClient::setNickname(std::string name) {
    if (name.size() > wire::kMaxNameBytes) name.resize(wire::kMaxNameBytes);
    local_->setNickname(name);
    if (isConnected()) queueReliable(wire::SetNickname{std::move(name)}, true);
}

// ---------------------------------------------------------------- lobby and rooms

bool RoomClient::joinLobby() {
    if (!isConnected() || state_ == ClientState::Disconnecting) return false;
    return queueReliable(wire::JoinLobby{}, true);
}

bool RoomClient::createRoom(std::string name, RoomOptions options) {
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    if (!queueReliable(wire::CreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen}, true))
        return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = true;
    return true;
}

bool RoomClient::joinRoom(std::string name) {
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    if (!queueReliable(wire::JoinRoom{name}, true)) return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = false;
    return true;
}

bool RoomClient::joinOrCreateRoom(std::string name, RoomOptions options) {
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    if (!queueReliable(
            wire::JoinOrCreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen}, true))
        return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = false;
    return true;
}

bool RoomClient::leaveRoom(bool becomeInactive) {
    if (state_ != ClientState::InRoom && state_ != ClientState::Joining) return false;
    if (!queueReliable(wire::LeaveRoom{becomeInactive}, true)) return false;
    state_ = ClientState::Leaving;
    return true;
}

NetPlayerPtr RoomClient::masterClient() const {
    for (auto& p : players_)
        if (p->isMaster()) return p;
    return nullptr;
}

bool RoomClient::isMasterClient() const { return room_ && local_->isMaster(); }

NetPlayerPtr RoomClient::player(int actorNumber) const {
    for (auto& p : players_)
        if (p->actorNumber() == actorNumber) return p;
    return nullptr;
}

bool RoomClient::setPlayerProperties(const NetProperties& update) {
    if (!room_ || state_ != ClientState::InRoom) return false;
    if (!queueReliable(wire::SetPlayerProperties{local_->actorNumber(), update}, false)) return false;
    local_->mergeProperties(update);
    return true;
}

bool RoomClient::sendRoomProperties(const NetProperties& update) {
    if (!room_ || state_ != ClientState::InRoom) return false;
    return queueReliable(wire::SetRoomProperties{update}, false);
}

void RoomClient::sendMaxPlayers(int limit) {
    if (!room_ || state_ != ClientState::InRoom) return;
    queueReliable(wire::SetMaxPlayers{limit}, false);
}

// ---------------------------------------------------------------- clock and rates

double RoomClient::serverTime() const {
    return impl_->haveClock ? realNow() + impl_->clockOffset : realNow();
}

void RoomClient::setSendRate(int perSecond) { sendRate_ = std::clamp(perSecond, kMinRate, kMaxRate); }

void RoomClient::setSerializationRate(int perSecond) {
    serializationRate_ = std::clamp(perSecond, kMinRate, kMaxRate);
}

// ---------------------------------------------------------------- scenes

void RoomClient::loadScene(int buildIndex) {
    if (!world_.hasScene(buildIndex)) {
        world_.log().error("room client: no scene with build index " + std::to_string(buildIndex));
        return;
    }
    holdMessages_ = true;
    world_.loadScene(buildIndex);
}

void RoomClient::sceneUnloading(int) {}

void RoomClient::sceneLoaded(int) { holdMessages_ = false; }

// ---------------------------------------------------------------- objects

int RoomClient::allocateViewIds(int count) {
    Impl& m = *impl_;
    int actor = local_->actorNumber();
    for (int tries = 0; tries < NetworkView::kViewIdsPerActor; ++tries) {
        int serial = m.nextViewSerial;
        if (serial + count > NetworkView::kViewIdsPerActor) serial = 1;
        m.nextViewSerial = serial + count;
        int first = actor * NetworkView::kViewIdsPerActor + serial;
        bool free = true;
        for (int i = 0; i < count && free; ++i) free = !m.views.count(first + i);
        if (free) return first;
    }
    return 0;
}

SceneObject* RoomClient::instantiate(std::string_view templateName, Vec3 position, Quat rotation, int group,
                                     std::vector<NetValue> data) {
    Impl& m = *impl_;
    std::string name(templateName);
    if (state_ != ClientState::InRoom) {
        world_.log().error("room client: instantiate \"" + name + "\" outside a room");
        return nullptr;
    }
    if (!world_.hasTemplate(name)) {
        world_.log().error("room client: unknown template \"" + name + "\"");
        return nullptr;
    }
    wire::Instantiate msg{0, 1, name, position, rotation, group, std::move(data)};
    {
        // Check before making anything: a message the server would refuse creates no object.
        wire::PacketWriter probe;
        std::string why;
        if (!probe.addChecked(msg, wire::kMaxClientPacketBytes, &why)) {
            world_.log().error("room client: instantiate \"" + name + "\" refused: " + why);
            return nullptr;
        }
    }
    SceneObject* o = world_.instantiate(name, position, rotation);
    if (!o) return nullptr;
    std::vector<NetworkView*> views = o->getAllInChildren<NetworkView>(true);
    if (views.empty()) views.push_back(&o->add<NetworkView>());
    if (views.size() > static_cast<size_t>(wire::kMaxViewsPerObject)) views.resize(wire::kMaxViewsPerObject);
    int first = allocateViewIds(static_cast<int>(views.size()));
    if (first == 0) {
        world_.log().error("room client: no view numbers left for \"" + name + "\"");
        world_.destroy(*o);
        return nullptr;
    }
    msg.viewId = first;
    msg.viewCount = static_cast<int32_t>(views.size());
    for (size_t i = 0; i < views.size(); ++i)
        views[i]->assignInstantiated(first + static_cast<int>(i), local_->actorNumber(), group, msg.data);
    CachedObject rec;
    rec.entry = wire::InstantiatedEntry{local_->actorNumber(), msg};
    rec.object = o;
    rec.mine = true;
    m.objects[first] = std::move(rec);
    queueReliable(std::move(msg), false);
    return o;
}

bool RoomClient::destroy(SceneObject& object) {
    Impl& m = *impl_;
    for (auto it = m.objects.begin(); it != m.objects.end(); ++it) {
        if (it->second.object.get() != &object) continue;
        if (!it->second.mine) return false;
        int id = it->first;
        m.objects.erase(it);
        queueReliable(wire::Destroy{id}, false);
        m.suppressDestroySend = true;
        world_.destroy(object);
        m.suppressDestroySend = false;
        return true;
    }
    return false;
}

void RoomClient::materialize(CachedObject& rec) {
    if (rec.object || rec.failed || rec.mine) return;
    const wire::Instantiate& in = rec.entry.object;
    if (!world_.hasTemplate(in.templateName)) {
        world_.log().error("room client: cannot copy object of unknown template \"" + in.templateName + "\"");
        rec.failed = true;
        return;
    }
    SceneObject* o = world_.instantiate(in.templateName, in.position, in.rotation);
    if (!o) {
        rec.failed = true;
        return;
    }
    std::vector<NetworkView*> views = o->getAllInChildren<NetworkView>(true);
    if (views.empty()) views.push_back(&o->add<NetworkView>());
    if (static_cast<int>(views.size()) != in.viewCount)
        world_.log().warn("room client: template \"" + in.templateName + "\" has " + std::to_string(views.size()) +
                          " views here, " + std::to_string(in.viewCount) + " at its owner");
    for (size_t i = 0; i < views.size() && static_cast<int>(i) < in.viewCount; ++i)
        views[i]->assignInstantiated(in.viewId + static_cast<int>(i), rec.entry.ownerActor, in.group, in.data);
    rec.object = o;
}

void RoomClient::materializeAll() {
    if (holdMessages_ || !room_) return;
    for (auto& [id, rec] : impl_->objects) materialize(rec);
}

void RoomClient::removeObject(int viewId) {
    Impl& m = *impl_;
    auto it = m.objects.find(viewId);
    if (it == m.objects.end()) return;
    SceneObject* o = it->second.object.get();
    m.objects.erase(it);
    if (o) {
        m.suppressDestroySend = true;
        world_.destroy(*o);
        m.suppressDestroySend = false;
    }
}

void RoomClient::clearRoom() {
    Impl& m = *impl_;
    std::vector<int> ids;
    for (auto& [id, rec] : m.objects) ids.push_back(id);
    for (int id : ids) removeObject(id);
    m.objects.clear();
    m.pendingRpcs.clear();
    for (auto& p : players_) p->setInRoom(false);
    players_.clear();
    room_.reset();
    local_->setActorNumber(0);
    local_->setMaster(false);
    local_->clearProperties();
    m.pendingCreate = false;
}

// ---------------------------------------------------------------- listeners and views

void RoomClient::addListener(RoomListener& l) {
    auto& v = impl_->listeners;
    if (std::find(v.begin(), v.end(), &l) == v.end()) v.push_back(&l);
}

void RoomClient::removeListener(RoomListener& l) {
    // Nulled, not erased: a callback may remove listeners while the list is being walked.
    for (auto& p : impl_->listeners)
        if (p == &l) p = nullptr;
}

template <class F>
void RoomClient::forEachListener(F&& f) {
    auto& v = impl_->listeners;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i]) f(*v[i]);
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

NetworkView* RoomClient::findView(int viewId) const {
    auto it = impl_->views.find(viewId);
    return it == impl_->views.end() ? nullptr : it->second;
}

const RoomClientStats& RoomClient::stats() const { return impl_->stats; }

void RoomClient::registerView(NetworkView& v) {
    auto& views = impl_->views;
    auto it = views.find(v.viewId());
    if (it != views.end() && it->second != &v) {
        world_.log().warn("room client: view number " + std::to_string(v.viewId()) + " is used twice; the newer wins");
        it->second->client_ = nullptr;
    }
    views[v.viewId()] = &v;
    v.client_ = this;
}

void RoomClient::unregisterView(NetworkView& v) {
    Impl& m = *impl_;
    auto it = m.views.find(v.viewId());
    if (it != m.views.end() && it->second == &v) m.views.erase(it);
    v.client_ = nullptr;
    if (m.suppressDestroySend || !v.instantiated_ || !room_) return;
    // An object of ours went (destroyed by the game or with its scene): it goes for everyone.
    auto rec = m.objects.find(v.viewId());
    if (rec != m.objects.end() && rec->second.mine) {
        m.objects.erase(rec);
        queueReliable(wire::Destroy{v.viewId()}, false);
    }
}

bool RoomClient::sendRpc(NetworkView& v, std::string_view name, int targetKind, int targetActor,
                         const std::vector<NetValue>& args) {
    if (state_ != ClientState::InRoom) return false;
    wire::SendRpc msg{v.viewId(), std::string(name), static_cast<uint8_t>(targetKind), targetActor, serverTime(), args};
    return queueReliable(std::move(msg), false);
}

// ---------------------------------------------------------------- outgoing

template <class Msg>
bool RoomClient::queueReliable(Msg msg, bool urgent) {
    Impl& m = *impl_;
    if (!m.host || !m.peer) return false;
    std::string why;
    if (m.reliable.size() > wire::kMaxClientPacketBytes / 2) flushOutgoing(true);
    if (!m.reliable.addChecked(msg, wire::kMaxClientPacketBytes / 2, &why)) {
        world_.log().error(std::string("room client: ") + wire::msgTypeName(wire::typeOf(msg)) + " not sent: " + why);
        return false;
    }
    if (urgent) m.urgent = true;
    return true;
}

void RoomClient::sendPacket(const std::vector<uint8_t>& data, uint8_t channel) {
    Impl& m = *impl_;
    if (!m.peer || !m.transportUp) return;
    uint32_t flags = channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* p = enet_packet_create(data.data(), data.size(), flags);
    if (enet_peer_send(m.peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return;
    }
    ++m.stats.packetsSent;
    m.stats.bytesSent += data.size();
}

void RoomClient::flushOutgoing(bool now) {
    Impl& m = *impl_;
    if (!m.peer || !m.transportUp) return;
    auto push = [&](wire::PacketWriter& w, uint8_t channel) {
        if (w.empty()) return;
        OutPacket p{w.finish(), channel};
        w.clear();
        if (m.outFaults.active()) m.outFaults.push(std::move(p), realNow(), channel != wire::kChannelReliable);
        else sendPacket(p.data, p.channel);
    };
    // Reliable first: an instantiation reaches the server before the object's first stream.
    push(m.reliable, wire::kChannelReliable);
    push(m.stream, wire::kChannelStream);
    if (now) m.outFaults.popReady(1e300, [&](OutPacket& p) { sendPacket(p.data, p.channel); });
    m.urgent = false;
    enet_host_flush(m.host);
}

void RoomClient::serializeViews() {
    Impl& m = *impl_;
    double sent = serverTime();
    for (auto& [id, v] : m.views) {
        if (!v->isActiveAndEnabled() || !v->started() || !v->isMine() || !v->hasObservers()) continue;
        NetStream s;
        NetMessageInfo info{local_, sent, v};
        if (!v->writeStream(s, info)) continue;
        std::string why;
        if (!m.stream.addChecked(wire::SendStream{id, sent, std::move(s.items())}, wire::kMaxClientPacketBytes / 2,
                                 &why))
            world_.log().error("room client: stream of view " + std::to_string(id) + " not sent: " + why);
    }
}

void RoomClient::endFrame() {
    Impl& m = *impl_;
    if (!m.host) return;
    double now = realNow();
    if (m.transportUp && isConnected()) {
        double pingGap = m.pingsSent < kFirstPings ? kFirstPingInterval : settings_.pingInterval;
        if (now - m.lastPing >= pingGap) {
            m.lastPing = now;
            ++m.pingsSent;
            queueReliable(wire::Ping{now}, true);
        }
    }
    double t = world_.time().unscaledTime;
    int serRate = std::min(serializationRate_, sendRate_);
    if (state_ == ClientState::InRoom && !holdMessages_ && t - m.lastSerialize >= 1.0 / serRate - 1e-6) {
        m.lastSerialize = t;
        serializeViews();
    }
    if (m.urgent || t - m.lastFlush >= 1.0 / sendRate_ - 1e-6) {
        m.lastFlush = t;
        flushOutgoing(false);
    }
    m.outFaults.popReady(now, [&](OutPacket& p) { sendPacket(p.data, p.channel); });
    if (m.host) enet_host_flush(m.host);
}

// ---------------------------------------------------------------- incoming

void RoomClient::dispatch() {
    Impl& m = *impl_;
    // Callbacks of operations that finished outside a dispatch.
    while (!m.deferred.empty()) {
        auto batch = std::move(m.deferred);
        m.deferred.clear();
        for (auto& f : batch) f();
    }
    materializeAll();
    retryPendingRpcs();
    if (!m.host) return;

    double now = realNow();
    // After a stall the server's silence is only as long as this client listened: ENet checks
    // its time-outs before it reads the socket, so it would report ClientTimeout while the
    // server's answer, or its disconnect with ServerTimeout, waits unread in the buffer. The
    // stalled time is granted for this one service; a server that is really gone has left
    // nothing there, and the next dispatch times out as usual.
    double stalled = now - m.lastService;
    m.lastService = now;
    auto timeoutMs = static_cast<uint32_t>(std::max(0.1f, settings_.timeout) * 1000);
    bool extended = m.peer && stalled > kStallThreshold;
    if (extended) {
        auto ms = timeoutMs + static_cast<uint32_t>(std::min(stalled, 86400.0) * 1000);
        enet_peer_timeout(m.peer, kEnetTimeoutLimit, ms, ms);
    }
    ENetEvent ev;
    bool lost = false;
    DisconnectCause lostCause = DisconnectCause::None;
    while (m.host && enet_host_service(m.host, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            m.transportUp = true;
            wire::PacketWriter w;
            w.add(wire::Hello{settings_.protocolVersion, settings_.appId, local_->nickname()});
            sendPacket(w.finish(), wire::kChannelReliable);
            enet_host_flush(m.host);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            std::vector<uint8_t> data(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            ++m.stats.packetsReceived;
            m.stats.bytesReceived += data.size();
            if (m.inFaults.active())
                m.inFaults.push(std::move(data), now, ev.channelID != wire::kChannelReliable);
            else
                receivePacket(data);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            lost = true;
            auto code = static_cast<DisconnectCause>(ev.data);
            if (m.refusedCause != DisconnectCause::None) lostCause = m.refusedCause;
            else if (ev.data != 0 && code <= DisconnectCause::TooManyConnections) lostCause = code;
            // A cause this version does not know still came from the server.
            else if (ev.data != 0) lostCause = DisconnectCause::DisconnectByServer;
            else if (!m.transportUp) lostCause = DisconnectCause::ServerUnreachable;
            else lostCause = DisconnectCause::ClientTimeout;
            m.peer = nullptr;
            break;
        }
        default: break;
        }
        if (lost) break;
    }
    if (extended && m.peer) enet_peer_timeout(m.peer, kEnetTimeoutLimit, timeoutMs, timeoutMs);
    m.inFaults.popReady(now, [&](std::vector<uint8_t>& d) { receivePacket(d); });
    processInbox();
    if (lost) {
        m.transportUp = false;
        closeTransport(lostCause);
        return;
    }
    if (state_ == ClientState::Connecting && (!m.transportUp || m.pingsSent == 0) &&
        now - m.connectStarted > settings_.connectTimeout && !m.transportUp) {
        closeTransport(DisconnectCause::ServerUnreachable);
    }
}

void RoomClient::receivePacket(const std::vector<uint8_t>& data) {
    Impl& m = *impl_;
    std::vector<wire::Message> msgs;
    wire::DecodeResult r = wire::decode(data, msgs, wire::kMaxServerPacketBytes);
    if (!r.ok) {
        ++m.stats.badMessages;
        world_.log().warn("room client: bad packet from the server dropped: " + r.error);
        return;
    }
    for (auto& msg : msgs) {
        // The clock keeps running while a scene load holds the room back.
        if (auto* pong = std::get_if<wire::Pong>(&msg)) onPong(*pong);
        else m.inbox.push_back(std::move(msg));
    }
}

void RoomClient::processInbox() {
    Impl& m = *impl_;
    while (!holdMessages_ && !m.inbox.empty()) {
        wire::Message msg = std::move(m.inbox.front());
        m.inbox.pop_front();
        handle<wire::Message>(msg);
    }
}

void RoomClient::onPong(const wire::Pong& p) {
    Impl& m = *impl_;
    double now = realNow();
    double rtt = std::max(0.0, now - p.clientTime);
    double offset = p.serverTime + rtt / 2 - now;
    m.clockSamples.emplace_back(rtt, offset);
    if (m.clockSamples.size() > kClockSamples) m.clockSamples.pop_front();
    // The sample with the shortest round trip has the least queueing in its offset.
    auto best = std::min_element(m.clockSamples.begin(), m.clockSamples.end());
    m.clockOffset = best->second;
    m.haveClock = true;
    m.rttSmooth = m.rttSmooth == 0 ? rtt : m.rttSmooth * 0.8 + rtt * 0.2;
    rttMs_ = std::max(1, static_cast<int>(m.rttSmooth * 1000 + 0.5));
}

void RoomClient::retryPendingRpcs() {
    Impl& m = *impl_;
    if (m.pendingRpcs.empty() || holdMessages_) return;
    double now = realNow();
    auto pending = std::move(m.pendingRpcs);
    m.pendingRpcs.clear();
    for (auto& p : pending) {
        NetworkView* v = findView(p.msg.viewId);
        if (v && v->started()) deliverRpc(*v, p.msg);
        else if (now < p.deadline) m.pendingRpcs.push_back(std::move(p));
        else world_.log().debug("room client: call \"" + p.msg.name + "\" for unknown view " + std::to_string(p.msg.viewId) + " dropped");
    }
}

void RoomClient::deliverRpc(NetworkView& v, const wire::RpcReceived& r) {
    NetPlayerPtr sender = player(r.sender);
    if (!sender) return;  // its sender has left: the call is moot
    ++impl_->stats.rpcsReceived;
    v.deliverRpc(r.name, r.args, NetMessageInfo{sender, r.sentTime, &v});
}

void RoomClient::updateMaster(int actor) {
    for (auto& p : players_) p->setMaster(p->actorNumber() == actor);
}

void RoomClient::addPlayer(const wire::PlayerEntry& e) {
    NetPlayerPtr p = e.actor == local_->actorNumber() ? local_ : std::make_shared<NetPlayer>(e.actor, e.nickname, false);
    p->setNickname(e.nickname);
    p->clearProperties();
    p->mergeProperties(e.properties);
    p->setInRoom(true);
    auto pos = std::lower_bound(players_.begin(), players_.end(), e.actor,
                                [](const NetPlayerPtr& a, int actor) { return a->actorNumber() < actor; });
    players_.insert(pos, p);
}

template <class Msg>
void RoomClient::handle(Msg& msg) {
    Impl& m = *impl_;
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, wire::Welcome>) {
                if (state_ != ClientState::Connecting) return;
                state_ = ClientState::ConnectedToMaster;
                connectedAppId_ = settings_.appId;
                m.pingsSent = 0;
                m.lastPing = 0;
                world_.log().info("room client: connected to " + settings_.host + ":" + std::to_string(settings_.port) +
                                  " as \"" + local_->nickname() + "\"");
                forEachListener([](RoomListener& l) { l.onConnectedToMaster(); });
            } else if constexpr (std::is_same_v<T, wire::Refused>) {
                m.refusedCause = static_cast<DisconnectCause>(x.cause);
                m.refusedMessage = x.message;
                world_.log().warn("room client: refused by the server: " + x.message);
            } else if constexpr (std::is_same_v<T, wire::JoinedLobby>) {
                inLobby_ = true;
                forEachListener([](RoomListener& l) { l.onJoinedLobby(); });
            } else if constexpr (std::is_same_v<T, wire::RoomList>) {
                roomList_ = x.rooms;
                forEachListener([&](RoomListener& l) { l.onRoomListUpdate(roomList_); });
            } else if constexpr (std::is_same_v<T, wire::LobbyStats>) {
                lobbyStats_ = x.lobbies;
                forEachListener([&](RoomListener& l) { l.onLobbyStatisticsUpdate(lobbyStats_); });
            } else if constexpr (std::is_same_v<T, wire::JoinedRoom>) {
                if (state_ != ClientState::Joining) return;
                clearRoom();
                room_ = std::make_unique<NetRoom>(*this, x.name);
                room_->applyMaxPlayers(x.maxPlayers);
                room_->applyOpen(x.isOpen);
                room_->mergeProperties(x.roomProperties);
                local_->setActorNumber(x.localActor);
                for (auto& e : x.players) addPlayer(e);
                updateMaster(x.masterActor);
                state_ = ClientState::InRoom;
                inLobby_ = false;
                m.nextViewSerial = 1;
                for (auto& e : x.objects) {
                    CachedObject rec;
                    rec.entry = e;
                    rec.mine = e.ownerActor == x.localActor;
                    if (!rec.mine) m.objects[e.object.viewId] = std::move(rec);
                }
                world_.log().info(std::string("room client: ") + (x.created ? "created" : "joined") + " room \"" +
                                  x.name + "\" as actor " + std::to_string(x.localActor));
                if (x.created) forEachListener([](RoomListener& l) { l.onCreatedRoom(); });
                else forEachListener([](RoomListener& l) { l.onJoinedRoom(); });
                // A callback may have started a scene load through us: the copies then wait for it.
                materializeAll();
            } else if constexpr (std::is_same_v<T, wire::OperationFailed>) {
                if (state_ == ClientState::Joining) state_ = ClientState::ConnectedToMaster;
                m.pendingCreate = false;
                bool create = x.operation == static_cast<uint8_t>(wire::Operation::Create);
                if (create) forEachListener([&](RoomListener& l) { l.onCreateRoomFailed(x.code, x.message); });
                else forEachListener([&](RoomListener& l) { l.onJoinRoomFailed(x.code, x.message); });
            } else if constexpr (std::is_same_v<T, wire::LeftRoom>) {
                clearRoom();
                if (state_ == ClientState::Leaving || state_ == ClientState::InRoom) state_ = ClientState::ConnectedToMaster;
                forEachListener([](RoomListener& l) { l.onLeftRoom(); });
            } else if constexpr (std::is_same_v<T, wire::PlayerJoined>) {
                if (!room_ || player(x.player.actor)) return;
                addPlayer(x.player);
                NetPlayerPtr p = player(x.player.actor);
                forEachListener([&](RoomListener& l) { l.onPlayerEnteredRoom(p); });
            } else if constexpr (std::is_same_v<T, wire::PlayerLeft>) {
                NetPlayerPtr p = player(x.actor);
                if (!p || p == local_) return;
                std::vector<int> ids;
                for (auto& [id, rec] : m.objects)
                    if (rec.entry.ownerActor == x.actor) ids.push_back(id);
                for (int id : ids) removeObject(id);
                players_.erase(std::find(players_.begin(), players_.end(), p));
                p->setInRoom(false);
                forEachListener([&](RoomListener& l) { l.onPlayerLeftRoom(p); });
            } else if constexpr (std::is_same_v<T, wire::MasterChanged>) {
                if (!room_) return;
                updateMaster(x.actor);
                NetPlayerPtr p = player(x.actor);
                forEachListener([&](RoomListener& l) { l.onMasterClientSwitched(p); });
            } else if constexpr (std::is_same_v<T, wire::RoomPropertiesChanged>) {
                if (!room_) return;
                room_->mergeProperties(x.changed);
                forEachListener([&](RoomListener& l) { l.onRoomPropertiesUpdate(x.changed); });
            } else if constexpr (std::is_same_v<T, wire::PlayerPropertiesChanged>) {
                NetPlayerPtr p = player(x.actor);
                if (!p) return;
                p->mergeProperties(x.changed);
                forEachListener([&](RoomListener& l) { l.onPlayerPropertiesUpdate(p, x.changed); });
            } else if constexpr (std::is_same_v<T, wire::MaxPlayersChanged>) {
                if (room_) room_->applyMaxPlayers(x.maxPlayers);
            } else if constexpr (std::is_same_v<T, wire::RpcReceived>) {
                if (!room_) return;
                NetworkView* v = findView(x.viewId);
                if (v && v->started()) deliverRpc(*v, x);
                else if (m.pendingRpcs.size() < kMaxPendingRpcs)
                    m.pendingRpcs.push_back(PendingRpc{std::move(x), realNow() + kPendingRpcLifetime});
            } else if constexpr (std::is_same_v<T, wire::StreamReceived>) {
                if (!room_) return;
                NetworkView* v = findView(x.viewId);
                NetPlayerPtr sender = player(x.sender);
                // A copy that has not started yet has nothing to apply the state to.
                if (!v || !v->started() || !sender || v->isMine()) return;
                ++m.stats.streamMessagesReceived;
                NetStream s(std::move(x.items));
                v->readStream(s, NetMessageInfo{sender, x.sentTime, v});
            } else if constexpr (std::is_same_v<T, wire::Instantiated>) {
                if (!room_ || x.entry.ownerActor == local_->actorNumber()) return;
                if (m.objects.count(x.entry.object.viewId)) return;
                CachedObject rec;
                rec.entry = std::move(x.entry);
                int id = rec.entry.object.viewId;
                auto& stored = m.objects[id] = std::move(rec);
                materialize(stored);
            } else if constexpr (std::is_same_v<T, wire::Destroyed>) {
                auto it = m.objects.find(x.viewId);
                if (it != m.objects.end() && !it->second.mine) removeObject(x.viewId);
            } else if constexpr (std::is_same_v<T, wire::NicknameChanged>) {
                if (NetPlayerPtr p = player(x.actor)) p->setNickname(x.nickname);
            } else {
                ++m.stats.badMessages;
                world_.log().warn(std::string("room client: unexpected ") + wire::msgTypeName(wire::typeOf(msg)) +
                                  " from the server");
            }
        },
        msg);
}

} // namespace vel
