#include "server/room_server.h"

#include <cerrno>
#include <cstring>

#include <mutex>

#include "platform/net/websocket_close.h"
#include "server/room_server_impl.h"

namespace vel {

RoomServer::RoomServer(ServerConfig config) : config_(std::move(config)) {
    impl_ = std::make_unique<Impl>(*this, config_, stats_);
}

RoomServer::~RoomServer() {
    impl_->ws.reset();
    if (impl_->host) enet_host_destroy(impl_->host);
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
    impl_->host = enet_host_create(&addr, static_cast<size_t>(config_.maxPeers), wire::kChannelCount, 0, 0);
    if (!impl_->host) {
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
    impl_->host->maximumPacketSize = wire::kMaxClientPacketBytes;
    impl_->host->maximumWaitingData = wire::kServerWaitingBytes;
    impl_->host->intercept = &Impl::interceptConnect;
    ENetAddress bound{};
    enet_socket_get_address(impl_->host->socket, &bound);
    port_ = bound.port;
    if (config_.webSocketPort >= 0) {
        if (impl_->startWebSocket(static_cast<uint16_t>(config_.webSocketPort))) {
            wsPort_ = impl_->ws->port();
        } else if (config_.webSocketRequired) {
            enet_host_destroy(impl_->host);
            impl_->host = nullptr;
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
                    (wsPort_ ? " (WebSocket on TCP " + std::to_string(wsPort_) + ")" : "") + " for " + apps +
                    (impl_->directory && impl_->directory->shards() > 1
                         ? " (shard " + std::to_string(impl_->shard + 1) + " of " +
                               std::to_string(impl_->directory->shards()) + ")"
                         : ""));
    return true;
}

void RoomServer::run() {
    while (!stop_) poll(5);
    Impl& m = *impl_;
    if (!m.host) return;
    for (auto& [id, p] : m.peers)
        if (p->enet) enet_peer_disconnect_now(p->enet, static_cast<uint32_t>(DisconnectCause::DisconnectByServer));
    enet_host_flush(m.host);
    if (m.ws) m.ws->closeAll(closeCodeOf(DisconnectCause::DisconnectByServer), 500);
    m.log.info("stopped");
}

} // namespace vel
