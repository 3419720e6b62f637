#include "game/entry/launch.h"

#include "game/content/content.h"
#include "platform/core/world.h"

namespace game {
namespace {
struct LaunchState : vel::Subsystem {
    explicit LaunchState(vel::World&) {}
    LaunchOptions options;
};
} // namespace

void launchGame(vel::World& world, const LaunchOptions& options) {
    world.system<LaunchState>().options = options;
    registerContent(world);
}

const LaunchOptions& launchOptions(vel::World& world) { return world.system<LaunchState>().options; }

} // namespace game
