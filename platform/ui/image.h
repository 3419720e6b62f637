// A picture or a plain panel: draws its sprite tinted with its colour in the object's rect, or a
// (rounded) rectangle of its colour when it has no sprite. A fill amount cuts it for bars and
// gauges. Drawn by the renderer each frame; a turned object turns the picture (needles, wheels).
#pragma once

#include <memory>

#include "platform/ui/graphic.h"
#include "platform/ui/rect.h"

namespace vel {

class Sprite;

enum class FillMethod {
    None,        // the whole picture
    Horizontal,  // from the left (from the right with fillFromEnd)
    Vertical,    // from the bottom (from the top with fillFromEnd)
    Radial,      // clockwise from the top (counter-clockwise with fillFromEnd)
};

class Image : public Graphic {
public:
    std::shared_ptr<Sprite> sprite;       // null draws a plain rectangle of `color`; default null
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1.0f;              // shown part, 0..1 (clamped when drawn); default 1
    bool fillFromEnd = false;             // fill from the other end; default false
    bool preserveAspect = false;          // fit the sprite inside the rect keeping its aspect; default false
    float cornerRadius = 0;               // reference units, rounded corners of a plain panel; default 0

    float drawFillAmount() const;         // fillAmount clamped to 0..1 (NaN draws as 0)
    // Where the picture goes inside `rect` (preserveAspect applied), same units as `rect`.
    Rect fittedRect(const Rect& rect) const;
};

} // namespace vel
