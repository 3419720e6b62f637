/*
 * Builds per-car keys through one id formatter, so a car's keys all end alike.
 */
#include "game/entry/player_prefs.h"

#include "platform/core/text.h"

namespace game::keys {

std::string carId(float vehicleID) { return vel::formatFloat(vehicleID); }

std::string carKey(std::string_view base, float vehicleID) { return std::string(base) + carId(vehicleID); }

} // namespace game::keys
