/*
 * Fills a world with the car templates, the scenes and the map catalogue; launching configures the
 * game from its options first.
 */
#include "game/content/content.h"

#include "game/content/cars.h"
#include "game/content/maps.h"
#include "game/content/menu_scene.h"
#include "game/content/test_track.h"
#include "game/entry/launch.h"
#include "platform/core/world.h"

namespace game {

void registerContent(vel::World& world) { registerContent(world, shippedMaps()); }

void registerContent(vel::World& world, MapCatalogue maps) {
    // One line per scene or template family, e.g. registerMenuScene(world);
    registerCarTemplates(world);
    registerTestTrackScene(world);
    registerMenuScene(world);
    // Each builder captures its entry by value, so it stays usable after `maps` is moved from and
    // destroyed.
    for (const MapEntry& entry : maps.maps())
        world.registerScene(entry.scene, entry.name, [entry](vel::World& w) { buildMap(w, entry); });
    // Must follow the loop, which still reads `maps`.
    setMapCatalogue(world, std::move(maps));
}

void launchGame(vel::World& world, const LaunchOptions& options) {
    configureGame(world, options);
    registerContent(world);
}

} // namespace game
