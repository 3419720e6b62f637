#include "game/content/content.h"

#include "game/content/cars.h"
#include "game/content/cyber_town_scene.h"
#include "game/content/drive_ground_scene.h"
#include "game/content/menu_scene.h"
#include "game/content/test_track.h"
#include "game/entry/launch.h"
#include "platform/core/world.h"

namespace game {

void registerContent(vel::World& world) {
    (void)world;
    // One line per scene or template family, e.g. registerMenuScene(world);
    registerCarTemplates(world);
    registerTestTrackScene(world);
    registerMenuScene(world);
    registerDriveGroundScene(world);
    registerCyberTownScene(world);
}

void launchGame(vel::World& world, const LaunchOptions& options) {
    configureGame(world, options);
    registerContent(world);
}

} // namespace game
