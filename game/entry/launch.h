// How the game starts in a world: what the command line gave, and the call every front end
// (the window, the headless runner, tests, bots) makes before loading the first scene.
#pragma once

#include <filesystem>
#include <string>

namespace vel {
class World;
}

namespace game {

struct LaunchOptions {
    std::string server;                 // "host:port" of the room service; empty = the configuration's
    std::filesystem::path configFile;   // empty = config/velmora.json next to the program or in the source tree
    bool simpleControls = false;        // drive with the keyboard axes instead of the on-screen controls
    bool bot = false;                   // a route driver drives the player's car round the map's race route
    float timeOfDay = -1.0f;            // hour a map's clock starts at, 0..24; otherwise 7.5
};

// Registers the game's content and keeps the options where the game's components find them.
void launchGame(vel::World& world, const LaunchOptions& options);

// The options a world was launched with (defaults when launchGame was not called).
const LaunchOptions& launchOptions(vel::World& world);

} // namespace game
