#include "platform/net/room_client_impl.h"

#include "platform/net/network_view.h"

namespace vel {

// ---------------------------------------------------------------- calls

bool RoomClient::sendRpc(NetworkView& v, std::string_view name, int targetKind, int targetActor,
                         const std::vector<NetValue>& args) {
    if (state_ != ClientState::InRoom) return false;
    wire::SendRpc msg{v.viewId(), std::string(name), static_cast<uint8_t>(targetKind), targetActor, serverTime(), args};
    return queueReliable(std::move(msg), false);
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
        else
            warnRepeated("call for unknown view",
                         "room client: call \"" + p.msg.name + "\" for unknown view " + std::to_string(p.msg.viewId) +
                             " dropped",
                         LogLevel::Debug);
    }
}

void RoomClient::deliverRpc(NetworkView& v, const wire::RpcReceived& r) {
    NetPlayerPtr sender = player(r.sender);
    if (!sender) return;  // its sender has left: the call is moot
    ++impl_->stats.rpcsReceived;
    v.deliverRpc(r.name, r.args, NetMessageInfo{sender, r.sentTime, &v});
}

// ---------------------------------------------------------------- outgoing

void RoomClient::sendPacket(const std::vector<uint8_t>& data, uint8_t channel) {
    Impl& m = *impl_;
    if (!m.link || !m.linkOpen || !m.transportUp) return;
    if (!m.link->send(channel, data)) return;
    ++m.stats.packetsSent;
    m.stats.bytesSent += data.size();
}

void RoomClient::flushOutgoing(bool now) {
    Impl& m = *impl_;
    if (!m.link || !m.linkOpen || !m.transportUp) return;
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
    m.link->flush();
}

void RoomClient::serializeViews() {
    Impl& m = *impl_;
    // What the views write stands where the last physics step left it, the part of the frame no
    // step has used yet before the moment the frame stands for: the stamp says when the state
    // was, not when it was written (after the frame stepped and drew).
    const Time& t = world_.time();
    const double unstepped = t.timeScale > 0.0f ? std::clamp(t.stepAccumulator / t.timeScale, 0.0, 1.0) : 0.0;
    double sent = frameServerTime() - unstepped;
    for (auto& [id, v] : m.views) {
        if (!v->isActiveAndEnabled() || !v->started() || !v->isMine() || !v->hasObservers()) continue;
        NetStream s;
        NetMessageInfo info{local_, sent, v};
        if (!v->writeStream(s, info)) continue;
        std::string why;
        if (m.stream.full()) flushOutgoing(false);
        if (!m.stream.addChecked(wire::SendStream{id, sent, std::move(s.items())}, wire::kMaxClientPacketBytes / 2,
                                 &why))
            world_.log().error("room client: stream of view " + std::to_string(id) + " not sent: " + why);
    }
}

bool RoomClient::streamWriteDue(double interval) {
    Impl& m = *impl_;
    double st = serverTime();
    double lead = m.bestRtt / 2 + kStreamLeadMargin;
    // (Aimed afresh when the moment lies further ahead than a beat can: a clock that jumped.)
    if (m.nextTarget == 0 || m.nextTarget - st > 2 * interval + m.schedule.tickInterval + lead)
        m.nextTarget = wire::nextStreamTarget(m.schedule, interval, st + lead);
    // The server batches the room's states at the schedule's moments: written in the last frame
    // that ends before the moment (less the way there), a state waits there least. The state is
    // stamped when written; the wait is the server's, not hidden here.
    double frame = std::clamp(static_cast<double>(world_.time().unscaledDelta), 0.0, interval);
    if (st + frame < m.nextTarget - lead) return false;
    m.nextTarget = wire::nextStreamTarget(m.schedule, interval, std::max(m.nextTarget, st + lead));
    return true;
}

void RoomClient::endFrame() {
    Impl& m = *impl_;
    if (!m.link) return;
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
    bool serialized = false;
    // The schedule's moments are on the server's clock: aimed at only once this client has it.
    bool due = m.schedule.tickInterval > 0 && m.haveClock ? streamWriteDue(1.0 / serRate)
                                                          : t - m.lastSerialize >= 1.0 / serRate - 1e-6;
    if (state_ == ClientState::InRoom && !holdMessages_ && due) {
        m.lastSerialize = t;
        serializeViews();
        serialized = true;
    }
    // A state goes out in the frame it was written: held until the next send it would reach its
    // readers up to one send interval older than its stamp says of the velocity it carries.
    if (serialized || m.urgent || t - m.lastFlush >= 1.0 / sendRate_ - 1e-6) {
        m.lastFlush = t;
        flushOutgoing(false);
    }
    m.outFaults.popReady(now, [&](OutPacket& p) { sendPacket(p.data, p.channel); });
    if (m.link) m.link->flush();
}

} // namespace vel
