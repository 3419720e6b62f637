/*
 * Carries out clients' room and lobby requests and tells the members what changed. A create or
 * join request passes its gates in order: not already in a room, served by this server, then the
 * name lookup and the room's limits, before enter makes the peer a member. Every departure ends in
 * leaveRoom, which also closes a room its last member left. Changes of membership or player limit
 * mark the application's lobbyDirty, and lobbyUpdates turns that into fresh lists at intervals.
 * With a directory, rooms and counts are reported to it and lobby contents are read back from it.
 */
#include "server/room_server_impl.h"

namespace vel {

// The actor must be a member, since at() throws for one that is not; missing properties just
// become an empty set.
wire::PlayerEntry RoomServer::Impl::entryOf(Room& r, int actor) {
    return wire::PlayerEntry{actor, r.actors.at(actor)->nickname, r.playerProps[actor]};
}

// The peer must be in no room yet. It is registered before the snapshot is built, so the player
// list it receives includes itself. The others get only its own entry, and not before the
// newcomer's snapshot is queued.
void RoomServer::Impl::enter(Peer& p, Room& r, bool created) {
    // Numbers only grow: if actors 1 and 2 joined and 2 left, the next one is 3, so a late message
    // about 2 cannot be taken for the newcomer.
    int actor = r.nextActor++;
    p.room = &r;
    p.actor = actor;
    if (p.app) p.app->lobby.erase(&p);
    p.inLobby = false;
    r.actors[actor] = &p;
    r.playerProps[actor] = {};
    // Master 0 means none yet, which is the case for the first member of a new room.
    if (r.master == 0) r.master = actor;
    wire::JoinedRoom j;
    j.created = created;
    j.name = r.name;
    j.maxPlayers = r.maxPlayers;
    j.isOpen = r.isOpen;
    j.localActor = actor;
    j.masterActor = r.master;
    j.roomProperties = r.properties;
    for (auto& [a, q] : r.actors) j.players.push_back(entryOf(r, a));
    for (auto& [id, e] : r.cache) j.objects.push_back(e);
    send(p, j);
    send(p, scheduleOf(r));
    toRoom(r, wire::PlayerJoined{entryOf(r, actor)}, &p);
    r.app->lobbyDirty = true;
    log.info((created ? "created room \"" : "joined room \"") + printable(r.name) + "\": " + p.address + " \"" + printable(p.nickname) +
             "\" as actor " + std::to_string(actor) + " (" + std::to_string(r.actors.size()) + " players)");
}

// May destroy the room, so a caller must not use a Room pointer or reference to it afterwards.
// Does nothing for a peer outside a room, which lets detach call it unconditionally.
void RoomServer::Impl::leaveRoom(Peer& p, bool tellSelf) {
    Room* r = p.room;
    if (!r) return;
    int actor = p.actor;
    for (auto it = r->cache.begin(); it != r->cache.end();) {
        if (it->second.ownerActor == actor) {
            // An object occupies consecutive view numbers from its cache key: key 2001 with
            // viewCount 3 clears 2001, 2002 and 2003. This must happen while the entry exists, as
            // both numbers come from it.
            for (int i = 0; i < it->second.object.viewCount; ++i) r->viewObject.erase(it->first + i);
            it = r->cache.erase(it);
        } else {
            ++it;
        }
    }
    // Out of the member list before the broadcasts below, so the leaver gets neither PlayerLeft
    // nor MasterChanged.
    r->actors.erase(actor);
    r->playerProps.erase(actor);
    p.room = nullptr;
    p.actor = 0;
    log.info("left room \"" + printable(r->name) + "\": " + p.address + " \"" + printable(p.nickname) + "\" actor " +
             std::to_string(actor));
    if (tellSelf) send(p, wire::LeftRoom{});
    // The others drop the player's objects with it.
    toRoom(*r, wire::PlayerLeft{actor});
    if (r->master == actor) {
        // The longest-standing member takes over: if 1 leaves actors 1, 3 and 4, the master
        // becomes 3. An empty room yields 0, and nobody is told.
        r->master = lowestActor(*r);
        if (r->master) toRoom(*r, wire::MasterChanged{r->master});
    }
    // Kept apart from the room, because the count below still follows after the room is erased.
    App* app = r->app;
    app->lobbyDirty = true;
    if (r->actors.empty()) {
        log.info("closed room \"" + printable(r->name) + "\"");
        if (directory) directory->closed(app->config.id, r->name, shard);
        app->rooms.erase(r->name);
        updateRoomCount();
    }
}

void RoomServer::Impl::updateRoomCount() {
    uint64_t n = 0;
    for (auto& [id, a] : apps) n += a.rooms.size();
    stats.rooms = n;
}

// Refuses a request without penalty: unlike bad(), it takes nothing from the peer's allowance of
// bad messages.
void RoomServer::Impl::failOp(Peer& p, wire::Operation op, int16_t code, const std::string& why) {
    log.info("refused room request of " + p.address + ": " + printable(why));
    send(p, wire::OperationFailed{static_cast<uint8_t>(op), code, why});
}

// The caller must have found the name unused: storing under an existing name would destroy that
// room while its members still point to it. On nullptr the peer has already been told why.
Room* RoomServer::Impl::createRoom(Peer& p, const std::string& name, int maxPlayers, bool inLobby, bool isOpen) {
    App& app = *p.app;
    if (static_cast<int>(app.rooms.size()) >= cfg.maxRoomsPerApp) {
        failOp(p, wire::Operation::Create, ReturnCode::TooManyRooms, "Too many rooms");
        return nullptr;
    }
    auto r = std::make_unique<Room>();
    r->name = name;
    r->app = &app;
    // Negative limits become 0, which canJoin reads as no limit.
    r->maxPlayers = std::max(0, maxPlayers);
    r->inLobby = inLobby;
    r->isOpen = isOpen;
    Room& ref = *r;
    app.rooms[name] = std::move(r);
    if (directory) directory->opened(app.config.id, name, shard, now());
    updateRoomCount();
    return &ref;
}

// With maxPlayers 4, the fourth player enters when 3 are inside and a fifth is refused. On false
// the peer has already been answered.
bool RoomServer::Impl::canJoin(Peer& p, Room& r) {
    if (!r.isOpen) {
        failOp(p, wire::Operation::Join, ReturnCode::RoomClosed, "Room closed");
        return false;
    }
    if (r.maxPlayers > 0 && static_cast<int>(r.actors.size()) >= r.maxPlayers) {
        failOp(p, wire::Operation::Join, ReturnCode::RoomFull, "Room full");
        return false;
    }
    return true;
}

Room* RoomServer::Impl::findRoom(Peer& p, const std::string& name) {
    auto it = p.app->rooms.find(name);
    return it == p.app->rooms.end() ? nullptr : it->second.get();
}

bool RoomServer::Impl::checkRoomRequest(Peer& p, wire::Operation op) {
    if (p.room) {
        failOp(p, op, ReturnCode::InvalidRequest, "Already in a room");
        return false;
    }
    return true;
}

// On false the peer has its answer and may already be detached, with p.app null, so callers must
// return at once.
bool RoomServer::Impl::servedHere(Peer& p, wire::Operation op, const std::string& room, bool create) {
    if (!directory) return true;
    if (!p.placements.take(steadyNow())) {
        failOp(p, op, ReturnCode::InvalidRequest, "Too many room requests");
        return false;
    }
    // Before the placement, so that a report of an unserved endpoint reaches the directory before
    // it is asked again.
    noteReturn(p, room, steadyNow());
    RoomDirectory::Placement at = directory->place(shard, p.app->config.id, room, create, now());
    switch (at.kind) {
    // For both kinds the caller goes on with its local lookup, which answers a join to an unknown
    // room with RoomNotFound.
    case RoomDirectory::Placement::Here:
    // Nobody serves it: this server says so.
    case RoomDirectory::Placement::Nowhere: return true;
    case RoomDirectory::Placement::Unavailable:
        ++stats.directoryRefusals;
        failOp(p, op, ReturnCode::DirectoryUnavailable, "The room directory is unavailable");
        return false;
    case RoomDirectory::Placement::Elsewhere: break;
    }
    // A player keeps its door: one that came by WebSocket may have no other.
    uint16_t port = p.ws ? at.webSocketPort : at.port;
    if (port == 0) {
        failOp(p, op, ReturnCode::DirectoryUnavailable, "The room's server has no WebSocket door");
        return false;
    }
    ++stats.sentElsewhere;
    // Has to be queued before closing is set below, because send drops everything for a closing
    // peer.
    send(p, wire::RoomElsewhere{at.host, port});
    if (sentAway.size() >= kMaxSentAway) sentAway.pop_front();
    // Recorded before detach, which clears p.app. The datagram port is kept even for a WebSocket
    // peer.
    sentAway.push_back(SentAway{p.id, p.host, p.nickname, p.app->config.id, room, at.host, at.port, steadyNow()});
    // The player goes there: from now on it counts against its application's limit there only.
    detach(p);
    p.closing = true;
    p.moved = true;
    // Starts the grace period after which dropSilentPeers disconnects a peer that has not gone by
    // itself.
    p.movedAt = steadyNow();
    return false;
}

void RoomServer::Impl::noteReturn(Peer& p, const std::string& room, double t) {
    while (!sentAway.empty() && t - sentAway.front().at > kReturnWindow) sentAway.pop_front();
    // The same address, name, application and room on a new connection: the client's way back.
    for (auto it = sentAway.rbegin(); it != sentAway.rend(); ++it) {
        // The connection that was sent away is no return by itself; only a newer peer id with the
        // same identity counts.
        if (it->peer == p.id || it->host != p.host || it->nickname != p.nickname || it->room != room ||
            it->app != p.app->config.id)
            continue;
        ++stats.cameBackUnserved;
        logRepeated(LogLevel::Warn, "came back unserved",
                    "\"" + p.nickname + "\" (" + p.address + ") came back unserved from " +
                        (it->toHost.empty() ? "this host" : it->toHost) + ":" + std::to_string(it->toPort) +
                        " for room \"" + room + "\"");
        if (!it->toHost.empty()) directory->unserved(it->toHost, it->toPort, t);
        // A reverse iterator's base lies one element further on, so the next one's base is the
        // matched entry itself. The erase invalidates the iterators, hence the return right after
        // it.
        sentAway.erase(std::next(it).base());
        return;
    }
}

// Hidden rooms and those beyond the list's cap still count: 3 in the lobby and rooms of 4 and 2
// make 9 players in 2 rooms, whatever is listed.
void RoomServer::Impl::publishLobby(App& app) {
    std::vector<RoomInfo> listed;
    int players = static_cast<int>(app.lobby.size());
    for (auto& [name, r] : app.rooms) {
        players += static_cast<int>(r->actors.size());
        if (r->inLobby && listed.size() < wire::kMaxRoomsInList)
            listed.push_back(RoomInfo{name, static_cast<int>(r->actors.size()), r->maxPlayers, r->isOpen});
    }
    directory->publish(shard, app.config.id, std::move(listed), static_cast<int>(app.rooms.size()), players);
}

void RoomServer::Impl::sendLobby(Peer& p) {
    App& app = *p.app;
    if (directory) {
        RoomDirectory::Lobby l = directory->lobby(app.config.id);
        send(p, wire::RoomList{std::move(l.rooms)});
        send(p, wire::LobbyStats{{LobbyInfo{"", l.players, l.roomCount}}});
        return;
    }
    wire::RoomList list;
    int inRooms = 0;
    for (auto& [name, r] : app.rooms) {
        inRooms += static_cast<int>(r->actors.size());
        if (r->inLobby && list.rooms.size() < wire::kMaxRoomsInList)
            list.rooms.push_back(RoomInfo{name, static_cast<int>(r->actors.size()), r->maxPlayers, r->isOpen});
    }
    send(p, list);
    wire::LobbyStats stats;
    stats.lobbies.push_back(LobbyInfo{"", static_cast<int>(app.lobby.size()) + inRooms, static_cast<int>(app.rooms.size())});
    send(p, stats);
}

void RoomServer::Impl::lobbyUpdates() {
    double t = now();
    if (t - lastLobbyUpdate < cfg.lobbyUpdateInterval) return;
    lastLobbyUpdate = t;
    for (auto& [id, app] : apps) {
        if (directory) {
            // Every shard's lobby lists the rooms of all: each tells the directory of its own.
            if (app.lobbyDirty) publishLobby(app);
            app.lobbyDirty = false;
            // Checked even when nothing changed here, since other servers' rooms appear in this
            // lobby too.
            uint64_t v = directory->version(id);
            if (v == app.listedVersion) continue;
            app.listedVersion = v;
        } else {
            if (!app.lobbyDirty) continue;
            app.lobbyDirty = false;
        }
        for (Peer* p : app.lobby) sendLobby(*p);
    }
}

// Works on a copy, so a refused update leaves the original untouched. A null value deletes its
// key, and only the result is measured: with a limit of 3, removing a and adding d to a, b, c
// passes.
bool RoomServer::Impl::mergeLimited(NetProperties& into, const NetProperties& update, int maxKeys) {
    NetProperties next = into;
    for (const auto& [k, v] : update) {
        if (v.isNull()) next.erase(k);
        else next[k] = v;
    }
    if (static_cast<int>(next.size()) > maxKeys) return false;
    into = std::move(next);
    return true;
}

void RoomServer::Impl::on(Peer& p, wire::JoinLobby&) {
    p.inLobby = true;
    p.app->lobby.insert(&p);
    send(p, wire::JoinedLobby{});
    // Published ahead of the next interval, so the totals read back just below can include this
    // player.
    if (directory) publishLobby(*p.app);
    sendLobby(p);
}

void RoomServer::Impl::on(Peer& p, wire::CreateRoom& m) {
    if (!checkRoomRequest(p, wire::Operation::Create)) return;
    if (!servedHere(p, wire::Operation::Create, m.name, true)) return;
    if (findRoom(p, m.name)) return failOp(p, wire::Operation::Create, ReturnCode::RoomNameTaken, "A room with this name exists");
    if (Room* r = createRoom(p, m.name, m.maxPlayers, m.inLobby, m.isOpen)) enter(p, *r, true);
}

void RoomServer::Impl::on(Peer& p, wire::JoinRoom& m) {
    if (!checkRoomRequest(p, wire::Operation::Join)) return;
    if (!servedHere(p, wire::Operation::Join, m.name, false)) return;
    Room* r = findRoom(p, m.name);
    if (!r) return failOp(p, wire::Operation::Join, ReturnCode::RoomNotFound, "Room does not exist");
    if (canJoin(p, *r)) enter(p, *r, false);
}

void RoomServer::Impl::on(Peer& p, wire::JoinOrCreateRoom& m) {
    if (!checkRoomRequest(p, wire::Operation::Join)) return;
    if (!servedHere(p, wire::Operation::Join, m.name, true)) return;
    if (Room* r = findRoom(p, m.name)) {
        if (canJoin(p, *r)) enter(p, *r, false);
    } else if (Room* c = createRoom(p, m.name, m.maxPlayers, m.inLobby, m.isOpen)) {
        enter(p, *c, true);
    }
}

void RoomServer::Impl::on(Peer& p, wire::LeaveRoom&) {
    if (!p.room) return bad(p, "leave outside a room");
    leaveRoom(p, true);
}

void RoomServer::Impl::on(Peer& p, wire::SetRoomProperties& m) {
    if (!p.room) return bad(p, "room properties outside a room");
    if (!mergeLimited(p.room->properties, m.changed, cfg.maxRoomProperties)) return bad(p, "too many room properties");
    // Sends only the changes, nulls included, so that receivers can see deletions; the sender gets
    // them too.
    toRoom(*p.room, wire::RoomPropertiesChanged{p.actor, m.changed});
}

void RoomServer::Impl::on(Peer& p, wire::SetPlayerProperties& m) {
    if (!p.room) return bad(p, "player properties outside a room");
    if (m.actor != p.actor) return bad(p, "properties of actor " + std::to_string(m.actor) + " are not its own");
    if (!mergeLimited(p.room->playerProps[p.actor], m.changed, cfg.maxPlayerProperties))
        return bad(p, "too many player properties");
    toRoom(*p.room, wire::PlayerPropertiesChanged{p.actor, m.changed});
}

void RoomServer::Impl::on(Peer& p, wire::SetMaxPlayers& m) {
    if (!p.room) return bad(p, "player limit outside a room");
    // Lowering the limit below the present number removes nobody; canJoin refuses newcomers until
    // enough have left.
    p.room->maxPlayers = std::max(0, m.maxPlayers);
    p.room->app->lobbyDirty = true;
    toRoom(*p.room, wire::MaxPlayersChanged{p.room->maxPlayers});
}

} // namespace vel
