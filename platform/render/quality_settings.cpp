#include "platform/render/quality_settings.h"

namespace vel {

namespace {
// The two cheaper levels draw the scene at fewer pixels: the software rasteriser's cost is
// mostly per pixel shaded (at 0.75 of the width and height a DriveGround frame took 28 % less
// CPU time than at the window's size).
constexpr QualitySettings kFast{0, 0, 0, 2, false, 0.25f, 0.7f};
constexpr QualitySettings kBalanced{1024, 1, 0, 4, true, 0.5f, 0.8f};
constexpr QualitySettings kBest{2048, 5, 4, 6, true, 1.0f, 1.0f};
} // namespace

QualitySettings QualitySettings::forLevel(int level) {
    if (level <= 0) return kFast;
    if (level < 3) return kBalanced;
    return kBest;
}

} // namespace vel
