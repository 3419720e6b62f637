// The WebSocket door: its connections become peers like the datagram door's, under the same
// limits (address, hello, message budget, bad messages); what differs is framing, the upgrade's
// Origin, and a send queue per peer, since a stream over TCP cannot be lost but can back up.
#include "platform/net/websocket_close.h"
#include "server/room_server_impl.h"

namespace vel {

bool RoomServer::Impl::startWebSocket(uint16_t port) {
    WebSocketLimits limits;
    limits.maxMessageBytes = wire::kMaxClientPacketBytes;
    limits.maxWaitingBytes = static_cast<size_t>(cfg.webSocketQueueBytes);
    limits.allowedOrigins = cfg.allowedOrigins;
    limits.webRoot = cfg.webRoot;
    ws = std::make_unique<WebSocketListener>(*this, limits, log);
    if (!ws->start(cfg.bindAddress, port, cfg.webSocketRequired ? cfg.bindFailureLevel : LogLevel::Debug)) {
        ws.reset();
        return false;
    }
    if (cfg.allowedOrigins.empty())
        log.warn("WebSocket door on port " + std::to_string(ws->port()) +
                 " takes pages of any origin (allowedOrigins is empty)");
    return true;
}

Peer* RoomServer::Impl::wsPeer(uint64_t conn) {
    auto it = wsPeers.find(conn);
    if (it == wsPeers.end()) return nullptr;
    auto p = peers.find(it->second);
    return p == peers.end() ? nullptr : p->second.get();
}

void RoomServer::Impl::onAccepted(uint64_t conn, uint32_t ipv4, const std::string& host, const std::string& address) {
    const double t = steadyNow();
    ++stats.webSocketConnections;
    // An address whose back-off runs is not even upgraded.
    if (admission.dropNow(host, t)) {
        ++stats.backedOff;
        ws->drop(conn);
        return;
    }
    if (!admit(ipv4, host, address, t)) {
        // Told after the upgrade, with no peer of ours meanwhile.
        ws->close(conn, closeCodeOf(DisconnectCause::TooManyConnections), false);
        return;
    }
    Peer& p = addPeer(ipv4, address, t);
    p.ws = conn;
    wsPeers[conn] = p.id;
    ++stats.webSocketPeers;
}

void RoomServer::Impl::onRefusedUpgrade(uint64_t conn, const std::string& why) {
    ++stats.webSocketRefusedUpgrades;
    ++stats.refused;
    Peer* p = wsPeer(conn);
    logRepeated(LogLevel::Warn, "refused upgrade",
                   "refused the WebSocket upgrade of " + (p ? p->address : std::string("?")) + ": " + why);
    if (p) p->closing = true;
}

void RoomServer::Impl::onHeard(uint64_t conn) {
    if (Peer* p = wsPeer(conn)) p->heardAt = steadyNow();
}

void RoomServer::Impl::onMessage(uint64_t conn, std::vector<uint8_t>& data, bool binary) {
    Peer* p = wsPeer(conn);
    if (!p || p->closing) return;
    if (!binary) return bad(*p, "a text message (packets are binary)");
    if (inFaults.active()) inFaults.push(InPacket{p->id, kChannelOfContent, std::move(data)}, steadyNow(), false);
    else onPacket(p->id, kChannelOfContent, data);
}

void RoomServer::Impl::onClosed(uint64_t conn, uint16_t closeCode, bool oversize, const std::string& why) {
    Peer* p = wsPeer(conn);
    if (!p) return;
    if (oversize) {
        ++stats.webSocketOversize;
        ++stats.badMessages;
        ++stats.kicked;
        logRepeated(LogLevel::Warn, "oversize message",
                       "dropped " + p->address + ": " + why + " (refused unread)");
        p->closing = true;
    }
    // A peer that said goodbye has nothing more to say; one that just vanished is like a
    // datagram peer gone silent, which the silence check would have dropped.
    forget(*p, closeCode == 0 && !oversize);
}

void RoomServer::Impl::transmitWebSocket(Peer& p, uint8_t channel, const std::vector<uint8_t>& data) {
    if (!ws) return;
    if (data.size() > wire::kMaxServerPacketBytes) {
        log.warn("packet of " + std::to_string(data.size()) + " bytes to " + p.address +
                 " not sent: over the protocol's limit");
        return;
    }
    WebSocketListener::Sent r = ws->send(p.ws, data, channel != wire::kChannelReliable);
    size_t waiting = ws->waitingBytes(p.ws);
    if (waiting > stats.webSocketWaitingPeak) stats.webSocketWaitingPeak = waiting;
    if (r == WebSocketListener::Sent::StreamDropped) ++stats.webSocketStreamDrops;
    if (r != WebSocketListener::Sent::Overflow || p.closing) return;
    ++stats.webSocketOverflows;
    logRepeated(LogLevel::Warn, "send queue full",
                   "dropped " + p.address + (p.nickname.empty() ? "" : " \"" + p.nickname + "\"") +
                       ": it does not read, " + std::to_string(waiting) + " bytes wait for it");
    p.closing = true;
    detach(p);
    // As a datagram peer that stopped answering: it reads the cause once it reads again.
    dropPeer(p, DisconnectCause::ServerTimeout, false);
}

} // namespace vel
