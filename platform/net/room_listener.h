// Callbacks of the room service. A component registers with RoomClient::addListener and must
// call removeListener before it goes (onDestroy); every method is optional.
// Called on the world's main thread during the room-service dispatch step of the frame. A
// callback may call any RoomClient operation (join, leave, load a scene, add or remove
// listeners); operations it starts report through later callbacks, never re-entrantly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/net_player.h"
#include "platform/net/net_types.h"

namespace vel {

class RoomListener {
public:
    virtual ~RoomListener() = default;

    // Connected, welcomed by the server and ready for lobby and room operations.
    virtual void onConnectedToMaster() {}
    // Entered an existing room. A room this client created is reported by onCreatedRoom only.
    virtual void onJoinedRoom() {}
    virtual void onCreatedRoom() {}
    virtual void onJoinRoomFailed(int16_t /*code*/, const std::string& /*message*/) {}
    virtual void onCreateRoomFailed(int16_t /*code*/, const std::string& /*message*/) {}
    virtual void onLeftRoom() {}
    virtual void onDisconnected(DisconnectCause /*cause*/) {}
    virtual void onJoinedLobby() {}
    virtual void onRoomListUpdate(const std::vector<RoomInfo>& /*rooms*/) {}
    virtual void onLobbyStatisticsUpdate(const std::vector<LobbyInfo>& /*lobbies*/) {}
    virtual void onPlayerEnteredRoom(const NetPlayerPtr& /*player*/) {}
    // The player has left; its handle still reads its number, nickname and last properties.
    virtual void onPlayerLeftRoom(const NetPlayerPtr& /*player*/) {}
    virtual void onMasterClientSwitched(const NetPlayerPtr& /*newMaster*/) {}
    // Only the keys that changed; a removed key comes as Null.
    virtual void onRoomPropertiesUpdate(const NetProperties& /*changed*/) {}
    // The same change with the player the server says made it (null when that player is gone),
    // for a listener that trusts a key only from its writer; called right after the one above.
    virtual void onRoomPropertiesSetBy(const NetPlayerPtr& /*by*/, const NetProperties& /*changed*/) {}
    virtual void onPlayerPropertiesUpdate(const NetPlayerPtr& /*player*/, const NetProperties& /*changed*/) {}
};

} // namespace vel
