/*
 * Ties the town's build index and name to its map builder.
 */
#include "game/content/cyber_town_scene.h"

#include "game/content/content.h"
#include "game/content/cyber_town_map.h"
#include "platform/core/world.h"

namespace game {

void registerCyberTownScene(vel::World& world) {
    // Captures nothing, so the callback can safely outlive this call.
    world.registerScene(kCyberTownScene, "CyberTown", [](vel::World& w) {
        w.create("CyberTown");
        buildCyberTownMap(w);
    });
}

} // namespace game
