/*
 * Keeps a local copy of the room's state and passes changes made here to the RoomClient, which
 * also supplies the player count.
 */
#include "platform/net/net_room.h"

#include "platform/net/room_client.h"

namespace vel {

NetRoom::NetRoom(RoomClient& client, std::string name) : client_(client), name_(std::move(name)) {}

int NetRoom::playerCount() const { return client_.playerCount(); }

// A negative limit becomes 0, so -3 means no limit. The local value changes before the send.
void NetRoom::setMaxPlayers(int limit) {
    if (limit < 0) limit = 0;
    maxPlayers_ = limit;
    client_.sendMaxPlayers(limit);
}

const NetValue* NetRoom::property(const std::string& key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : &it->second;
}

// If the send is refused, the local properties stay as they were.
bool NetRoom::setProperties(const NetProperties& update) {
    if (!client_.sendRoomProperties(update)) return false;
    mergeProperties(update);
    return true;
}

void NetRoom::mergeProperties(const NetProperties& update) {
    for (const auto& [k, v] : update) {
        if (v.isNull()) properties_.erase(k);
        else properties_[k] = v;
    }
}

} // namespace vel
