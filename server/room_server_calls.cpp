#include "server/room_server_impl.h"

namespace vel {

double RoomServer::Impl::clampSentTime(double t) const {
    double n = now();
    return std::clamp(t, n - kMaxSendTimeSkew, n);
}

void RoomServer::Impl::on(Peer& p, wire::SendRpc& m) {
    if (!p.room) return bad(p, "call outside a room");
    Room& r = *p.room;
    if (viewOwner(r, m.viewId) == 0) {
        ++stats.rpcsRefused;  // the object is gone, or never was: a late call is no offence
        return;
    }
    if (callPolicy.check(p.calls, m.name, m.args, now()) != CallVerdict::Pass) {
        ++stats.callsLimited;
        return;
    }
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

void RoomServer::Impl::on(Peer& p, wire::SendStream& m) {
    if (!p.room) return;  // a stream racing a leave
    Room& r = *p.room;
    int owner = viewOwner(r, m.viewId);
    if (owner == 0) return;
    if (owner != p.actor) return bad(p, "stream for view " + std::to_string(m.viewId) + " it does not own");
    wire::StreamReceived out{p.actor, m.viewId, clampSentTime(m.sentTime), std::move(m.items)};
    for (auto& [a, q] : r.actors)
        if (q != &p) { sendStream(*q, out); ++stats.streamsRelayed; }
}

} // namespace vel
