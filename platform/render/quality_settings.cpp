/*
 * Maps a quality level to one of three fixed presets by thresholds, so every integer yields a
 * usable preset.
 */
#include "platform/render/quality_settings.h"

namespace vel {

namespace {
constexpr QualitySettings kFast{0, 0, 0, 2, false, 0.25f};
constexpr QualitySettings kBalanced{1024, 1, 0, 4, true, 0.5f};
constexpr QualitySettings kBest{2048, 5, 4, 6, true, 1.0f};
} // namespace

QualitySettings QualitySettings::forLevel(int level) {
    if (level <= 0) return kFast;
    if (level < 3) return kBalanced;
    return kBest;
}

} // namespace vel
