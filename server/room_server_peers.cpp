#include "server/room_server_impl.h"

#include <cstdio>
#include "platform/net/websocket_close.h"

namespace vel {

void RoomServer::Impl::send(Peer& p, const wire::Message& m) {
    if (p.closing) return;
    // A client drops a packet of more messages whole, reliable ones included.
    if (p.reliable.full()) flushWriter(p, p.reliable, wire::kChannelReliable);
    p.reliable.add(m);
    if (p.reliable.size() > kFlushThreshold) flushPeer(p);
}

uint32_t RoomServer::Impl::silentForMs(const Peer& p) const {
    if (p.ws) return static_cast<uint32_t>(std::max(0.0, steadyNow() - p.heardAt) * 1000);
    if (!p.enet) return 0;
    return ENET_TIME_DIFFERENCE(enet_time_get(), p.enet->lastReceiveTime);
}

void RoomServer::Impl::sendStream(Peer& p, const wire::Message& m) {
    if (p.closing) return;
    // A peer that stopped reading (a stalled frame) would have its socket buffer filled with
    // stale states, and the disconnect that tells it why it was dropped would be lost behind
    // them. Streams are superseded by the next one anyway.
    if (silentForMs(p) > static_cast<uint32_t>(cfg.silenceTimeout * 500)) return;
    if (p.stream.size() > kStreamPacketBytes || p.stream.full()) flushStream(p);
    if (p.stream.empty() && tickInterval > 0) {
        p.streamSince = steadyNow();
        streamDeadlines.emplace_back(p.streamSince + cfg.streamHold, p.id);
    }
    p.stream.add(m);
}

void RoomServer::Impl::transmit(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data) {
    auto it = peers.find(peerId);
    if (it == peers.end()) return;
    stats.packetsOut.fetch_add(1, std::memory_order_relaxed);
    stats.bytesOut.fetch_add(data.size(), std::memory_order_relaxed);
    if (it->second->ws) return transmitWebSocket(*it->second, channel, data);
    if (!it->second->enet) return;
    uint32_t flags = channel == wire::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* pk = enet_packet_create(data.data(), data.size(), flags);
    // The host's packet limit is what peers may send here; ENet applies it to what we send as
    // well, and a room's join state may be bigger. Nothing is received in between.
    ENetHost* host = it->second->enet->host;
    host->maximumPacketSize = wire::kMaxServerPacketBytes;
    int sent = enet_peer_send(it->second->enet, channel, pk);
    host->maximumPacketSize = wire::kMaxClientPacketBytes;
    if (sent == 0) return;
    enet_packet_destroy(pk);
    if (data.size() > wire::kMaxServerPacketBytes)
        log.warn("packet of " + std::to_string(data.size()) + " bytes to " + it->second->address +
                 " not sent: over the protocol's limit");
}

void RoomServer::Impl::flushWriter(Peer& p, wire::PacketWriter& w, uint8_t channel) {
    if (w.empty()) return;
    std::vector<uint8_t> data = w.finish();
    w.clear();
    if (outFaults.active())
        outFaults.push(OutPacket{p.id, channel, std::move(data)}, steadyNow(), channel != wire::kChannelReliable);
    else
        transmit(p.id, channel, data);
}

// Zeroing streamSince marks the writer as empty. The entry in streamDeadlines stays behind, so an
// entry there does not prove that states are still waiting.
void RoomServer::Impl::flushStream(Peer& p) {
    flushWriter(p, p.stream, wire::kChannelStream);
    p.streamSince = 0;
}

void RoomServer::Impl::flushPeer(Peer& p) {
    flushWriter(p, p.reliable, wire::kChannelReliable);
    flushStream(p);
    // The waiting states have just gone out, so the next round starts with no senders counted.
    p.roundSenders.clear();
}

void RoomServer::Impl::flushAll() {
    // With ticks, streams leave by their rounds (sendCompleteRounds, sendHeldRounds): a tick
    // falling inside a round would split it.
    for (auto& [id, p] : peers) {
        if (tickInterval > 0) flushWriter(*p, p->reliable, wire::kChannelReliable);
        else flushPeer(*p);
    }
    outFaults.popReady(steadyNow(), [&](OutPacket& o) { transmit(o.peer, o.channel, o.data); });
    flushHosts();
}

void RoomServer::Impl::toRoom(Room& r, const wire::Message& m, Peer* except) {
    for (auto& [actor, p] : r.actors)
        if (p != except) send(*p, m);
}

void RoomServer::Impl::reportAdmission(double t, bool now) {
    if (!now && t - lastAdmissionReport < kAdmissionReportInterval) return;
    double span = t - lastAdmissionReport;
    lastAdmissionReport = t;
    AddressAdmission::Counts c = admission.takeCounts();
    if (c.dropped == 0) return;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.0f", span);
    log.info("backing off addresses over their connection limit: " + std::to_string(c.dropped) +
             " connection attempts dropped unanswered in " + secs + " s (" + std::to_string(c.backOffs) +
             " back-offs begun or grown)");
}

void RoomServer::Impl::refuse(Peer& p, DisconnectCause cause, const std::string& why) {
    logRepeated(LogLevel::Info, "refused", "refused " + p.address + ": " + why);
    ++stats.refused;
    send(p, wire::Refused{static_cast<uint8_t>(cause), why});
    flushPeer(p);
    p.closing = true;
    dropPeer(p, cause, true);
}

void RoomServer::Impl::bad(Peer& p, const std::string& why) {
    ++stats.badMessages;
    logRepeated(LogLevel::Warn, "bad message",
                "bad message from " + p.address + (p.actor ? " (actor " + std::to_string(p.actor) + ")" : "") +
                    " dropped: " + why);
    if (!p.bad.take(steadyNow()) && !p.closing) {
        logRepeated(LogLevel::Info, "kicked", "kicked " + p.address + ": too many bad messages");
        ++stats.kicked;
        p.closing = true;
        leaveRoom(p, false);
        dropPeer(p, DisconnectCause::TooManyBadMessages, true);
    }
}

Peer& RoomServer::Impl::addPeer(uint32_t addr, std::string address, double t) {
    auto p = std::make_unique<Peer>();
    p->id = nextPeerId++;
    p->host = addr;
    p->address = std::move(address);
    p->connectedAt = t;
    p->heardAt = t;
    p->messages = TokenBucket(cfg.messagesPerSecond, cfg.messageBurst);
    p->bad = TokenBucket(kBadForgivenPerSecond, static_cast<float>(cfg.maxBadMessages));
    Peer& ref = *p;
    peers[p->id] = std::move(p);
    ++stats.connections;
    stats.peers = peers.size();
    return ref;
}

bool RoomServer::Impl::admit(uint32_t addr, const std::string& host, const std::string& address, double t) {
    // Both doors count against one limit per address.
    int sameAddress = 0;
    for (auto& [id, q] : peers)
        if (q->host == addr && holdsAddressSlot(*q, t)) ++sameAddress;
    if (admission.check(host, sameAddress, cfg.maxPeersPerAddress, t) == AddressAdmission::Verdict::Admit) return true;
    ++stats.refused;
    char backOff[32];
    std::snprintf(backOff, sizeof backOff, "%.2f", admission.backOffLeft(host, t));
    logRepeated(LogLevel::Info, "refused: too many connections",
                "refused " + address + ": too many connections from its address (backed off for " + backOff + " s)");
    return false;
}

void RoomServer::Impl::onConnect(ENetPeer* e) {
    const double t = steadyNow();
    // Counted and refused before the connection gets anything of ours.
    if (!admit(e->address.host, hostText(e->address), addressText(e->address), t)) {
        // At once and without a peer of ours: nothing to deliver first, no disconnect to wait for.
        enet_peer_disconnect_now(e, static_cast<uint32_t>(DisconnectCause::TooManyConnections));
        return;
    }
    Peer& p = addPeer(e->address.host, addressText(e->address), t);
    p.enet = e;
    // Silence is judged by dropSilentPeers (so the peer can be told); ENet's own time-out
    // is the backstop that frees the slot when the peer never listens again. Pings often
    // enough that a live peer never looks half-silent.
    auto ms = static_cast<uint32_t>(cfg.silenceTimeout * 1000);
    enet_peer_timeout(e, 32, ms * kEnetTimeoutFactor, ms * kEnetTimeoutFactor);
    enet_peer_ping_interval(e, std::clamp(ms / 4, kMinEnetPingIntervalMs, kMaxEnetPingIntervalMs));
    e->data = reinterpret_cast<void*>(static_cast<uintptr_t>(p.id));
}

void RoomServer::Impl::onDisconnect(ENetPeer* e, bool timedOut) {
    auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->data));
    auto it = peers.find(id);
    if (it == peers.end()) return;
    it->second->enet = nullptr;
    forget(*it->second, timedOut);
}

void RoomServer::Impl::forget(Peer& p, bool timedOut) {
    if (timedOut && !p.closing) ++stats.timedOut;
    std::string line = "disconnected " + p.address + (p.nickname.empty() ? "" : " \"" + p.nickname + "\"") +
                       (timedOut && !p.closing ? " (silent)" : "") + (p.ws ? " (WebSocket)" : "");
    // A player's leaving is news; a connection that never said hello may come and go at will.
    if (p.welcomed) log.info(printable(line));
    else logRepeated(LogLevel::Info, "disconnected before hello", std::move(line));
    detach(p);
    if (p.ws) {
        wsPeers.erase(p.ws);
        --stats.webSocketPeers;
    }
    peers.erase(p.id);
    stats.peers = peers.size();
}

void RoomServer::Impl::dropPeer(Peer& p, DisconnectCause cause, bool afterQueue) {
    if (p.ws) {
        if (ws) ws->close(p.ws, closeCodeOf(cause), afterQueue);
    } else if (p.enet) {
        if (afterQueue) enet_peer_disconnect_later(p.enet, static_cast<uint32_t>(cause));
        // Not disconnect_later: what is queued for a peer that does not answer would hold the
        // disconnect back for good.
        else enet_peer_disconnect(p.enet, static_cast<uint32_t>(cause));
    }
}

// Can be called again without effect: the first call clears p.app, so a peer detached when dropped
// or sent elsewhere is not subtracted a second time at its disconnect.
void RoomServer::Impl::detach(Peer& p) {
    leaveRoom(p, false);
    if (!p.app) return;
    p.app->lobby.erase(&p);
    if (p.welcomed) {
        --p.app->users;
        if (directory) directory->removeUser(shard, p.app->config.id);
    }
    p.app->lobbyDirty = true;
    p.app = nullptr;
}

bool RoomServer::Impl::holdsAddressSlot(const Peer& p, double t) const {
    if (p.moved) return false;
    // A welcomed peer keeps its slot even while closing, until ENet lets go. One without a hello
    // loses it on closing or once the hello time-out has passed.
    return p.welcomed || (!p.closing && t - p.connectedAt < cfg.helloTimeout);
}

void RoomServer::Impl::dropSilentPeers() {
    double t = steadyNow();
    if (t - lastSilenceCheck < kSilenceCheckInterval) return;
    lastSilenceCheck = t;
    auto limit = static_cast<uint32_t>(cfg.silenceTimeout * 1000);
    for (auto& [id, q] : peers) {
        Peer& p = *q;
        // Sent to another server and still here: it had the time a hello gets.
        if (p.movedAt > 0 && connected(p) && t - p.movedAt >= cfg.helloTimeout) {
            p.movedAt = 0;
            dropPeer(p, DisconnectCause::DisconnectByServer, false);
        }
        if (p.closing || !connected(p)) continue;
        if (silentForMs(p) >= limit) {
            logRepeated(LogLevel::Info, "dropped: silent",
                        "dropped " + p.address + (p.nickname.empty() ? "" : " \"" + p.nickname + "\"") +
                            ": silent for " + std::to_string(silentForMs(p)) + " ms");
            ++stats.timedOut;
        } else if (!p.welcomed && t - p.connectedAt >= cfg.helloTimeout) {
            logRepeated(LogLevel::Info, "dropped: no hello",
                        "dropped " + p.address + ": no hello within " +
                            std::to_string(static_cast<int>(cfg.helloTimeout * 1000)) + " ms");
            ++stats.noHello;
        } else {
            continue;
        }
        p.closing = true;
        detach(p);
        dropPeer(p, DisconnectCause::ServerTimeout, false);
    }
}

void RoomServer::Impl::on(Peer& p, wire::Hello& m) {
    if (p.welcomed) return bad(p, "second hello");
    if (m.protocolVersion != kProtocolVersion)
        return refuse(p, DisconnectCause::ProtocolMismatch,
                      "protocol version " + std::to_string(m.protocolVersion) + " not served (server speaks " +
                          std::to_string(kProtocolVersion) + ")");
    auto it = apps.find(m.appId);
    if (it == apps.end()) return refuse(p, DisconnectCause::UnknownApplication, "unknown application \"" + m.appId + "\"");
    App& app = it->second;
    if (directory ? !directory->addUser(shard, app.config.id, app.config.maxUsers) : app.users >= app.config.maxUsers)
        return refuse(p, DisconnectCause::ConcurrentUserLimit, "the application's concurrent-user limit is reached");
    p.app = &app;
    p.welcomed = true;
    p.nickname = m.nickname;
    ++app.users;
    app.lobbyDirty = true;
    send(p, wire::Welcome{now()});
    log.info("connected " + p.address + " \"" + printable(p.nickname) + "\" to application " + app.config.id + " (" +
             std::to_string(app.users) + " users)");
}

void RoomServer::Impl::on(Peer& p, wire::SetNickname& m) {
    p.nickname = m.nickname;
    if (p.room) toRoom(*p.room, wire::NicknameChanged{p.actor, m.nickname}, &p);
}

} // namespace vel
