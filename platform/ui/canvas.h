// The root of a widget tree: covers the whole window and scales its widgets from a reference
// resolution to the window's size. Every object below it with a UiRect is laid out against it.
// The UI system finds active canvases each frame; nothing is called on the canvas itself.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class Canvas : public Component {
public:
    static constexpr float kReferenceWidth = 1280;
    static constexpr float kReferenceHeight = 720;

    Vec2 referenceResolution{kReferenceWidth, kReferenceHeight};  // reference units; default 1280x720
    float matchWidthOrHeight = 0.5f;  // 0 scales with the width, 1 with the height, between blends; 0..1
    int sortOrder = 0;                // higher canvases draw on top and are hit first

    // Pixels per reference unit for the current window size (world.app().screenWidth/Height).
    float scaleFactor() const;
    // The window size in pixels.
    Vec2 screenSize() const;
    // The window size in reference units (screenSize / scaleFactor).
    Vec2 size() const;

protected:
    void onCreate() override;
};

} // namespace vel
