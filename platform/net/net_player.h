// A player of the current room as this client sees it. There is one NetPlayer per player for
// its whole stay in a room: the sender of a call, an entry of the player list and the player
// of a player-left callback are the same shared handle, so they compare equal.
#pragma once

#include <memory>
#include <string>

#include "platform/net/net_value.h"

namespace vel {

class NetPlayer;
using NetPlayerPtr = std::shared_ptr<NetPlayer>;

class NetPlayer {
public:
    NetPlayer(int actorNumber, std::string nickname, bool isLocal);

    // Order of entry into the room, from 1; 0 for the local player outside a room.
    int actorNumber() const { return actorNumber_; }
    const std::string& nickname() const { return nickname_; }
    bool isLocal() const { return isLocal_; }
    // The room's master client: the lowest actor number present.
    bool isMaster() const { return isMaster_; }
    // False once the player has left the room (a handle kept by a component stays readable).
    bool inRoom() const { return inRoom_; }

    const NetProperties& properties() const { return properties_; }
    // nullptr when the key is not set.
    const NetValue* property(const std::string& key) const;
    // Copies the value when the key is set with exactly type T.
    template <class T>
    bool property(const std::string& key, T& out) const {
        const NetValue* v = property(key);
        return v && v->get(out);
    }

    // --- kept up to date by the room client only
    void setActorNumber(int a) { actorNumber_ = a; }
    void setNickname(std::string n) { nickname_ = std::move(n); }
    void setMaster(bool m) { isMaster_ = m; }
    void setInRoom(bool r) { inRoom_ = r; }
    // Applies an update: Null values remove their keys.
    void mergeProperties(const NetProperties& update);
    void clearProperties() { properties_.clear(); }

private:
    int actorNumber_ = 0;
    std::string nickname_;
    bool isLocal_ = false;
    bool isMaster_ = false;
    bool inRoom_ = false;
    NetProperties properties_;
};

} // namespace vel
