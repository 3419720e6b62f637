// The window's events in the terms of a world's Input: keys by their scancode (layout-free),
// typed text, the mouse and each finger of a touch screen in screen pixels (origin
// bottom-left), focus loss and close requests.
// The window feeds every pending event through here once per frame; tests feed made-up events.
#pragma once

#include <SDL.h>

#include "platform/core/input.h"

namespace vel {

// Window and drawable sizes in pixels (they differ on HiDPI screens).
struct WindowMetrics {
    int windowWidth = 1, windowHeight = 1;
    int drawableWidth = 1, drawableHeight = 1;
};

Key keyFromScancode(SDL_Scancode s);

// Applies one event to `input`; false when it asks for the window to close.
bool applyWindowEvent(const SDL_Event& e, Input& input, const WindowMetrics& metrics);

} // namespace vel
