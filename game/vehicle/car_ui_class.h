// The dashboard widgets that the chase camera updates each frame; all supplied by the scene.
// Any of them may be absent, and then that part of the dashboard is not drawn.
#pragma once

#include "platform/core/ref.h"

namespace vel {
class Image;
class Label;
} // namespace vel

namespace game {

struct CarUIClass {
    vel::Ref<vel::Image> tachometerNeedle;  // turned to Euler (0, 0, -thisAngle)
    vel::Ref<vel::Image> barShiftGUI;       // boost bar, x scale = charge / 100
    vel::Ref<vel::Label> speedText;         // whole speed units
    vel::Ref<vel::Label> GearText;          // "N", "R" or the gear number, recoloured
};

} // namespace game
