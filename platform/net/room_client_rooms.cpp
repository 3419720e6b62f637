/*
 * Turns lobby, room and property calls into queued messages and keeps the local player list.
 * Create, join and leave check the state, queue the request and only then change state_, so a
 * request that cannot be queued leaves the client as it was. A true result means queued, not
 * granted by the server. Loading a scene raises holdMessages_ until the scene has loaded.
 */
#include "platform/net/room_client_impl.h"

namespace vel {

// ---------------------------------------------------------------- lobby and rooms

bool RoomClient::joinLobby() {
    if (!isConnected() || state_ == ClientState::Disconnecting) return false;
    return queueReliable(wire::JoinLobby{}, true);
}

bool RoomClient::createRoom(std::string name, RoomOptions options) {
    // Requests are taken only in ConnectedToMaster, so a second one is refused while the first is
    // still Joining.
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    // A negative player limit is sent as 0: -3 becomes 0.
    if (!queueReliable(wire::CreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen}, true))
        return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = true;
    // Kept so the same request can be put to another server; it must match the message queued
    // above. A new request starts with its full allowance of moves.
    impl_->roomRequest = wire::CreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen};
    impl_->moves = 0;
    return true;
}

bool RoomClient::joinRoom(std::string name) {
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    if (!queueReliable(wire::JoinRoom{name}, true)) return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = false;
    impl_->roomRequest = wire::JoinRoom{name};
    impl_->moves = 0;
    return true;
}

bool RoomClient::joinOrCreateRoom(std::string name, RoomOptions options) {
    if (state_ != ClientState::ConnectedToMaster || !wire::validName(name)) return false;
    if (!queueReliable(
            wire::JoinOrCreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen}, true))
        return false;
    state_ = ClientState::Joining;
    impl_->pendingCreate = false;
    impl_->roomRequest = wire::JoinOrCreateRoom{name, std::max(0, options.maxPlayers), options.inLobby, options.isOpen};
    impl_->moves = 0;
    return true;
}

bool RoomClient::leaveRoom(bool becomeInactive) {
    // Joining is accepted too, so a join still in progress can be abandoned.
    if (state_ != ClientState::InRoom && state_ != ClientState::Joining) return false;
    if (!queueReliable(wire::LeaveRoom{becomeInactive}, true)) return false;
    state_ = ClientState::Leaving;
    return true;
}

NetPlayerPtr RoomClient::masterClient() const {
    for (auto& p : players_)
        if (p->isMaster()) return p;
    return nullptr;
}

bool RoomClient::isMasterClient() const { return room_ && local_->isMaster(); }

NetPlayerPtr RoomClient::player(int actorNumber) const {
    for (auto& p : players_)
        if (p->actorNumber() == actorNumber) return p;
    return nullptr;
}

bool RoomClient::setPlayerProperties(const NetProperties& update) {
    if (!room_ || state_ != ClientState::InRoom) return false;
    if (!queueReliable(wire::SetPlayerProperties{local_->actorNumber(), update}, false)) return false;
    // Our own properties change at once, without waiting for the server. sendRoomProperties, by
    // contrast, changes nothing locally.
    local_->mergeProperties(update);
    return true;
}

bool RoomClient::sendRoomProperties(const NetProperties& update) {
    if (!room_ || state_ != ClientState::InRoom) return false;
    return queueReliable(wire::SetRoomProperties{update}, false);
}

void RoomClient::sendMaxPlayers(int limit) {
    if (!room_ || state_ != ClientState::InRoom) return;
    queueReliable(wire::SetMaxPlayers{limit}, false);
}

void RoomClient::updateMaster(int actor) {
    // Visits every player, so the previous master loses the mark in the same pass.
    for (auto& p : players_) p->setMaster(p->actorNumber() == actor);
}

void RoomClient::addPlayer(const wire::PlayerEntry& e) {
    // Our own entry reuses local_, so the list and the local player stay one handle. This needs
    // local_ to have its actor number already.
    NetPlayerPtr p = e.actor == local_->actorNumber() ? local_ : std::make_shared<NetPlayer>(e.actor, e.nickname, false);
    p->setNickname(e.nickname);
    p->clearProperties();
    p->mergeProperties(e.properties);
    p->setInRoom(true);
    // Keeps players_ sorted by actor number: 3 joining 1 and 4 goes between them.
    auto pos = std::lower_bound(players_.begin(), players_.end(), e.actor,
                                [](const NetPlayerPtr& a, int actor) { return a->actorNumber() < actor; });
    players_.insert(pos, p);
}

// ---------------------------------------------------------------- scenes

void RoomClient::loadScene(int buildIndex) {
    if (!world_.hasScene(buildIndex)) {
        world_.log().error("room client: no scene with build index " + std::to_string(buildIndex));
        return;
    }
    // Raised before the load starts, and only once the scene is known to exist, since sceneLoaded
    // is what lowers it.
    holdMessages_ = true;
    world_.loadScene(buildIndex);
}

void RoomClient::sceneUnloading(int) {}

void RoomClient::sceneLoaded(int) { holdMessages_ = false; }

} // namespace vel
