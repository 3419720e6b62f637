/*
 * Turns what the server sends into room state and listener callbacks. dispatch() drains the
 * transport events, beginning with those serviceConnection() set aside between frames;
 * receivePacket() decodes a packet into the inbox, and processInbox() hands the messages one by
 * one to the on() overload for their type. Pongs bypass the inbox, so the clock estimate keeps
 * running while a scene load holds the rest back. The handlers that change room state do so before
 * they call listeners, so a callback already sees the new state. Loss of the connection is acted
 * on last, after the messages that came before it.
 */
#include "platform/net/room_client_impl.h"

#include "platform/net/network_view.h"

namespace vel {

// ---------------------------------------------------------------- incoming

void RoomClient::dispatch() {
    Impl& m = *impl_;
    // Callbacks of operations that finished outside a dispatch.
    while (!m.deferred.empty()) {
        // The batch is moved out before it runs because a callback may defer another one: that
        // lands in the emptied list and runs in the next round, not in the list being walked.
        auto batch = std::move(m.deferred);
        m.deferred.clear();
        for (auto& f : batch) f();
    }
    // Copies first, then the calls that waited for a view: a call may be addressed to an object
    // that is only made here, for instance after a scene load ended.
    materializeAll();
    retryPendingRpcs();
    m.warnings.flush(world_.log(), realNow());
    if (!m.link) return;

    double now = realNow();
    // After a stall the server's silence is only as long as this client listened: a datagram
    // transport checks its time-outs before it reads the socket, so it would report the
    // silence while the server's answer, or its disconnect with ServerTimeout, waits unread in
    // the buffer. The stalled time is granted for this one service; a server that is really
    // gone has left nothing there, and the next dispatch times out as usual.
    double stalled = now - m.lastService;
    m.lastService = now;
    // Settings are in seconds, the transport takes milliseconds. The floor of 0.1 s gives 100 ms
    // even for a zero or negative setting.
    auto timeoutMs = static_cast<uint32_t>(std::max(0.1f, settings_.timeout) * 1000);
    bool extended = m.linkOpen && stalled > kStallThreshold;
    if (stalled > kStallThreshold) m.heardAt += stalled;  // the silence counts while listening
    // The stall is capped at a day, so the sum stays in range of 32 bits: 86400 s is 86,400,000
    // ms, against a limit of about 4.29 billion.
    if (extended) m.link->setTimeout(timeoutMs + static_cast<uint32_t>(std::min(stalled, 86400.0) * 1000));
    TransportEvent ev;
    bool lost = false;
    DisconnectCause lostCause = DisconnectCause::None;
    // Events set aside belong to the link they were polled from. Once another link has been opened
    // they must not be read as its events: an old Closed would end the new connection.
    if (m.earlyLink != m.links) m.early.clear();
    // Events set aside are older than anything still in the transport, so they are used up before
    // it is polled; this keeps the order of arrival.
    auto next = [&m](TransportEvent& e) {
        if (m.early.empty()) return m.link->poll(e);
        e = std::move(m.early.front());
        m.early.pop_front();
        return true;
    };
    while (m.link && next(ev)) {
        switch (ev.type) {
        case TransportEvent::Type::Connected: {
            // Must be set before the hello is sent, since sendPacket() drops everything while it
            // is false. flushOutgoing() waits for it too, so messages queued earlier follow the
            // hello.
            m.transportUp = true;
            m.heardAt = now;
            m.helloSentAt = now;
            wire::PacketWriter w;
            w.add(wire::Hello{settings_.protocolVersion, settings_.appId, local_->nickname()});
            // At the shard that serves the room: the lobby, if this client was in it, and the
            // request again, in the packet that says hello.
            if (m.moving) {
                if (inLobby_) {
                    w.add(wire::JoinLobby{});
                    m.quietLobby = true;
                }
                w.add(m.roomRequest);
            }
            sendPacket(w.finish(), wire::kChannelReliable);
            m.link->flush();
            break;
        }
        case TransportEvent::Type::Received: {
            m.heardAt = now;
            ++m.stats.packetsReceived;
            m.stats.bytesReceived += ev.data.size();
            // With faults active the packet is parked and comes out through popReady() below, in
            // this dispatch or a later one; otherwise it is decoded at once.
            if (m.inFaults.active())
                m.inFaults.push(std::move(ev.data), now, ev.channel != wire::kChannelReliable);
            else
                receivePacket(ev.data);
            break;
        }
        case TransportEvent::Type::Closed: {
            lost = true;
            auto code = static_cast<DisconnectCause>(ev.cause);
            // Order of precedence: a refusal already handled, then the code the close carries.
            // Code 0 names no cause, so the handshake decides: not completed means the server was
            // unreachable, completed means it went silent.
            if (m.refusedCause != DisconnectCause::None) lostCause = m.refusedCause;
            else if (ev.cause != 0 && ev.cause <= static_cast<uint32_t>(DisconnectCause::TooManyConnections))
                lostCause = code;
            // A cause this version does not know still came from the server.
            else if (ev.cause != 0) lostCause = DisconnectCause::DisconnectByServer;
            else if (!m.transportUp) lostCause = DisconnectCause::ServerUnreachable;
            else lostCause = DisconnectCause::ClientTimeout;
            m.linkOpen = false;
            break;
        }
        }
        // The break inside the switch leaves only the switch; this one ends the polling after a
        // close.
        if (lost) break;
    }
    if (extended && m.linkOpen) m.link->setTimeout(timeoutMs);
    if (!lost && m.linkOpen && m.transportUp) {
        // A changed stamp shows that the transport received something even when no event came of
        // it, and that counts as hearing the server.
        if (m.link->receiveStamp() != m.lastReceiveStamp) {
            m.lastReceiveStamp = m.link->receiveStamp();
            m.heardAt = now;
        }
        // The client's own silence check, beside the transport's. With a timeout of 10 s and the
        // server last heard at 100.0, a dispatch at 110.5 logs 10500 ms and treats the connection
        // as lost.
        if (now - m.heardAt > std::max(0.1f, settings_.timeout)) {
            world_.log().warn("room client: " + m.hostName + ":" + std::to_string(m.port) + " silent for " +
                              std::to_string(static_cast<int>((now - m.heardAt) * 1000)) + " ms");
            lost = true;
            lostCause = DisconnectCause::ClientTimeout;
        }
    }
    // Runs before the loss is handled, so messages that arrived ahead of the close still reach
    // their handlers, unless a scene load holds them.
    m.inFaults.popReady(now, [&](std::vector<uint8_t>& d) { receivePacket(d); });
    processInbox();
    if (lost) {
        // Another address is tried only when no server was reached: first the one this client was
        // sent on from, then the next in the list. If either attempt starts, the listeners hear of
        // no disconnect.
        if (lostCause == DisconnectCause::ServerUnreachable && (retryFromFrontDoor() || tryNextServer())) return;
        if (lostCause == DisconnectCause::ClientTimeout) leaveSilentServer();
        m.transportUp = false;
        closeTransport(lostCause);
        return;
    }
    // Covers a handshake that neither completes nor fails. The two retry calls start new attempts,
    // so they stand last in the condition: they run only once the time is up, and the connection
    // closes only if both decline.
    if ((state_ == ClientState::Connecting || m.moving) && now - m.connectStarted > settings_.connectTimeout &&
        !m.transportUp && !retryFromFrontDoor() && !tryNextServer()) {
        closeTransport(DisconnectCause::ServerUnreachable);
    }
}

// Only moves events from the transport to the early queue; nothing is decoded and no state changes
// until the next dispatch() reads them.
void RoomClient::serviceConnection() {
    Impl& m = *impl_;
    if (!m.link || !m.linkOpen) return;
    m.link->flush();
    if (m.earlyLink != m.links) m.early.clear();
    m.earlyLink = m.links;
    // A close is the last event of a link, so once one is queued there is nothing more to poll.
    if (!m.early.empty() && m.early.back().type == TransportEvent::Type::Closed) return;
    TransportEvent ev;
    while (m.link->poll(ev)) {
        // Read before the move, which leaves the event's contents unspecified.
        const bool closed = ev.type == TransportEvent::Type::Closed;
        m.early.push_back(std::move(ev));
        if (closed) break;
    }
    // Counts as listening: the next dispatch() measures its stall from here, so time spent on
    // other worlds' frames is not taken for one.
    m.lastService = realNow();
}

void RoomClient::receivePacket(const std::vector<uint8_t>& data) {
    Impl& m = *impl_;
    std::vector<wire::Message> msgs;
    // Decoding finishes before anything is queued, so a packet with an error anywhere is dropped
    // whole and none of its messages take effect.
    wire::DecodeResult r = wire::decode(data, msgs, wire::kMaxServerPacketBytes);
    if (!r.ok) {
        ++m.stats.badMessages;
        warnRepeated("bad packet", "room client: bad packet from the server dropped: " + r.error);
        return;
    }
    for (auto& msg : msgs) {
        // The clock keeps running while a scene load holds the room back.
        if (auto* pong = std::get_if<wire::Pong>(&msg)) onPong(*pong);
        else m.inbox.push_back(std::move(msg));
    }
}

void RoomClient::processInbox() {
    Impl& m = *impl_;
    // The hold is tested again before each message because a callback may start a scene load; the
    // messages behind it then stay queued, in order, until the load is done.
    while (!holdMessages_ && !m.inbox.empty()) {
        wire::Message msg = std::move(m.inbox.front());
        m.inbox.pop_front();
        handle<wire::Message>(msg);
    }
}

void RoomClient::onPong(const wire::Pong& p) {
    Impl& m = *impl_;
    double now = realNow();
    double rtt = std::max(0.0, now - p.clientTime);
    // Assumes the answer took half the round trip. A ping sent at 10.00 and answered at 10.10 with
    // server time 50.00 gives rtt 0.10 and offset 50.05 - 10.10 = 39.95, which added to the local
    // clock yields server time.
    double offset = p.serverTime + rtt / 2 - now;
    m.clockSamples.emplace_back(rtt, offset);
    if (m.clockSamples.size() > kClockSamples) m.clockSamples.pop_front();
    // The sample with the shortest round trip has the least queueing in its offset.
    auto best = std::min_element(m.clockSamples.begin(), m.clockSamples.end());
    m.clockOffset = best->second;
    m.bestRtt = best->first;
    m.haveClock = true;
    // The first sample is taken as it is, later ones weigh a fifth: 100 ms followed by a sample of
    // 150 ms gives 110 ms.
    m.rttSmooth = m.rttSmooth == 0 ? rtt : m.rttSmooth * 0.8 + rtt * 0.2;
    // Rounded to the nearest millisecond and never below 1, because 0 tells callers that no answer
    // has come yet.
    rttMs_ = std::max(1, static_cast<int>(m.rttSmooth * 1000 + 0.5));
}

template <class Msg>
void RoomClient::handle(Msg& msg) {
    std::visit(
        [&](auto& x) {
            // Decided at compile time for each message type: one without an on() overload goes to
            // unexpected(), so adding an overload is all it takes to handle it.
            if constexpr (requires { this->on(x); }) on(x);
            else unexpected(wire::typeOf(msg));
        },
        msg);
}

// ---------------------------------------------------------------- one handler per message

void RoomClient::on(wire::Welcome& x) {
    Impl& m = *impl_;
    // After a move state_ stays as it was and no listener is called: the room request travelled
    // with the hello, and its answer follows as a message of its own.
    if (m.moving) {
        // Another process counts its clock from another start: the welcome is the
        // first sample of the new clock, quick pings refine it before streams flow.
        m.moving = false;
        double t = realNow();
        double rtt = std::max(0.0, t - m.helloSentAt);
        m.clockSamples.clear();
        m.clockSamples.emplace_back(rtt, x.serverTime + rtt / 2 - t);
        m.clockOffset = m.clockSamples.back().second;
        m.bestRtt = rtt;
        m.haveClock = true;
        // Moments of the old clock mean nothing on the new one.
        m.nextTarget = 0;
        // Back to zero so that endFrame() pings at the short first interval again and the new
        // clock soon has more samples.
        m.pingsSent = 0;
        m.lastPing = 0;
        world_.log().info("room client: moved to " + m.hostName + ":" + std::to_string(m.port));
        return;
    }
    if (state_ != ClientState::Connecting) return;
    state_ = ClientState::ConnectedToMaster;
    connectedAppId_ = settings_.appId;
    m.pingsSent = 0;
    m.lastPing = 0;
    world_.log().info("room client: connected to " + m.hostName + ":" + std::to_string(m.port) +
                      " as \"" + local_->nickname() + "\"");
    forEachListener([](RoomListener& l) { l.onConnectedToMaster(); });
}

void RoomClient::on(wire::Refused& x) {
    Impl& m = *impl_;
    // Only noted here; the connection ends when the transport reports the close, and dispatch()
    // then prefers this cause to the one in the event.
    m.refusedCause = static_cast<DisconnectCause>(x.cause);
    m.refusedMessage = x.message;
    world_.log().warn("room client: refused by the server: " + x.message);
}

void RoomClient::on(wire::JoinedLobby&) {
    Impl& m = *impl_;
    inLobby_ = true;
    // The shard a move went to: the lobby was already joined.
    if (m.quietLobby) {
        m.quietLobby = false;
        return;
    }
    forEachListener([](RoomListener& l) { l.onJoinedLobby(); });
}

void RoomClient::on(wire::RoomList& x) {
    roomList_ = x.rooms;
    forEachListener([&](RoomListener& l) { l.onRoomListUpdate(roomList_); });
}

void RoomClient::on(wire::LobbyStats& x) {
    lobbyStats_ = x.lobbies;
    forEachListener([&](RoomListener& l) { l.onLobbyStatisticsUpdate(lobbyStats_); });
}

void RoomClient::on(wire::JoinedRoom& x) {
    Impl& m = *impl_;
    // An answer that comes when no join is under way is ignored, so it cannot replace the current
    // room.
    if (state_ != ClientState::Joining) return;
    clearRoom();
    room_ = std::make_unique<NetRoom>(*this, x.name);
    room_->applyMaxPlayers(x.maxPlayers);
    room_->applyOpen(x.isOpen);
    room_->mergeProperties(x.roomProperties);
    local_->setActorNumber(x.localActor);
    for (auto& e : x.players) addPlayer(e);
    updateMaster(x.masterActor);
    // Set before the callbacks below, because sendRpc() refuses to send in any other state.
    state_ = ClientState::InRoom;
    inLobby_ = false;
    m.nextViewSerial = 1;
    for (auto& e : x.objects) {
        CachedObject rec;
        rec.entry = e;
        rec.mine = e.ownerActor == x.localActor;
        // Objects listed under this client's own actor number are not recorded, so no copies are
        // made of them; the others wait in m.objects for materializeAll().
        if (!rec.mine) m.objects[e.object.viewId] = std::move(rec);
    }
    world_.log().info(std::string("room client: ") + (x.created ? "created" : "joined") + " room \"" +
                      x.name + "\" as actor " + std::to_string(x.localActor));
    if (x.created) forEachListener([](RoomListener& l) { l.onCreatedRoom(); });
    else forEachListener([](RoomListener& l) { l.onJoinedRoom(); });
    // A callback may have started a scene load through us: the copies then wait for it.
    materializeAll();
}

void RoomClient::on(wire::OperationFailed& x) {
    Impl& m = *impl_;
    // Restored before the listeners run, so a callback can issue the next request straight away.
    if (state_ == ClientState::Joining) state_ = ClientState::ConnectedToMaster;
    m.pendingCreate = false;
    bool create = x.operation == static_cast<uint8_t>(wire::Operation::Create);
    if (create) forEachListener([&](RoomListener& l) { l.onCreateRoomFailed(x.code, x.message); });
    else forEachListener([&](RoomListener& l) { l.onJoinRoomFailed(x.code, x.message); });
}

void RoomClient::on(wire::LeftRoom&) {
    clearRoom();
    // InRoom is accepted as well as Leaving, so a leave this client did not ask for also ends in
    // the connected state.
    if (state_ == ClientState::Leaving || state_ == ClientState::InRoom) state_ = ClientState::ConnectedToMaster;
    forEachListener([](RoomListener& l) { l.onLeftRoom(); });
}

void RoomClient::on(wire::PlayerJoined& x) {
    if (!room_ || player(x.player.actor)) return;
    addPlayer(x.player);
    NetPlayerPtr p = player(x.player.actor);
    forEachListener([&](RoomListener& l) { l.onPlayerEnteredRoom(p); });
}

void RoomClient::on(wire::PlayerLeft& x) {
    Impl& m = *impl_;
    NetPlayerPtr p = player(x.actor);
    if (!p || p == local_) return;
    // The numbers are collected first so that removal does not disturb the map while it is walked.
    // The objects go before their owner leaves the player list.
    std::vector<int> ids;
    for (auto& [id, rec] : m.objects)
        if (rec.entry.ownerActor == x.actor) ids.push_back(id);
    for (int id : ids) removeObject(id);
    players_.erase(std::find(players_.begin(), players_.end(), p));
    p->setInRoom(false);
    forEachListener([&](RoomListener& l) { l.onPlayerLeftRoom(p); });
}

void RoomClient::on(wire::MasterChanged& x) {
    if (!room_) return;
    updateMaster(x.actor);
    NetPlayerPtr p = player(x.actor);
    forEachListener([&](RoomListener& l) { l.onMasterClientSwitched(p); });
}

void RoomClient::on(wire::RoomPropertiesChanged& x) {
    if (!room_) return;
    room_->mergeProperties(x.changed);
    forEachListener([&](RoomListener& l) { l.onRoomPropertiesUpdate(x.changed); });
    NetPlayerPtr by = player(x.byActor);
    forEachListener([&](RoomListener& l) { l.onRoomPropertiesSetBy(by, x.changed); });
}

void RoomClient::on(wire::PlayerPropertiesChanged& x) {
    NetPlayerPtr p = player(x.actor);
    if (!p) return;
    p->mergeProperties(x.changed);
    forEachListener([&](RoomListener& l) { l.onPlayerPropertiesUpdate(p, x.changed); });
}

void RoomClient::on(wire::MaxPlayersChanged& x) {
    if (room_) room_->applyMaxPlayers(x.maxPlayers);
}

void RoomClient::on(wire::RpcReceived& x) {
    Impl& m = *impl_;
    if (!room_) return;
    NetworkView* v = findView(x.viewId);
    // A call can arrive before its view exists or has started. It is then kept for
    // kPendingRpcLifetime seconds and retried at the start of each dispatch; once kMaxPendingRpcs
    // are waiting, further ones are dropped.
    if (v && v->started()) deliverRpc(*v, x);
    else if (m.pendingRpcs.size() < kMaxPendingRpcs)
        m.pendingRpcs.push_back(PendingRpc{std::move(x), realNow() + kPendingRpcLifetime});
}

void RoomClient::on(wire::StreamReceived& x) {
    Impl& m = *impl_;
    if (!room_) return;
    NetworkView* v = findView(x.viewId);
    NetPlayerPtr sender = player(x.sender);
    // A copy that has not started yet has nothing to apply the state to.
    if (!v || !v->started() || !sender || v->isMine()) return;
    ++m.stats.streamMessagesReceived;
    NetStream s(std::move(x.items));
    v->readStream(s, NetMessageInfo{sender, x.sentTime, v});
}

void RoomClient::on(wire::Instantiated& x) {
    Impl& m = *impl_;
    // The owner already has its object from instantiate(), and a view number already recorded is a
    // repeat; either would produce a second copy.
    if (!room_ || x.entry.ownerActor == local_->actorNumber()) return;
    if (m.objects.count(x.entry.object.viewId)) return;
    CachedObject rec;
    rec.entry = std::move(x.entry);
    // Taken before rec is moved into the map. The reference stored then points at the map's own
    // entry, which is the one materialize() works on.
    int id = rec.entry.object.viewId;
    auto& stored = m.objects[id] = std::move(rec);
    materialize(stored);
}

void RoomClient::on(wire::Destroyed& x) {
    Impl& m = *impl_;
    auto it = m.objects.find(x.viewId);
    // Objects this client owns are left alone here; only copies of other players' objects are
    // removed on the server's word.
    if (it != m.objects.end() && !it->second.mine) removeObject(x.viewId);
}

void RoomClient::on(wire::RoomElsewhere& x) {
    moveTo(x.host, static_cast<uint16_t>(x.port));
}

void RoomClient::on(wire::NicknameChanged& x) {
    if (NetPlayerPtr p = player(x.actor)) p->setNickname(x.nickname);
}

void RoomClient::on(wire::StreamSchedule& x) {
    Impl& m = *impl_;
    m.schedule = x;
    // Zero makes streamWriteDue() pick its next moment afresh, as the old one was worked out from
    // the previous schedule.
    m.nextTarget = 0;
}

void RoomClient::unexpected(wire::MsgType type) {
    // Every such message is counted, while the log line is limited to one a second.
    ++impl_->stats.badMessages;
    warnRepeated("unexpected message", std::string("room client: unexpected ") + wire::msgTypeName(type) + " from the server");
}

} // namespace vel
