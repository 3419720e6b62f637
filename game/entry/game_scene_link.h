// What the connection manager asks of a map's game scene controller: spawn the car again after
// a rejoin, and the connection-error panel it shows when the link drops and hides on rejoin.
// The controller implements it and attaches itself with NetworkManager::attachGameScene when
// its map starts; the attachment ends by itself when the controller is destroyed.
// Called on the main thread inside the room service's dispatch.
#pragma once

namespace vel {
class SceneObject;
}

namespace game {

class GameSceneLink {
public:
    virtual ~GameSceneLink() = default;
    // Spawns the player's car (online: network-instantiated).
    virtual void SpawnPlayer() = 0;
    // The scene's connection-error panel; nullptr when the scene has none.
    virtual vel::SceneObject* connectionErrorPanel() = 0;
};

} // namespace game
