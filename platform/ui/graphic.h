// Base of the widgets that draw something (images, panels, labels). The renderer draws every
// active graphic of a canvas in hierarchy order; the UI system hit-tests those that are
// pointer targets. Nothing of it is called per frame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class Graphic : public Component {
public:
    Color color = Color::white();  // tint; channels may leave 0..1 (alpha fades), drawn clamped; default white
    bool pointerTarget = true;     // takes pointer input (hides it from widgets below); default true

    // The colour to draw: every channel clamped to 0..1.
    Color drawColor() const;
    static Color clampColor(Color c);
};

} // namespace vel
