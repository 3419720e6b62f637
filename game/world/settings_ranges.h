// The ranges of the settings panel's sliders and the reads of the stored values: every reader
// of a stored slider value takes it through storedSetting, so a value written by hand or by an
// older build (a view distance of 0, a follow distance of 500) is clamped to what the slider
// could have stored, and a value that is no number reads as the default.
#pragma once

#include <string_view>

namespace vel {
class Prefs;
}

namespace game {

struct SettingRange {
    float min, max, def;
    float clamp(float v) const;
};

inline constexpr SettingRange kCameraDistanceRange{150.0f, 2000.0f, 1000.0f};  // m, the main camera's far clip
inline constexpr SettingRange kLightsRangeRange{10.0f, 80.0f, 50.0f};          // m, the head lights' reach
inline constexpr SettingRange kFollowDistanceRange{4.0f, 16.0f, 8.0f};         // m, the chase camera behind the car
inline constexpr SettingRange kTextScaleRange{0.85f, 1.5f, 1.0f};             // the UI's text size, 1 as designed

float storedSetting(const vel::Prefs& prefs, std::string_view key, const SettingRange& range);

} // namespace game
