/*
 * Reads and adds to the level score and XP kept in the settings store, deriving the level on
 * demand.
 */
#include "game/progression/levels.h"

#include "game/entry/player_prefs.h"
#include "platform/core/world.h"

namespace game {

int storedLevelScore(vel::World& world) { return world.prefs().getInt(keys::PlayerLevel, 0); }

int storedLevel(vel::World& world) { return levelFromScore(storedLevelScore(world)); }

void addLevelScore(vel::World& world, int amount) {
    // A stored 2147483600 plus 100 stops at 2147483647 rather than wrapping negative.
    world.prefs().setInt(keys::PlayerLevel, saturatingAdd(storedLevelScore(world), amount));
}

void addXP(vel::World& world, int amount) {
    world.prefs().setInt(keys::XP, saturatingAdd(world.prefs().getInt(keys::XP, 0), amount));
}

} // namespace game
