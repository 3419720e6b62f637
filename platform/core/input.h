// Input state of one world: keys, the named axes and buttons the game reads, and the pointer.
// A front end (the window) or a test or bot injects raw state; beginFrame() turns it into
// this frame's edges ("went down this frame") and smoothed axes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/math.h"

namespace vel {

enum class Key : uint16_t {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Up, Down, Left, Right,
    Space, Return, Escape, Backspace, Tab, Delete,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    PageUp, PageDown,
    Count
};

// Name for logs and scripts ("W", "LeftShift"); Key::None for an unknown name.
std::string_view keyName(Key k);
Key keyFromName(std::string_view name);

struct PointerEvent {
    Vec2 position;        // screen pixels, origin bottom-left, y up
    Vec2 delta;           // movement since the last event
    int button = 0;
};

class Input {
public:
    // Axis smoothing toward the pressed value, units per second.
    static constexpr float kAxisSensitivity = 3.0f;
    static constexpr float kAxisGravity = 3.0f;
    // Pointer pixels to "Mouse X"/"Mouse Y" units.
    static constexpr float kMouseScale = 0.1f;

    // --- injection (front end, tests, bots): raw state, applied at the next beginFrame
    void setKey(Key k, bool down);
    void setPointerButton(int button, bool down);
    void setPointerPosition(Vec2 p);  // screen pixels, origin bottom-left, y up
    // Text typed since the last frame (UTF-8), for text entry widgets.
    void typeText(std::string_view utf8) { typedRaw_ += utf8; }
    // Releases everything (the window lost focus).
    void releaseAll();

    // --- called by the world at the start of each frame
    void beginFrame(float unscaledDt);

    // --- queries
    bool keyHeld(Key k) const { return held_[idx(k)]; }
    bool keyDown(Key k) const { return held_[idx(k)] && !prevHeld_[idx(k)]; }
    bool keyUp(Key k) const { return !held_[idx(k)] && prevHeld_[idx(k)]; }
    bool anyKeyDown() const;
    // "Horizontal", "Vertical" (arrows and WASD, smoothed), "Mouse X", "Mouse Y"; 0 for others.
    float axis(std::string_view name) const;
    // Unsmoothed -1, 0 or 1.
    float axisRaw(std::string_view name) const;
    // "Jump" (space), "Fire1" (pointer 0).
    bool button(std::string_view name) const;
    bool buttonDown(std::string_view name) const;
    bool pointerHeld(int button = 0) const { return button >= 0 && button < 3 && pointerHeld_[button]; }
    bool pointerDown(int button = 0) const {
        return button >= 0 && button < 3 && pointerHeld_[button] && !pointerPrevHeld_[button];
    }
    bool pointerUp(int button = 0) const {
        return button >= 0 && button < 3 && !pointerHeld_[button] && pointerPrevHeld_[button];
    }
    Vec2 pointerPosition() const { return pointerPos_; }
    Vec2 pointerDelta() const { return pointerDelta_; }
    // Text typed during the last frame.
    const std::string& typedText() const { return typed_; }

private:
    static size_t idx(Key k) { return static_cast<size_t>(k); }
    float rawHorizontal() const;
    float rawVertical() const;

    static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
    std::array<bool, kKeys> raw_{};
    std::array<bool, kKeys> held_{};
    std::array<bool, kKeys> prevHeld_{};
    std::array<bool, kKeys> pressedSinceFrame_{};  // a press and release inside one frame still counts once
    std::array<bool, 3> pointerRaw_{};
    std::array<bool, 3> pointerHeld_{};
    std::array<bool, 3> pointerPrevHeld_{};
    std::array<bool, 3> pointerPressedSinceFrame_{};
    Vec2 pointerRawPos_{};
    Vec2 pointerPos_{};
    Vec2 pointerDelta_{};
    float horizontal_ = 0, vertical_ = 0;
    std::string typedRaw_, typed_;
};

} // namespace vel
