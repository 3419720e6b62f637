/*
 * Translates one SDL event at a time into calls on Input and answers whether the window may stay
 * open. applyWindowEvent chooses by event type: keys pass through keyFromScancode, mouse positions
 * through toScreen and fingers through touchToScreen, so mouse and touch end in the same
 * drawable-pixel frame. Nothing is remembered between calls; the sizes come in with each event.
 * Event types without a case are ignored and leave the window open.
 */
#include "platform/render/gl/window_events.h"

#include <algorithm>
#include <cmath>

#include "platform/core/input.h"

namespace vel {

namespace {

// SDL numbers the buttons left 1, middle 2, right 3, so subtracting one would swap right and
// middle. Other buttons give -1, which the caller must not pass on.
int pointerButton(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// Window pixels to drawable pixels (HiDPI), origin bottom-left.
Vec2 toScreen(const WindowMetrics& m, int x, int y) {
    // The floor of 1 keeps a zero-sized window from dividing by zero. For an 800x600 window with a
    // 1600x1200 drawable both factors are 2, and the point (100, 50) becomes (200, 1100).
    const float sx = static_cast<float>(m.drawableWidth) / static_cast<float>(std::max(1, m.windowWidth));
    const float sy = static_cast<float>(m.drawableHeight) / static_cast<float>(std::max(1, m.windowHeight));
    return {static_cast<float>(x) * sx, static_cast<float>(m.drawableHeight) - static_cast<float>(y) * sy};
}

// A finger's place (0..1 of the window, y down) in drawable pixels, origin bottom-left.
Vec2 touchToScreen(const WindowMetrics& m, const SDL_TouchFingerEvent& f) {
    // The finite check comes first because clamp lets NaN through; NaN and infinity become 0.
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    const float x = unit(f.x), y = unit(f.y);
    return {x * static_cast<float>(m.drawableWidth), (1.0f - y) * static_cast<float>(m.drawableHeight)};
}

} // namespace

Key keyFromScancode(SDL_Scancode s) {
    // The offsets here and in the two ranges below hold only while Key lists these keys
    // consecutively in SDL's order.
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::A) + (s - SDL_SCANCODE_A));
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::Num1) + (s - SDL_SCANCODE_1));
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (s - SDL_SCANCODE_F1));
    switch (s) {
        // SDL places 0 after 9, so it falls outside the digit range above.
        case SDL_SCANCODE_0: return Key::Num0;
        case SDL_SCANCODE_UP: return Key::Up;
        case SDL_SCANCODE_DOWN: return Key::Down;
        case SDL_SCANCODE_LEFT: return Key::Left;
        case SDL_SCANCODE_RIGHT: return Key::Right;
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return Key::Return;
        case SDL_SCANCODE_ESCAPE: return Key::Escape;
        case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
        case SDL_SCANCODE_TAB: return Key::Tab;
        case SDL_SCANCODE_DELETE: return Key::Delete;
        case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT: return Key::RightShift;
        case SDL_SCANCODE_LCTRL: return Key::LeftControl;
        case SDL_SCANCODE_RCTRL: return Key::RightControl;
        case SDL_SCANCODE_LALT: return Key::LeftAlt;
        case SDL_SCANCODE_RALT: return Key::RightAlt;
        case SDL_SCANCODE_PAGEUP: return Key::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
        default: return Key::None;
    }
}

bool applyWindowEvent(const SDL_Event& e, Input& in, const WindowMetrics& m) {
    switch (e.type) {
        case SDL_QUIT: return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const Key k = keyFromScancode(e.key.keysym.scancode);
            // Each press and release goes in as it came, however close together: Input counts
            // them, so taps quicker than a frame are not lost. The system's auto-repeat only
            // repeats the key's text edit.
            if (e.key.repeat)
                in.repeatKey(k);
            else
                in.setKey(k, e.type == SDL_KEYDOWN);
            return true;
        }
        case SDL_TEXTINPUT: in.typeText(e.text.text); return true;
        // The video layer also makes mouse events of the first finger; the finger itself comes
        // as a touch, so those would press twice.
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
            in.setPointerPosition(toScreen(m, e.motion.x, e.motion.y));
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) return true;
            const int b = pointerButton(e.button.button);
            // The position is set before the button, so a press counts where it happened even
            // without a motion event before it. Unmapped buttons still move the pointer.
            in.setPointerPosition(toScreen(m, e.button.x, e.button.y));
            if (b >= 0) in.setPointerButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            return true;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP: in.setTouch(e.tfinger.fingerId, e.type == SDL_FINGERDOWN, touchToScreen(m, e.tfinger)); return true;
        case SDL_FINGERMOTION: in.moveTouch(e.tfinger.fingerId, touchToScreen(m, e.tfinger)); return true;
        case SDL_WINDOWEVENT:
            // A release made while another window has the focus may not arrive here, so held input
            // is let go now.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) in.releaseAll();
            return e.window.event != SDL_WINDOWEVENT_CLOSE;
        default: return true;
    }
}

} // namespace vel
