// Registers the game's scenes (by build index) and templates (cars, particles, UI rows) in a
// world. Each scene or template family lives in its own file and adds one call to content.cpp.
#pragma once

#include "game/entry/map_catalogue.h"

namespace vel {
class World;
}

namespace game {

struct LaunchOptions;

void registerContent(vel::World& world);

// The call every front end (the window, the headless runner, tests, bots) makes before loading
// the first scene: configureGame, then registerContent.
void launchGame(vel::World& world, const LaunchOptions& options);

} // namespace game
