// Text placed in the 3D scene (name tags above cars). The renderer draws it at its object's
// draw position, facing the viewer, sized by distance, after the scene and before the widgets.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class TextLabel3D : public Component {
public:
    std::string text;                 // plain text, one line
    Color color = Color::white();
    float height = 0.5f;              // metres, height of a line in the world
    bool bold = true;
    bool outline = true;              // a dark rim that keeps the text readable on any background
    float maxDistance = 200.0f;       // metres; farther labels are not drawn
};

} // namespace vel
