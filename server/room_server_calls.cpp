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
    for (auto& [a, q] : r.actors) {
        if (q == &p) continue;
        sendStream(*q, out);
        ++stats.streamsRelayed;
        if (std::find(q->roundSenders.begin(), q->roundSenders.end(), p.actor) == q->roundSenders.end())
            q->roundSenders.push_back(p.actor);
    }
}

void RoomServer::Impl::sendCompleteRounds(Peer& p) {
    if (!p.room || tickInterval <= 0) return;  // without ticks every service sends anyway
    Room& r = *p.room;
    double t = steadyNow();
    bool fresh = t - p.lastStreamAt > kStreamerWindow;
    p.lastStreamAt = t;
    if (fresh || t - r.streamersCountedAt > kStreamerRecount) {
        r.streamersCountedAt = t;
        r.streamers = 0;
        for (auto& [a, q] : r.actors)
            if (t - q->lastStreamAt <= kStreamerWindow) ++r.streamers;
    }
    // A round waits for every other streaming member; one that skipped a beat, left or is late
    // leaves it to the tick.
    for (auto& [a, q] : r.actors) {
        if (q->roundSenders.empty()) continue;
        int others = r.streamers - (t - q->lastStreamAt <= kStreamerWindow ? 1 : 0);
        if (static_cast<int>(q->roundSenders.size()) < others) continue;
        flushPeer(*q);  // what is owed reliably first: an object's creation before its states
        roundsSent = true;
    }
}

double RoomServer::Impl::sendHeldRounds() {
    double t = steadyNow();
    while (!streamDeadlines.empty()) {
        auto [due, id] = streamDeadlines.front();
        if (due > t) return due - t;
        streamDeadlines.pop_front();
        auto it = peers.find(id);
        // Sent already (complete or full) and maybe held again since: that hold has its own entry.
        if (it == peers.end() || it->second->streamSince == 0 || it->second->streamSince + cfg.streamHold > t)
            continue;
        flushPeer(*it->second);
        roundsSent = true;
    }
    return -1;
}

wire::StreamSchedule RoomServer::Impl::scheduleOf(Room& r) {
    if (tickInterval <= 0) return {};
    if (r.streamPhase < 0) {
        std::vector<int> used(static_cast<size_t>(std::lround(kPhaseSpread / kPhaseStep)));
        for (auto& [id, app] : apps)
            for (auto& [name, room] : app.rooms)
                if (room->streamPhase >= 0)
                    ++used[static_cast<size_t>(std::lround(room->streamPhase / kPhaseStep)) % used.size()];
        auto least = std::min_element(used.begin(), used.end()) - used.begin();
        r.streamPhase = static_cast<double>(least) * kPhaseStep;
    }
    return wire::StreamSchedule{tickInterval, r.streamPhase};
}

} // namespace vel
