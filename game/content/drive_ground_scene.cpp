#include "game/content/drive_ground_scene.h"

#include "game/content/content.h"
#include "platform/core/world.h"

namespace game {

void registerDriveGroundScene(vel::World& world) {
    world.registerScene(kDriveGroundScene, "DriveGround", [](vel::World& w) { w.create("DriveGround"); });
}

} // namespace game
