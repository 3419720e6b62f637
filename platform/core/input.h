// Input state of one world: keys, the named axes and buttons the game reads, and the pointer.
// A front end (the window) or a test or bot injects raw presses and releases; beginFrame()
// turns them into this frame's edges ("went down this frame") and smoothed axes. Every press
// counts once, also when it is pressed and released between two frames, or pressed again in
// the next frame: at a low frame rate quick taps would otherwise merge or vanish.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A game controller's buttons and axes, in the usual pad layout (A is the bottom face button).
enum class PadButton : uint8_t {
    A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
    DpadUp, DpadDown, DpadLeft, DpadRight,
    Count
};
enum class PadAxis : uint8_t {
    LeftX, LeftY,    // -1..1, right and up positive
    RightX, RightY,  // -1..1, right and up positive
    LeftTrigger, RightTrigger,  // 0..1
    Count
};

// Name for logs and scripts ("W", "LeftShift"); Key::None for an unknown name.
std::string_view keyName(Key k);
Key keyFromName(std::string_view name);

// Pointers: the mouse is pointer 0; each finger on a touch screen is a pointer of its own, with
// an id from 1 up that it keeps while it touches (ids are not reused within a run).
inline constexpr int kMousePointer = 0;

struct PointerEvent {
    Vec2 position;        // screen pixels, origin bottom-left, y up
    Vec2 delta;           // movement since the last event
    int button = 0;
    int pointer = kMousePointer;
};

// One press or release of a pointer button (a finger: its touch and its lift), where the
// pointer was at that moment.
struct PointerButtonEvent {
    int button = 0;
    bool down = false;
    Vec2 position;        // screen pixels, origin bottom-left, y up
    size_t typedBefore = 0;  // bytes of the frame's typedText() typed before it
    int pointer = kMousePointer;
};

// A finger on the screen in this frame: touching now, or lifted since the last frame.
struct Touch {
    int pointer = 0;      // 1 up
    Vec2 position;        // screen pixels, origin bottom-left, y up
    Vec2 delta;           // movement since the last frame
    bool lifted = false;  // left the screen since the last frame (this is its last frame)
};

class Input {
public:
    // Axis smoothing toward the pressed value, units per second.
    static constexpr float kAxisSensitivity = 3.0f;
    static constexpr float kAxisGravity = 3.0f;
    // Pointer pixels to "Mouse X"/"Mouse Y" units.
    static constexpr float kMouseScale = 0.1f;
    // Fingers followed at once; a hand has five, two players on one tablet ten.
    static constexpr size_t kMaxTouches = 10;
    static constexpr size_t kMaxPads = 8;

    // Text-stream marks of the editing keys (see typedText).
    static constexpr char kBackspaceMark = '\b';
    static constexpr char kReturnMark = '\r';

    // --- injection (front end, tests, bots): raw state, applied at the next beginFrame
    // A change of state is one press or release; repeating the current state changes nothing.
    void setKey(Key k, bool down);
    // The front end's auto-repeat of a held key: repeats its text edit (Backspace deletes again),
    // not its press.
    void repeatKey(Key k);
    void setPointerButton(int button, bool down);
    void setPointerPosition(Vec2 p);  // screen pixels, origin bottom-left, y up
    // A finger touches or leaves the screen, or moves; `finger` is the front end's own id for it.
    // Fingers beyond kMaxTouches at once are ignored, as are moves and lifts of unknown fingers.
    void setTouch(int64_t finger, bool down, Vec2 p);
    void moveTouch(int64_t finger, Vec2 p);
    // Game controllers, by the front end's id for each: connected, a button pressed or let go,
    // an axis moved (clamped to its range). A pad that goes lets go of all it held. At most
    // kMaxPads at once; others are ignored.
    void connectPad(int pad, std::string name);
    void disconnectPad(int pad);
    void setPadButton(int pad, PadButton b, bool down);
    void setPadAxis(int pad, PadAxis a, float value);
    // Text typed since the last frame (UTF-8), for text entry widgets.
    void typeText(std::string_view utf8) { typedRaw_ += utf8; }
    // Releases everything (the window lost focus).
    void releaseAll();

    // --- called by the world at the start of each frame
    void beginFrame(float unscaledDt);

    // --- queries
    // Down now, or pressed at some moment since the last frame (a tap shows held for a frame).
    bool keyHeld(Key k) const { return held_[idx(k)]; }
    // Pressed (released) since the last frame; a tap inside one frame is both.
    bool keyDown(Key k) const { return presses_[idx(k)] > 0; }
    bool keyUp(Key k) const { return releases_[idx(k)] > 0; }
    // Presses since the last frame.
    int keyPresses(Key k) const { return presses_[idx(k)]; }
    bool anyKeyDown() const;
    // "Horizontal", "Vertical" (arrows and WASD, smoothed), "Mouse X", "Mouse Y"; 0 for others.
    float axis(std::string_view name) const;
    // Unsmoothed -1, 0 or 1.
    float axisRaw(std::string_view name) const;
    // "Jump" (space), "Fire1" (pointer 0).
    bool button(std::string_view name) const;
    bool buttonDown(std::string_view name) const;
    bool pointerHeld(int button = 0) const { return button >= 0 && button < 3 && pointerHeld_[button]; }
    bool pointerDown(int button = 0) const { return button >= 0 && button < 3 && pointerPresses_[button] > 0; }
    bool pointerUp(int button = 0) const { return button >= 0 && button < 3 && pointerReleases_[button] > 0; }
    Vec2 pointerPosition() const { return pointerPos_; }
    // The pointer buttons' presses and releases since the last frame, in the order they came,
    // each at its own position and its place in typedText(): a double tap inside one frame is
    // down, up, down, up.
    // Fingers' touches and lifts are among them (button 0 of their pointer).
    const std::vector<PointerButtonEvent>& pointerButtonEvents() const { return pointerEvents_; }
    // The fingers of this frame, oldest touch first.
    const std::vector<Touch>& touches() const { return touches_; }
    const Touch* touch(int pointer) const;
    Vec2 pointerDelta() const { return pointerDelta_; }
    // Pads, any of them: a button held (or pressed since the last frame), pressed since the
    // last frame, and an axis: of all connected pads, the one pushed furthest.
    bool padHeld(PadButton b) const { return padHeld_[padIdx(b)]; }
    bool padDown(PadButton b) const { return padPresses_[padIdx(b)] > 0; }
    int padPresses(PadButton b) const { return padPresses_[padIdx(b)]; }
    float padAxis(PadAxis a) const;
    struct PadInfo {
        int pad = 0;
        std::string name;
    };
    // The connected pads, in the order they came.
    std::vector<PadInfo> pads() const;
    // Text typed during the last frame, in the order it came, with kBackspaceMark for each
    // Backspace press or repeat and kReturnMark for each Return press.
    const std::string& typedText() const { return typed_; }

private:
    static size_t idx(Key k) { return static_cast<size_t>(k); }
    static size_t padIdx(PadButton b) { return std::min(static_cast<size_t>(b), kPadButtons - 1); }
    static constexpr size_t kPadButtons = static_cast<size_t>(PadButton::Count);
    static constexpr size_t kPadAxes = static_cast<size_t>(PadAxis::Count);
    struct Pad {
        int pad = 0;
        std::string name;
        std::array<bool, kPadButtons> raw{};
        std::array<float, kPadAxes> axes{};
    };
    Pad* padOf(int pad);
    float rawHorizontal() const;
    float rawVertical() const;

    static constexpr size_t kKeys = static_cast<size_t>(Key::Count);
    // Counts saturate here: nobody presses a key this often between two frames.
    static constexpr uint16_t kMaxCount = 1000;
    using Counts = std::array<uint16_t, kKeys>;
    static void count(uint16_t& c) {
        if (c < kMaxCount) ++c;
    }

    std::array<bool, kKeys> raw_{};
    std::array<bool, kKeys> held_{};
    Counts pendingPresses_{}, pendingReleases_{};  // since the last frame
    Counts presses_{}, releases_{};                // of this frame
    std::array<bool, 3> pointerRaw_{};
    std::array<bool, 3> pointerHeld_{};
    std::array<uint16_t, 3> pointerPendingPresses_{}, pointerPendingReleases_{};
    std::array<uint16_t, 3> pointerPresses_{}, pointerReleases_{};
    std::vector<PointerButtonEvent> pointerPendingEvents_, pointerEvents_;
    Vec2 pointerRawPos_{};
    struct RawTouch {
        int64_t finger = 0;
        int pointer = 0;
        Vec2 position;
        bool down = false;
    };
    std::vector<RawTouch> rawTouches_;  // touching, or lifted since the last frame
    std::vector<Touch> touches_;
    int nextPointer_ = 1;
    Vec2 pointerPos_{};
    Vec2 pointerDelta_{};
    std::vector<Pad> pads_;
    std::array<uint16_t, kPadButtons> padPendingPresses_{}, padPresses_{};
    std::array<bool, kPadButtons> padHeld_{};
    float horizontal_ = 0, vertical_ = 0;
    std::string typedRaw_, typed_;
};

} // namespace vel
