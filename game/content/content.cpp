#include "game/content/content.h"

#include "platform/core/world.h"

namespace game {

void registerContent(vel::World& world) {
    (void)world;
    // One line per scene or template family, e.g. registerMenuScene(world);
}

} // namespace game
