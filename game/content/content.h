// Registers the game's scenes (by build index) and templates (cars, particles, UI rows) in a
// world. Each scene or template family lives in its own file and adds one call to content.cpp;
// the maps come from a map catalogue (maps.h), one scene per entry.
#pragma once

#include "game/entry/map_catalogue.h"

namespace vel {
class World;
}

namespace game {

struct LaunchOptions;

// Registers the content with the shipped maps.
void registerContent(vel::World& world);
// The same with `maps` instead: they become the world's catalogue, each entry's scene built by
// buildMap.
void registerContent(vel::World& world, MapCatalogue maps);

// The call every front end (the window, the headless runner, tests, bots) makes before loading
// the first scene: configureGame, then registerContent.
void launchGame(vel::World& world, const LaunchOptions& options);

} // namespace game
