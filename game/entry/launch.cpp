/*
 * Stores the launch options in a per-world subsystem, then settles the configuration: choose a
 * file, load it, apply the server override and hand the result to the world. Problems are logged
 * and the start goes on with the configuration it has.
 */
#include "game/entry/launch.h"

#include "game/entry/game_config.h"
#include "platform/core/world.h"

namespace game {
namespace {
struct LaunchState : vel::Subsystem {
    explicit LaunchState(vel::World&) {}
    LaunchOptions options;
};
} // namespace

// Reads the configuration named by the options (or the first default file that exists),
// reports every problem in the world's log and applies the --server override.
static void loadConfiguration(vel::World& world, const LaunchOptions& options) {
    std::filesystem::path file = options.configFile;
    if (file.empty()) {
        for (auto& candidate : defaultConfigFiles()) {
            // The error_code overload makes an unreadable path count as no match instead of
            // throwing.
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                file = candidate;
                break;
            }
        }
    }
    GameConfig config;
    if (file.empty()) {
        world.log().error("configuration: no config/velmora.json found: online play is off");
    } else {
        GameConfigLoad load = loadGameConfig(file);
        // Errors do not discard the load: whatever configuration came back with them is still
        // used.
        for (auto& e : load.errors) world.log().error("configuration: " + e);
        config = std::move(load.config);
        world.log().info("configuration: " + file.string());
    }
    // The override comes after the file so that it wins over the file's server, and before the
    // configuration is moved into the world.
    if (!options.server.empty() && !applyServerOverride(config, options.server))
        world.log().error("configuration: --server '" + options.server + "' is not host, host:port or a comma-separated list of them; using " +
                          config.serverHost + ":" + std::to_string(config.serverPort));
    setGameConfig(world, std::move(config));
}

void configureGame(vel::World& world, const LaunchOptions& options) {
    world.system<LaunchState>().options = options;
    loadConfiguration(world, options);
}

const LaunchOptions& launchOptions(vel::World& world) { return world.system<LaunchState>().options; }

} // namespace game
