/*
 * Carries a server's traffic from its sockets to the message handlers and drives its periodic
 * work. Each poll first works out how long it may sleep, then services the datagram hosts, whose
 * events lead through packet decoding and per-message checks to the handler for the message's
 * type. Peers are passed along by id and looked up again, since a packet can outlast its sender.
 * Afterwards either a due tick flushes everything, or stream rounds completed since are flushed
 * alone.
 */
#include "server/room_server_impl.h"

#include <sys/epoll.h>

#include <cstring>

namespace vel {

// ENet's data pointer holds the peer's id as a number, not an address, so a forgotten peer gives
// null.
Peer* RoomServer::Impl::peerOf(ENetPeer* e) {
    auto it = peers.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->data)));
    return it == peers.end() ? nullptr : it->second.get();
}

void RoomServer::Impl::onPacket(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data) {
    stats.packetsIn.fetch_add(1, std::memory_order_relaxed);
    stats.bytesIn.fetch_add(data.size(), std::memory_order_relaxed);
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
    // The first message picks the channel for the whole packet, so a call behind a stream state is
    // refused below. An empty packet counts as reliable.
    if (channel == kChannelOfContent)
        channel = !msgs.empty() && std::holds_alternative<wire::SendStream>(msgs.front()) ? wire::kChannelStream
                                                                                         : wire::kChannelReliable;
    double t = steadyNow();
    for (auto& m : msgs) {
        if (p.closing || !peers.count(peerId)) return;
        ++stats.messagesIn;
        // Taken before the channel check, so a message on the wrong channel uses up budget too.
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
    // Once per packet, after its last message, so rounds are judged with all its states counted.
    if (channel == wire::kChannelStream && peers.count(peerId) && !p.closing) sendCompleteRounds(p);
}

void RoomServer::Impl::handle(Peer& p, wire::Message& msg) {
    if (!p.welcomed && !std::holds_alternative<wire::Hello>(msg)) {
        bad(p, "message before hello");
        return;
    }
    // Handlers get the message by non-const reference and may move its contents out.
    std::visit([&](auto& m) { on(p, m); }, msg);
}

void RoomServer::Impl::noteBufferedBytes() {
    uint64_t total = 0;
    for (auto& [id, p] : peers)
        if (p->enet) total += p->enet->totalWaitingData;
    if (total > stats.bufferedBytesPeak) stats.bufferedBytesPeak = total;
}

void RoomServer::Impl::onEvent(ENetEvent& ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: onConnect(ev.peer); break;
    // ENet reports a timed-out peer with data 0, otherwise the number sent with the disconnect.
    case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(ev.peer, ev.data == 0); break;
    case ENET_EVENT_TYPE_RECEIVE: {
        // Copied because the packet is ours to destroy, even for an unknown peer, while the bytes
        // may wait in inFaults.
        std::vector<uint8_t> data(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        if (Peer* p = peerOf(ev.peer)) {
            if (inFaults.active())
                inFaults.push(InPacket{p->id, ev.channelID, std::move(data)}, steadyNow(),
                              ev.channelID != wire::kChannelReliable);
            else
                onPacket(p->id, ev.channelID, data);
        }
        break;
    }
    default: break;
    }
}

// ENet calls this on each raw datagram before parsing it: 1 swallows the datagram, 0 lets ENet go
// on.
int ENET_CALLBACK RoomServer::Impl::interceptConnect(ENetHost* host, ENetEvent*) {
    Impl* m = serving;
    if (!m || !m->ownsHost(host) || host->receivedDataLength < sizeof(enet_uint16)) return 0;
    enet_uint16 peerId = 0;
    std::memcpy(&peerId, host->receivedData, sizeof peerId);
    // The top four bits are flags and session: 0x8FFF becomes 0x0FFF, the id that means no peer
    // yet.
    peerId = ENET_NET_TO_HOST_16(peerId) & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    // Datagrams for an existing peer go on; only a new connection is addressed to no peer.
    if (peerId != ENET_PROTOCOL_MAXIMUM_PEER_ID) return 0;
    if (!m->admission.dropNow(hostText(host->receivedAddress), steadyNow())) return 0;
    ++m->stats.backedOff;
    return 1;
}

void RoomServer::Impl::tick() {
    noteBufferedBytes();
    dropSilentPeers();
    repeated.flush(log, steadyNow());
    reportAdmission(steadyNow());
    lobbyUpdates();
    // Last, so that what the steps above queued leaves in this tick.
    flushAll();
}

void RoomServer::poll(int timeoutMs) {
    Impl& m = *impl_;
    if (m.hosts.empty()) return;
    if (livePending_) takeLiveSettings();
    // No socket signals that a delayed packet is due, so the wait stays short.
    if (m.inFaults.active() || m.outFaults.active()) timeoutMs = std::min(timeoutMs, 1);
    double t = steadyNow();
    if (m.tickInterval > 0) {
        // Rounded up, as 3.2 ms left cut to 3 would wake before the tick; an overdue tick gives 0.
        timeoutMs = std::min(timeoutMs, std::max(0, static_cast<int>(std::ceil((m.nextTick - t) * 1000))));
        double held = m.sendHeldRounds();
        if (held >= 0) timeoutMs = std::min(timeoutMs, static_cast<int>(std::ceil(held * 1000)));
    }
    // One service walks every peer slot to send and acknowledge; the events it read after the
    // first are then taken from the host's queue (and socket) without another walk.
    ENetEvent ev;
    Impl* outer = Impl::serving;
    Impl::serving = &m;  // for the hosts' intercept: which server's admission it asks
    // Several hosts wake the thread through their epoll set, one through its socket.
    const bool oneHost = m.hosts.size() == 1;
    const int readyFd = oneHost ? m.hosts.front()->socket : m.hostsReady;
    if (m.ws) {
        // Both doors wake the thread: the WebSocket side waits, the datagram side among its fds.
        m.ws->wait(std::max(0, timeoutMs), readyFd);
    } else if (!oneHost) {
        // Which hosts are ready is not used: the loop below services them all.
        epoll_event ready[8];
        epoll_wait(m.hostsReady, ready, 8, std::max(0, timeoutMs));
    }
    int events = 0;
    for (ENetHost* h : m.hosts) {
        const uint32_t wait = oneHost && !m.ws ? static_cast<uint32_t>(std::max(0, timeoutMs)) : 0;
        int r = enet_host_service(h, &ev, wait);
        for (; r > 0 && events < kMaxEventsPerPoll; ++events) {
            m.onEvent(ev);
            r = enet_host_check_events(h, &ev);
        }
    }
    Impl::serving = outer;
    m.inFaults.popReady(steadyNow(), [&](InPacket& in) { m.onPacket(in.peer, in.channel, in.data); });
    // Deadlines may have passed during the wait.
    if (m.tickInterval > 0) m.sendHeldRounds();
    t = steadyNow();
    // With started 100, interval 0.5 and t 101.2, the next tick is at 101.5: floor(2.4) + 1 = 3
    // intervals.
    if (t >= m.nextTick) {
        // Ticks stand on the shared clock's grid, where the clients aim their streams; a late
        // one does not make the next ones come faster.
        if (m.tickInterval > 0)
            m.nextTick = m.started + (std::floor((t - m.started) / m.tickInterval) + 1) * m.tickInterval;
        m.tick();
        m.stats.recordTick(steadyNow() - t);
        m.roundsSent = false;
    } else if (m.roundsSent) {
        m.roundsSent = false;
        m.outFaults.popReady(t, [&](OutPacket& o) { m.transmit(o.peer, o.channel, o.data); });
        m.flushHosts();
    }
}

} // namespace vel
