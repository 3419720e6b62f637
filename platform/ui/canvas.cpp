#include "platform/ui/canvas.h"

#include <cmath>

#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace vel {

Vec2 Canvas::screenSize() const {
    const Application& app = world().app();
    return {static_cast<float>(std::max(1, app.screenWidth)), static_cast<float>(std::max(1, app.screenHeight))};
}

float Canvas::scaleFactor() const {
    Vec2 screen = screenSize();
    float refW = referenceResolution.x > 0 ? referenceResolution.x : kReferenceWidth;
    float refH = referenceResolution.y > 0 ? referenceResolution.y : kReferenceHeight;
    // Blending in log space keeps the scale symmetric: half way between "fit width" and "fit height".
    float logW = std::log2(screen.x / refW);
    float logH = std::log2(screen.y / refH);
    float m = math::clamp01(matchWidthOrHeight);
    return std::exp2(logW + (logH - logW) * m);
}

Vec2 Canvas::size() const { return screenSize() / scaleFactor(); }

void Canvas::onCreate() { world().system<UiSystem>(); }

} // namespace vel
