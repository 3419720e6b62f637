// Ready-made procedural sprites: panels, circles, rings, gradients, badges and small icons,
// painted by our own code for widgets and content.
#pragma once

#include <memory>
#include <string>

#include "platform/core/math.h"

namespace vel {

class Sprite;

class SpritePainter {
public:
    // A 1x1 white pixel: tint it with an image's colour for a plain quad.
    static std::shared_ptr<Sprite> white();
    static std::shared_ptr<Sprite> roundedRect(int width, int height, float radius, Color fill,
                                               Color border = Color::clear(), float borderWidth = 0);
    static std::shared_ptr<Sprite> circle(int diameter, Color fill);
    static std::shared_ptr<Sprite> ring(int diameter, float thickness, Color color);
    static std::shared_ptr<Sprite> verticalGradient(int width, int height, Color top, Color bottom);
    // A round badge: a filled disc with a rim and an inner disc (avatars, level icons).
    static std::shared_ptr<Sprite> badge(int diameter, Color fill, Color rim, Color inner);
    // A check mark (toggles) and a down arrow (drop-downs).
    static std::shared_ptr<Sprite> checkMark(int size, Color color);
    static std::shared_ptr<Sprite> arrowDown(int size, Color color);
};

} // namespace vel
