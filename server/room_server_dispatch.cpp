#include "server/room_server_impl.h"

namespace vel {

Peer* RoomServer::Impl::peerOf(ENetPeer* e) {
    auto it = peers.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->data)));
    return it == peers.end() ? nullptr : it->second.get();
}

void RoomServer::Impl::onPacket(uint64_t peerId, uint8_t channel, const std::vector<uint8_t>& data) {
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

void RoomServer::Impl::handle(Peer& p, wire::Message& msg) {
    if (!p.welcomed && !std::holds_alternative<wire::Hello>(msg)) {
        bad(p, "message before hello");
        return;
    }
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
    case ENET_EVENT_TYPE_DISCONNECT: onDisconnect(ev.peer, ev.data == 0); break;
    case ENET_EVENT_TYPE_RECEIVE: {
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

void RoomServer::Impl::tick() {
    noteBufferedBytes();
    dropSilentPeers();
    lobbyUpdates();
    flushAll();
}

void RoomServer::poll(int timeoutMs) {
    Impl& m = *impl_;
    if (!m.host) return;
    if (m.inFaults.active() || m.outFaults.active()) timeoutMs = std::min(timeoutMs, 1);
    double t = steadyNow();
    if (m.tickInterval > 0)
        timeoutMs = std::min(timeoutMs, std::max(0, static_cast<int>(std::ceil((m.nextTick - t) * 1000))));
    // One service walks every peer slot to send and acknowledge; the events it read after the
    // first are then taken from the host's queue (and socket) without another walk.
    ENetEvent ev;
    int r = enet_host_service(m.host, &ev, static_cast<uint32_t>(std::max(0, timeoutMs)));
    for (int events = 0; r > 0 && events < kMaxEventsPerPoll; ++events) {
        m.onEvent(ev);
        r = enet_host_check_events(m.host, &ev);
    }
    m.inFaults.popReady(steadyNow(), [&](InPacket& in) { m.onPacket(in.peer, in.channel, in.data); });
    t = steadyNow();
    if (t >= m.nextTick) {
        // A late tick does not make the next ones come faster.
        m.nextTick = std::max(m.nextTick + m.tickInterval, t);
        m.tick();
    }
}

} // namespace vel
