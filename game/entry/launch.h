// How the game starts in a world: what the command line gave, kept where the game's components
// find it, and the configuration read. launchGame (content.h) does this and then registers the
// content: entry sits below content and only stores what the front end chose.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

struct LaunchOptions {
    std::string server;                 // "host:port" of the room service; empty = the configuration's
    std::filesystem::path configFile;   // empty = config/velmora.json next to the program or in the source tree
    bool simpleControls = false;        // drive with the keyboard axes instead of the on-screen controls
    // Set: a route driver drives the player's car round the map's race route; called on each
    // race coordinator as its map is built, to add the driver (the bots' addRaceBot).
    std::function<void(vel::SceneObject& coordinator)> raceDriver;
    float timeOfDay = -1.0f;            // hour a map's clock starts at, 0..24; otherwise 7.5
};

// Keeps the options where the game's components find them and reads the configuration.
void configureGame(vel::World& world, const LaunchOptions& options);

// The options a world was launched with (defaults when configureGame was not called).
const LaunchOptions& launchOptions(vel::World& world);

} // namespace game
