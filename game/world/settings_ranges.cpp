/*
 * Reads stored slider values and bounds them, testing for NaN first because std::clamp would pass
 * it through unchanged.
 */
#include "game/world/settings_ranges.h"

#include <algorithm>
#include <cmath>

#include "platform/prefs/prefs.h"

namespace game {

float SettingRange::clamp(float v) const { return std::isnan(v) ? def : std::clamp(v, min, max); }

float storedSetting(const vel::Prefs& prefs, std::string_view key, const SettingRange& range) {
    return range.clamp(prefs.getFloat(key, range.def));
}

} // namespace game
