/*
 * Opens, moves and closes the client's connection to a room server. connect() picks an address
 * through frontDoor(), may start an embedded server there, and hands over to openTransport(),
 * which builds a new link and resets what belonged to the old one. If a server cannot be reached,
 * tryNextServer() walks the configured list. During a room request moveTo(), reopen() and
 * retryFromFrontDoor() swap the link while the state stays Joining. closeTransport() returns
 * everything to Disconnected and tells the listeners, at once or through the deferred queue.
 */
#include "platform/net/room_client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <mutex>
#include <set>

#include "platform/net/network_view.h"
#include "platform/net/room_client_impl.h"

namespace vel {
namespace {

// Decides whether an embedded server could listen on this host. Apart from the fixed spellings
// only IPv4 literals are compared with the machine's interfaces; another host name gives false,
// without a DNS lookup.
bool isLocalAddress(const std::string& host) {
    if (host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "0.0.0.0") return true;
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    // An interface may have no address, so ifa_addr is tested before its family. Both sides of the
    // comparison are in network byte order and need no conversion.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            found = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == a.s_addr;
    // The loop walks with its own pointer so that list still points to the head, which is what has
    // to be freed.
    freeifaddrs(list);
    return found;
}

// The embedded default: process-wide, shared by every world of the process.
struct LocalServers {
    // Guards the fields below; worlds on different threads may connect at the same time.
    std::mutex mu;
    LocalServerFactory factory;
    std::map<std::string, std::unique_ptr<LocalServer>> running;  // "host:port"
    // Addresses whose first connect of this process found them served by somebody else: that
    // server going quiet later (a reconnect) is no reason to take its port.
    std::set<std::string> servedElsewhere;
};
// A function-local static is built on first use, and C++ makes that thread-safe, so no start-up
// order matters.
LocalServers& localServers() {
    static LocalServers s;
    return s;
}

} // namespace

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

// The local player exists from the start, so nickname() and setNickname() work before the first
// connect().
RoomClient::RoomClient(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
    local_ = std::make_shared<NetPlayer>(0, "", true);
}

// Says goodbye on the link directly instead of going through closeTransport(), so no listener is
// called from a client being destroyed. Views can outlive the client, hence their back pointers
// are cleared.
RoomClient::~RoomClient() {
    Impl& m = *impl_;
    if (m.link) m.link->disconnect(DisconnectCause::DisconnectByClient);
    for (auto& [id, v] : m.views) v->client_ = nullptr;
}

// ---------------------------------------------------------------- local server hook

void RoomClient::setLocalServerFactory(LocalServerFactory factory) {
    auto& s = localServers();
    std::lock_guard lock(s.mu);
    s.factory = std::move(factory);
    // A new factory gets a fresh try at addresses once found taken. Servers already running stay
    // as they are.
    s.servedElsewhere.clear();
}

// The map is swapped out under the lock, but the servers are destroyed when `gone` leaves scope,
// after the lock is released. A slow shutdown thus does not block other users of the mutex.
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
    // True means an attempt has begun, not that the client is connected. False means nothing was
    // started and no listener will hear of it.
    Impl& m = *impl_;
    if (state_ != ClientState::Disconnected) return false;
    if (settings_.appId.empty()) {
        world_.log().error("room client: connect without an application identifier");
        return false;
    }
    // The index survives from earlier attempts, so a reconnect starts at the server last chosen.
    // If the list has become shorter since, it starts over at the first.
    if (m.frontDoor >= serverCount()) m.frontDoor = 0;
    const ServerAddress first = frontDoor();
    // A list of servers is a fleet somebody runs: a dead one's port is no place for our own.
    if (settings_.moreServers.empty()) {
        auto& s = localServers();
        std::lock_guard lock(s.mu);
        // With moreServers empty, frontDoor() gives settings_.host and settings_.port, so the key
        // names the same address the factory is given below.
        std::string key = first.host + ":" + std::to_string(first.port);
        if (s.factory && isLocalAddress(first.host)) {
            if (s.running.count(key)) {
                world_.log().info("room client: using the embedded room server on " + key);
            } else if (s.servedElsewhere.count(key)) {
                world_.log().info("room client: no embedded room server on " + key +
                                  ": the game found a server of its own there");
            } else if (auto server = s.factory(settings_.host, settings_.port, settings_.transport)) {
                world_.log().info("room client: started the embedded room server on " + key);
                // The process-wide map owns the server, not this client: it keeps running after a
                // disconnect until stopLocalServers() or the end of the process.
                s.running[key] = std::move(server);
            } else {
                // The port is taken: another process serves there, which is what we want.
                world_.log().info("room client: using the room server already running on " + key);
                s.servedElsewhere.insert(key);
            }
        }
    }
    // Set before the transport opens, because tryNextServer() refuses to work in any other state.
    state_ = ClientState::Connecting;
    m.refusedCause = DisconnectCause::None;
    m.refusedMessage.clear();
    m.moving = false;
    m.clockSamples.clear();
    m.haveClock = false;
    m.rttSmooth = 0;
    rttMs_ = 0;
    // The first server counts as tried.
    m.serversTried = 1;
    if (!openTransport(first.host, first.port)) {
        // No link left means no transport or no socket, which another address would not cure, so
        // the call fails right away.
        if (!m.link) {
            state_ = ClientState::Disconnected;
            return false;
        }
        // An unreachable first server is dealt with later, so that onDisconnected never runs
        // inside connect(). The state is checked again because it may have changed by then.
        m.deferred.push_back([this] {
            if (state_ == ClientState::Connecting && !tryNextServer()) closeTransport(DisconnectCause::ServerUnreachable);
        });
    }
    return true;
}

// Index 0 is the host and port of the settings, index i is moreServers[i - 1]; an index beyond the
// list falls back to the settings.
ServerAddress RoomClient::frontDoor() const {
    size_t i = impl_->frontDoor;
    if (i == 0 || i > settings_.moreServers.size()) return ServerAddress{settings_.host, settings_.port};
    return settings_.moreServers[i - 1];
}

// Tries each remaining server at most once per connect(), wrapping around the list. With 3 servers
// and a start at index 2, the order is 2, 0, 1, and serversTried stops at 3.
bool RoomClient::tryNextServer() {
    Impl& m = *impl_;
    if (state_ != ClientState::Connecting || m.transportUp) return false;
    while (m.serversTried < serverCount()) {
        // Taken now, since openTransport() overwrites the host and port.
        std::string was = m.hostName + ":" + std::to_string(m.port);
        m.frontDoor = (m.frontDoor + 1) % serverCount();
        ++m.serversTried;
        ServerAddress next = frontDoor();
        world_.log().warn("room client: " + was + " does not answer; trying " + next.host + ":" +
                          std::to_string(next.port));
        // Two different resets: this one is the transport's own, the next line destroys the
        // object.
        if (m.link) m.link->reset();
        m.link.reset();
        m.linkOpen = false;
        if (openTransport(next.host, next.port)) return true;
        if (!m.link) return false;
    }
    return false;
}

// Only changes where the next attempt begins and closes nothing. A silent server that the client
// was merely sent on to is not the front door, so the index stays.
void RoomClient::leaveSilentServer() {
    Impl& m = *impl_;
    ServerAddress door = frontDoor();
    if (serverCount() > 1 && door.host == m.hostName && door.port == m.port)
        m.frontDoor = (m.frontDoor + 1) % serverCount();
}

// True means connecting has started; transportUp is still false. On false, callers look at m.link:
// still there means this address was unreachable, null means no transport or socket could be had.
bool RoomClient::openTransport(const std::string& host, uint16_t port) {
    Impl& m = *impl_;
    m.link = makeClientTransport(settings_.transport);
    m.linkOpen = false;
    ++m.links;
    m.early.clear();
    if (!m.link) {
        world_.log().error(std::string("room client: no ") + netTransportName(settings_.transport) +
                           " transport in this build");
        return false;
    }
    // Stored before open(), so that after a failure tryNextServer() and retryFromFrontDoor() know
    // which address it was.
    m.port = port;
    m.hostName = host;
    m.transportUp = false;
    m.connectStarted = realNow();
    m.lastService = m.connectStarted;
    m.heardAt = m.connectStarted;
    m.lastReceiveStamp = 0;
    // New queues drop packets held for the previous link and pick up changed fault settings.
    m.outFaults = FaultQueue<OutPacket>(settings_.outgoing);
    m.inFaults = FaultQueue<std::vector<uint8_t>>(settings_.incoming, 0x696e);
    // Seconds to milliseconds with a floor of 100: 2.5 gives 2500, and 0 or a negative timeout
    // gives 100.
    auto ms = static_cast<uint32_t>(std::max(0.1f, settings_.timeout) * 1000);
    switch (m.link->open(host, port, ms)) {
    case ClientTransport::Open::NoSocket:
        world_.log().error(std::string("room client: cannot open a socket for ") + m.link->name());
        m.link.reset();
        return false;
    case ClientTransport::Open::Unreachable:
        world_.log().warn("room client: cannot reach " + host);
        return false;
    case ClientTransport::Open::Started: break;
    }
    m.linkOpen = true;
    world_.log().info("room client: connecting to " + host + ":" + std::to_string(port) + " (" + m.link->name() + ")");
    return true;
}

void RoomClient::moveTo(const std::string& hostAsked, uint16_t port) {
    Impl& m = *impl_;
    // An empty host keeps the current one: on alpha:7000, an empty host with port 7001 leads to
    // alpha:7001.
    std::string host = hostAsked.empty() ? m.hostName : hostAsked;
    std::string where = host + ":" + std::to_string(port);
    if (state_ != ClientState::Joining || m.moving) {
        warnRepeated("unexpected message", "room client: sent to " + where + " out of turn: ignored");
        return;
    }
    // retryFromFrontDoor() raises the same counter, so bouncing between a dead server and the
    // front door ends too.
    if (++m.moves > kMaxMoves) return giveUpMoving(where);
    world_.log().info("room client: the room is served on " + where);
    reopen(host, port);
}

void RoomClient::giveUpMoving(const std::string& where) {
    Impl& m = *impl_;
    // The server that sent us on no longer serves this client: the request fails, and the
    // connection with it.
    world_.log().error("room client: sent on more than " + std::to_string(kMaxMoves) +
                       " times for one room request (the servers disagree where the room lives, or the one it "
                       "lives on does not answer); the last was to " + where);
    // Only a plain CreateRoom reports onCreateRoomFailed; JoinOrCreateRoom counts as a join here.
    bool create = std::holds_alternative<wire::CreateRoom>(m.roomRequest);
    // Listeners hear of the failed request first and of the disconnect after it, from
    // closeTransport() below.
    state_ = ClientState::ConnectedToMaster;
    m.pendingCreate = false;
    const char* why = "Sent on to another server too many times";
    if (create) forEachListener([&](RoomListener& l) { l.onCreateRoomFailed(ReturnCode::TooManyMoves, why); });
    else forEachListener([&](RoomListener& l) { l.onJoinRoomFailed(ReturnCode::TooManyMoves, why); });
    if (m.link && m.linkOpen && m.transportUp) m.link->disconnect(DisconnectCause::DisconnectByClient);
    m.transportUp = false;
    closeTransport(DisconnectCause::DisconnectByServer);
}

void RoomClient::reopen(const std::string& host, uint16_t port) {
    Impl& m = *impl_;
    // Only lobby traffic is left on this connection; the request goes again to the next server.
    m.reliable.clear();
    m.stream.clear();
    if (m.link && m.linkOpen && m.transportUp) m.link->disconnect(DisconnectCause::DisconnectByClient);
    m.link.reset();
    m.linkOpen = false;
    // Must be set before the next line, as retryFromFrontDoor() does nothing unless a move is
    // under way.
    m.moving = true;
    // The recursion through retryFromFrontDoor() ends: once the front door itself fails, it is the
    // current address, the retry returns false and the connection closes.
    if (!openTransport(host, port) && !retryFromFrontDoor()) {
        m.transportUp = false;
        closeTransport(DisconnectCause::ServerUnreachable);
    }
}

// True means the failure has been dealt with, even if that meant giving up and closing, so the
// caller must not close again.
bool RoomClient::retryFromFrontDoor() {
    Impl& m = *impl_;
    if (!m.moving || m.transportUp || state_ != ClientState::Joining) return false;
    const ServerAddress door = frontDoor();
    if (m.hostName == door.host && m.port == door.port) return false;
    std::string where = m.hostName + ":" + std::to_string(m.port);
    if (++m.moves > kMaxMoves) {
        giveUpMoving(where);
        return true;
    }
    // A server that died a moment ago still holds its rooms' claims for a few seconds: the one
    // this client came through places the room again.
    world_.log().warn("room client: " + where + " does not answer; asking " + door.host + ":" +
                      std::to_string(door.port) + " again");
    reopen(door.host, door.port);
    return true;
}

void RoomClient::disconnect() {
    Impl& m = *impl_;
    if (state_ == ClientState::Disconnected) return;
    if (m.link && m.linkOpen && m.transportUp) {
        // Whatever was queued goes first, then the goodbye.
        flushOutgoing(true);
        m.link->disconnect(DisconnectCause::DisconnectByClient);
    }
    // Has to come before closeTransport(), which queues the onDisconnected call in this same list.
    // It also drops a server retry that connect() left there.
    m.deferred.clear();
    closeTransport(DisconnectCause::DisconnectByClient, /*defer=*/true);
}

// Copes with a missing link, so failed attempts can end here too. It sends no goodbye itself;
// callers with a live link do that first.
void RoomClient::closeTransport(DisconnectCause cause, bool defer) {
    Impl& m = *impl_;
    if (m.link && m.linkOpen && !m.transportUp) m.link->reset();
    m.link.reset();
    m.linkOpen = false;
    m.transportUp = false;
    // Read before the state changes; the log line needs it.
    bool wasConnecting = state_ == ClientState::Connecting;
    // State and room are cleared before the listeners run, so a listener may call connect() again
    // from onDisconnected.
    state_ = ClientState::Disconnected;
    m.moving = false;
    m.quietLobby = false;
    inLobby_ = false;
    m.reliable.clear();
    m.stream.clear();
    m.outFaults.clear();
    m.inFaults.clear();
    m.inbox.clear();
    holdMessages_ = false;
    clearRoom();
    m.warnings.flush(world_.log(), realNow(), /*all=*/true);
    world_.log().info(std::string("room client: disconnected (") + disconnectCauseName(cause) + ")" +
                      (wasConnecting ? " while connecting" : ""));
    // Captures the cause by value because a deferred call runs after this method has returned.
    auto notify = [this, cause] {
        forEachListener([cause](RoomListener& l) { l.onDisconnected(cause); });
    };
    if (defer) m.deferred.push_back(notify);
    else notify();
}

bool RoomClient::isConnected() const {
    // Also true while moving between servers, when the state is Joining but no transport is up.
    return state_ != ClientState::Disconnected && state_ != ClientState::Connecting;
}

bool RoomClient::isReady() const { return state_ == ClientState::ConnectedToMaster || state_ == ClientState::InRoom; }

const std::string& RoomClient::nickname() const { return local_->nickname(); }

void RoomClient::setNickname(std::string name) {
    // The limit counts bytes, not characters. The name is cut rather than refused.
    if (name.size() > wire::kMaxNameBytes) name.resize(wire::kMaxNameBytes);
    local_->setNickname(name);
    if (isConnected()) queueReliable(wire::SetNickname{std::move(name)}, true);
}

// ---------------------------------------------------------------- clock and rates

double RoomClient::serverTime() const {
    // Until a clock offset is known this is the local clock, so the value can jump when the offset
    // arrives. With realNow() at 100 and an offset of 2.5 it gives 102.5.
    return impl_->haveClock ? realNow() + impl_->clockOffset : realNow();
}

void RoomClient::beginFrame() { frameStart_ = realNow(); }

double RoomClient::frameServerTime() const {
    // A negative frameStart_ means beginFrame() has not run yet. Afterwards callers within a frame
    // share its start time instead of each reading the clock.
    if (frameStart_ < 0.0) return serverTime();
    return impl_->haveClock ? frameStart_ + impl_->clockOffset : frameStart_;
}

// Out-of-range rates are clamped silently, here and in setSerializationRate().
void RoomClient::setSendRate(int perSecond) { sendRate_ = std::clamp(perSecond, kMinRate, kMaxRate); }

void RoomClient::setSerializationRate(int perSecond) {
    serializationRate_ = std::clamp(perSecond, kMinRate, kMaxRate);
}

void RoomClient::warnRepeated(std::string_view kind, std::string line, LogLevel level) {
    impl_->warnings.write(world_.log(), level, kind, std::move(line), realNow());
}

// ---------------------------------------------------------------- listeners

void RoomClient::addListener(RoomListener& l) {
    auto& v = impl_->listeners;
    // Adding a listener twice has no effect. Removed ones leave null slots, so whoever walks the
    // list has to skip nulls.
    if (std::find(v.begin(), v.end(), &l) == v.end()) v.push_back(&l);
}

void RoomClient::removeListener(RoomListener& l) {
    // Nulled, not erased: a callback may remove listeners while the list is being walked.
    for (auto& p : impl_->listeners)
        if (p == &l) p = nullptr;
}

const RoomClientStats& RoomClient::stats() const { return impl_->stats; }

} // namespace vel
