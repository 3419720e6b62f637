#include "game/progression/levels.h"

#include "game/entry/player_prefs.h"
#include "platform/core/world.h"

namespace game {

int storedLevelScore(vel::World& world) { return world.prefs().getInt(keys::PlayerLevel, 0); }

int storedLevel(vel::World& world) { return levelFromScore(storedLevelScore(world)); }

} // namespace game
