// What the connection manager tells a map's race coordinator: every player who left the room.
// The coordinator implements it and attaches itself with NetworkManager::attachRace when its
// map starts; the attachment ends by itself when the coordinator is destroyed.
// Called on the main thread inside the room service's dispatch.
#pragma once

#include "platform/net/net_player.h"

namespace game {

class RaceLink {
public:
    virtual ~RaceLink() = default;
    // The handle still reads the player's number and nickname after it left.
    virtual void OnPlayerLeftTheGame(const vel::NetPlayerPtr& player) = 0;
};

} // namespace game
