#include "server/room_server.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>

#include "platform/net/websocket_close.h"
#include "server/room_server_impl.h"

namespace vel {
namespace {

// One ENet host's most peers: its protocol numbers them in 12 bits.
constexpr int kPeersPerHost = 4095;
// Past one host, a host for every this many peers of maxPeers. The kernel spreads clients over
// the hosts by a hash of their address, a few per cent unevenly: each gets a third more slots
// than its share.
constexpr int kPeersPerSharedHost = 3000;

int hostCountFor(int maxPeers) {
    return maxPeers <= kPeersPerHost ? 1 : (maxPeers + kPeersPerSharedHost - 1) / kPeersPerSharedHost;
}

// A host on its own socket bound to addr with SO_REUSEPORT, so that the shard's hosts share the
// port; null (errno set) when the socket cannot be made or bound.
ENetHost* sharedPortHost(const ENetAddress& addr, size_t slots) {
    ENetHost* h = enet_host_create(nullptr, slots, wire::kChannelCount, 0, 0);
    if (!h) return nullptr;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr.host;  // network order, as ENet keeps it
    sa.sin_port = htons(addr.port);
    int one = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        const int why = errno;
        if (fd >= 0) ::close(fd);
        enet_host_destroy(h);
        errno = why;
        return nullptr;
    }
    int receive = ENET_HOST_RECEIVE_BUFFER_SIZE, send = ENET_HOST_SEND_BUFFER_SIZE;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send, sizeof send);
    enet_socket_destroy(h->socket);
    h->socket = fd;
    enet_socket_get_address(fd, &h->address);
    return h;
}

} // namespace

RoomServer::RoomServer(ServerConfig config) : config_(std::move(config)) {
    impl_ = std::make_unique<Impl>(*this, config_, stats_);
}

RoomServer::~RoomServer() {
    impl_->ws.reset();
    for (ENetHost* h : impl_->hosts) enet_host_destroy(h);
    if (impl_->hostsReady >= 0) ::close(impl_->hostsReady);
}

double RoomServer::now() const { return impl_->now(); }

void RoomServer::setLiveSettings(const ServerConfig& wanted) {
    std::lock_guard lock(liveMu_);
    liveWanted_ = wanted;
    livePending_ = true;
}

void RoomServer::takeLiveSettings() {
    std::optional<ServerConfig> wanted;
    {
        std::lock_guard lock(liveMu_);
        wanted.swap(liveWanted_);
        livePending_ = false;
    }
    if (!wanted) return;
    std::vector<std::string> restartOnly;
    if (vel::takeLiveSettings(config_, *wanted, restartOnly).empty()) return;
    Impl& m = *impl_;
    m.callPolicy = CallPolicy(config_.callLimits);
    for (auto& [id, p] : m.peers) {
        p->messages = TokenBucket(config_.messagesPerSecond, config_.messageBurst);
        p->bad = TokenBucket(kBadForgivenPerSecond, static_cast<float>(config_.maxBadMessages));
    }
}

Log& RoomServer::log() { return impl_->log; }

void RoomServer::joinShards(std::shared_ptr<RoomDirectory> directory, int index) {
    // Read before the pointer is moved away. With a shared epoch, the shards' ticks are counted
    // from the same moment.
    impl_->started = directory->epoch();
    impl_->directory = std::move(directory);
    impl_->shard = index;
}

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
    errno = 0;
    auto& hosts = impl_->hosts;
    auto closeHosts = [&] {
        for (ENetHost* h : hosts) enet_host_destroy(h);
        hosts.clear();
        if (impl_->hostsReady >= 0) ::close(impl_->hostsReady);
        impl_->hostsReady = -1;
    };
    const int hostCount = hostCountFor(config_.maxPeers);
    if (hostCount == 1) {
        if (ENetHost* h = enet_host_create(&addr, static_cast<size_t>(config_.maxPeers), wire::kChannelCount, 0, 0))
            hosts.push_back(h);
    } else {
        // A port another program holds alone refuses the shared bind, but one that shares it
        // would be shared with: a plain bind first says whether the port is free.
        bool free = true;
        if (addr.port != 0) {
            ENetSocket probe = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            free = probe != ENET_SOCKET_NULL && enet_socket_bind(probe, &addr) == 0;
            const int why = errno;
            if (probe != ENET_SOCKET_NULL) enet_socket_destroy(probe);
            errno = why;
        }
        const auto slots = static_cast<size_t>(std::min(kPeersPerHost, (config_.maxPeers * 4 / 3 + hostCount - 1) / hostCount));
        impl_->hostsReady = epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; free && i < hostCount; ++i) {
            ENetHost* h = sharedPortHost(addr, slots);
            if (!h) break;
            hosts.push_back(h);
            addr.port = h->address.port;  // the port the first one was given, when asked for any
            epoll_event e{};
            e.events = EPOLLIN;
            epoll_ctl(impl_->hostsReady, EPOLL_CTL_ADD, h->socket, &e);
        }
        if (static_cast<int>(hosts.size()) < hostCount) {
            const int why = errno;
            closeHosts();
            errno = why;
        }
    }
    if (hosts.empty()) {
        const int why = errno;
        std::string reason;
        if (why == EADDRINUSE) reason = ": the port is in use (another server?)";
        else if (why == EADDRNOTAVAIL) reason = ": the address is not one of this machine's";
        else if (why == EACCES) reason = ": not allowed to use that port";
        else if (why != 0) reason = std::string(": ") + std::strerror(why);
        impl_->log.write(config_.bindFailureLevel,
                         "cannot bind " + config_.bindAddress + ":" + std::to_string(config_.port) + reason);
        return false;
    }
    // Refused by the transport before it buffers anything: a packet bigger than a client may
    // send, and more undelivered data per peer than a well-behaved client ever has in flight.
    for (ENetHost* h : hosts) {
        h->maximumPacketSize = wire::kMaxClientPacketBytes;
        h->maximumWaitingData = wire::kServerWaitingBytes;
        h->intercept = &Impl::interceptConnect;
    }
    stats_.datagramHosts = hosts.size();
    ENetAddress bound{};
    enet_socket_get_address(hosts.front()->socket, &bound);
    port_ = bound.port;
    if (config_.webSocketPort >= 0) {
        if (impl_->startWebSocket(static_cast<uint16_t>(config_.webSocketPort))) {
            wsPort_ = impl_->ws->port();
        } else if (config_.webSocketRequired) {
            closeHosts();
            return false;
        } else {
            impl_->log.info("no WebSocket door: TCP port " + std::to_string(config_.webSocketPort) + " is taken");
        }
    }
    if (impl_->directory) impl_->directory->setWebSocketPort(impl_->shard, wsPort_);
    if (impl_->directory) impl_->directory->setPort(impl_->shard, port_);
    std::string apps;
    for (auto& a : config_.apps) apps += (apps.empty() ? "" : ", ") + a.id;
    impl_->log.info("serving on " + config_.bindAddress + ":" + std::to_string(port_) +
                    (wsPort_ ? " (WebSocket on TCP " + std::to_string(wsPort_) + ")" : "") +
                    (hosts.size() > 1 ? " (" + std::to_string(hosts.size()) + " datagram hosts on the port)" : "") +
                    " for " + apps +
                    (impl_->directory && impl_->directory->shards() > 1
                         ? " (shard " + std::to_string(impl_->shard + 1) + " of " +
                               std::to_string(impl_->directory->shards()) + ")"
                         : ""));
    return true;
}

void RoomServer::run() {
    while (!stop_) poll(5);
    Impl& m = *impl_;
    if (m.hosts.empty()) return;
    for (auto& [id, p] : m.peers)
        if (p->enet) enet_peer_disconnect_now(p->enet, static_cast<uint32_t>(DisconnectCause::DisconnectByServer));
    m.flushHosts();
    if (m.ws) m.ws->closeAll(closeCodeOf(DisconnectCause::DisconnectByServer), 500);
    m.log.info("stopped");
}

} // namespace vel
