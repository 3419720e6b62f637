#include "game/content/content.h"

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "platform/core/world.h"

namespace game {

void registerContent(vel::World& world) {
    (void)world;
    // One line per scene or template family, e.g. registerMenuScene(world);
    registerCarTemplates(world);
    registerTestTrackScene(world);
}

} // namespace game
