/*
 * Registers the scene under its id with a builder that creates one named object and then the map
 * itself.
 */
#include "game/content/drive_ground_scene.h"

#include "game/content/content.h"
#include "game/content/drive_ground_map.h"
#include "platform/core/world.h"

namespace game {

void registerDriveGroundScene(vel::World& world) {
    world.registerScene(kDriveGroundScene, "DriveGround", [](vel::World& w) {
        w.create("DriveGround");
        buildDriveGroundMap(w);
    });
}

} // namespace game
