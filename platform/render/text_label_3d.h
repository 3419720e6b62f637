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
    // On screen a label keeps a readable size whatever its distance: the projected line
    // height is held between these (pixels), and from fadeFrom x maxDistance on it fades out.
    float minPixels = 15.0f;
    float maxPixels = 30.0f;
    float fadeFrom = 0.5f;

    struct Look {
        float pixels = 0.0f;   // line height drawn
        float alpha = 0.0f;    // 0..1, times the label's colour
        bool visible = false;
    };
    // How the label is drawn when its natural projection is `projectedPixels` high and it
    // stands `distance` metres in front of the eye.
    Look lookAt(float projectedPixels, float distance) const;
};

} // namespace vel
