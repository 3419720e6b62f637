/*
 * Collects raw input changes as they are injected and publishes them once per frame. The setters
 * update the raw state and add to pending counts, events and text; beginFrame() moves the pending
 * data into the frame's fields, and most queries read only those, so they give the same answer
 * until the next beginFrame(). Pad axes and the pad list are the exception and are read live. The
 * smoothed axes also carry their value from one frame to the next.
 */
#include "platform/core/input.h"

#include <algorithm>
#include <cmath>

namespace vel {
namespace {

// Indexed by the numeric value of Key, so the order must match the enum. The assertion below
// compares only the lengths and does not notice two swapped names.
constexpr std::string_view kKeyNames[] = {
    "None", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Up", "Down",
    "Left", "Right", "Space", "Return", "Escape", "Backspace", "Tab", "Delete", "LeftShift", "RightShift",
    "LeftControl", "RightControl", "LeftAlt", "RightAlt", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    "F9", "F10", "F11", "F12", "PageUp", "PageDown"};
static_assert(std::size(kKeyNames) == static_cast<size_t>(Key::Count));

// Moves v toward target by at most rate * dt. With v 0.5, target -1, rate 3 and dt 0.1, v first
// becomes 0 and the result is -0.3.
float approach(float v, float target, float rate, float dt) {
    // Pressing against the current sign snaps through zero first, as players expect.
    if (target != 0.0f && v != 0.0f && (target > 0) != (v > 0)) v = 0.0f;
    float d = rate * dt;
    // Landing exactly on the target keeps the last step from overshooting and swinging around it.
    if (std::fabs(target - v) <= d) return target;
    return v + (target > v ? d : -d);
}

} // namespace

std::string_view keyName(Key k) {
    auto i = static_cast<size_t>(k);
    return i < std::size(kKeyNames) ? kKeyNames[i] : "None";
}

Key keyFromName(std::string_view name) {
    // Starts past "None", which the fallback returns anyway. The match is exact, including case.
    for (size_t i = 1; i < std::size(kKeyNames); ++i)
        if (kKeyNames[i] == name) return static_cast<Key>(i);
    return Key::None;
}

void Input::setKey(Key k, bool down) {
    // Key::Count would index one past the end of the arrays.
    if (k == Key::None || k == Key::Count) return;
    const size_t i = idx(k);
    if (raw_[i] == down) return;
    raw_[i] = down;
    if (!down) {
        count(pendingReleases_[i]);
        return;
    }
    count(pendingPresses_[i]);
    // Editing keys join the typed text where they were pressed, so "ab", Backspace, "c" is "ac".
    if (k == Key::Backspace) typedRaw_ += kBackspaceMark;
    if (k == Key::Return) typedRaw_ += kReturnMark;
}

void Input::repeatKey(Key k) {
    // Needs the key to be down already through setKey(), which wrote the mark of the first press.
    if (k == Key::Backspace && raw_[idx(k)]) typedRaw_ += kBackspaceMark;
}

void Input::setPointerButton(int button, bool down) {
    if (button < 0 || button >= 3) return;
    if (pointerRaw_[button] == down) return;
    pointerRaw_[button] = down;
    count(down ? pointerPendingPresses_[button] : pointerPendingReleases_[button]);
    // The size of typedRaw_ is the event's place in the text: a click after "ab" stores 2. Past
    // the cap events are dropped, while the counters above have their own limit.
    if (pointerPendingEvents_.size() < kMaxCount) pointerPendingEvents_.push_back({button, down, pointerRawPos_, typedRaw_.size()});
}

void Input::setPointerPosition(Vec2 p) { pointerRawPos_ = p; }

void Input::setTouch(int64_t finger, bool down, Vec2 p) {
    // Matches only fingers still down, so an id that lifts and touches again within one frame gets
    // a second entry and a new pointer.
    auto it = std::find_if(rawTouches_.begin(), rawTouches_.end(),
                           [finger](const RawTouch& t) { return t.down && t.finger == finger; });
    if (down) {
        if (it != rawTouches_.end()) return;
        const auto touching = std::count_if(rawTouches_.begin(), rawTouches_.end(), [](const RawTouch& t) { return t.down; });
        // Lifted fingers wait for the next frame in the list; a storm of taps must not grow it.
        if (static_cast<size_t>(touching) >= kMaxTouches || rawTouches_.size() >= 4 * kMaxTouches) return;
        const int pointer = nextPointer_;
        // Stays at 1 or above, because 0 is the mouse, and restarts before the int could overflow.
        nextPointer_ = nextPointer_ >= (1 << 30) ? 1 : nextPointer_ + 1;
        rawTouches_.push_back({finger, pointer, p, true});
        if (pointerPendingEvents_.size() < kMaxCount) pointerPendingEvents_.push_back({0, true, p, typedRaw_.size(), pointer});
        return;
    }
    if (it == rawTouches_.end()) return;
    // The entry is only marked here; beginFrame() reports it once as lifted and then erases it.
    it->down = false;
    it->position = p;
    if (pointerPendingEvents_.size() < kMaxCount) pointerPendingEvents_.push_back({0, false, p, typedRaw_.size(), it->pointer});
}

void Input::moveTouch(int64_t finger, Vec2 p) {
    for (RawTouch& t : rawTouches_)
        if (t.down && t.finger == finger) t.position = p;
}

// The pointer goes into pads_, so it holds only until a pad is connected or disconnected.
Input::Pad* Input::padOf(int pad) {
    for (Pad& p : pads_)
        if (p.pad == pad) return &p;
    return nullptr;
}

void Input::connectPad(int pad, std::string name) {
    if (padOf(pad) || pads_.size() >= kMaxPads) return;
    if (name.size() > 128) name.resize(128);
    pads_.push_back({pad, std::move(name), {}, {}});
}

void Input::disconnectPad(int pad) {
    std::erase_if(pads_, [pad](const Pad& p) { return p.pad == pad; });
}

void Input::setPadButton(int pad, PadButton b, bool down) {
    Pad* p = padOf(pad);
    // Checked here because padIdx() would turn an out-of-range button into the last one.
    if (!p || b >= PadButton::Count) return;
    const size_t i = padIdx(b);
    if (p->raw[i] == down) return;
    p->raw[i] = down;
    // Presses of all pads share one counter per button, so they still count if the pad disconnects
    // before the next frame.
    if (down) count(padPendingPresses_[i]);
}

void Input::setPadAxis(int pad, PadAxis a, float value) {
    Pad* p = padOf(pad);
    if (!p || a >= PadAxis::Count) return;
    const bool trigger = a == PadAxis::LeftTrigger || a == PadAxis::RightTrigger;
    // Must come before the clamp, which lets NaN through; infinities also become 0 rather than the
    // end of the range.
    if (!std::isfinite(value)) value = 0.0f;
    p->axes[static_cast<size_t>(a)] = std::clamp(value, trigger ? 0.0f : -1.0f, 1.0f);
}

float Input::padAxis(PadAxis a) const {
    if (a >= PadAxis::Count) return 0.0f;
    float best = 0.0f;
    for (const Pad& p : pads_) {
        const float v = p.axes[static_cast<size_t>(a)];
        // Compares by magnitude but keeps the sign: -0.8 wins over 0.5. On a tie the pad connected
        // earlier stays.
        if (std::fabs(v) > std::fabs(best)) best = v;
    }
    return best;
}

std::vector<Input::PadInfo> Input::pads() const {
    std::vector<PadInfo> out;
    for (const Pad& p : pads_) out.push_back({p.pad, p.name});
    return out;
}

const Touch* Input::touch(int pointer) const {
    for (const Touch& t : touches_)
        if (t.pointer == pointer) return &t;
    return nullptr;
}

// Keys, pointer buttons and fingers go through their setters, so the next frame sees ordinary
// releases and lifts. Presses already pending are kept and still reported.
void Input::releaseAll() {
    for (size_t i = 1; i < kKeys; ++i)
        if (raw_[i]) setKey(static_cast<Key>(i), false);
    for (int b = 0; b < 3; ++b) setPointerButton(b, false);
    for (Pad& p : pads_) {
        p.raw.fill(false);
        p.axes.fill(0.0f);
    }
    std::vector<RawTouch> touching;
    for (const RawTouch& t : rawTouches_)
        if (t.down) touching.push_back(t);
    for (const RawTouch& t : touching) setTouch(t.finger, false, t.position);
}

bool Input::anyKeyDown() const {
    for (size_t i = 1; i < kKeys; ++i)
        if (presses_[i] > 0) return true;
    return false;
}

void Input::beginFrame(float dt) {
    presses_ = pendingPresses_;
    releases_ = pendingReleases_;
    pendingPresses_.fill(0);
    pendingReleases_.fill(0);
    // Uses the presses just taken over, so a key tapped and let go between frames is held for this
    // one.
    for (size_t i = 0; i < kKeys; ++i) held_[i] = raw_[i] || presses_[i] > 0;
    pointerPresses_ = pointerPendingPresses_;
    pointerReleases_ = pointerPendingReleases_;
    pointerPendingPresses_.fill(0);
    pointerPendingReleases_.fill(0);
    pointerEvents_.swap(pointerPendingEvents_);
    pointerPendingEvents_.clear();
    for (size_t i = 0; i < 3; ++i) pointerHeld_[i] = pointerRaw_[i] || pointerPresses_[i] > 0;
    // Swapped in the same call as the pointer events, whose typedBefore offsets point into this
    // text.
    typed_.swap(typedRaw_);
    typedRaw_.clear();
    // Must be computed before pointerPos_ is overwritten on the next line.
    pointerDelta_ = pointerRawPos_ - pointerPos_;
    pointerPos_ = pointerRawPos_;

    padPresses_ = padPendingPresses_;
    padPendingPresses_.fill(0);
    for (size_t i = 0; i < kPadButtons; ++i) {
        bool held = padPresses_[i] > 0;
        for (const Pad& p : pads_) held = held || p.raw[i];
        padHeld_[i] = held;
    }

    std::vector<Touch> last;
    // Takes the previous frame's touches for the deltas and leaves touches_ empty to be rebuilt.
    last.swap(touches_);
    for (const RawTouch& t : rawTouches_) {
        Touch now{t.pointer, t.position, {}, !t.down};
        for (const Touch& l : last)
            if (l.pointer == t.pointer) now.delta = t.position - l.position;
        touches_.push_back(now);
    }
    std::erase_if(rawTouches_, [](const RawTouch& t) { return !t.down; });

    // Reads keyHeld(), so it has to follow the update of held_ above.
    float h = rawHorizontal(), v = rawVertical();
    // From 0 with a key held and dt 0.1, the axis goes 0.3, 0.6, 0.9, 1.
    horizontal_ = approach(horizontal_, h, h != 0 ? kAxisSensitivity : kAxisGravity, dt);
    vertical_ = approach(vertical_, v, v != 0 ? kAxisSensitivity : kAxisGravity, dt);
}

// Opposite keys cancel to 0, and Right together with D is still 1.
float Input::rawHorizontal() const {
    float r = 0;
    if (keyHeld(Key::Right) || keyHeld(Key::D)) r += 1;
    if (keyHeld(Key::Left) || keyHeld(Key::A)) r -= 1;
    return r;
}

float Input::rawVertical() const {
    float r = 0;
    if (keyHeld(Key::Up) || keyHeld(Key::W)) r += 1;
    if (keyHeld(Key::Down) || keyHeld(Key::S)) r -= 1;
    return r;
}

float Input::axis(std::string_view name) const {
    if (name == "Horizontal") return horizontal_;
    if (name == "Vertical") return vertical_;
    if (name == "Mouse X") return pointerDelta_.x * kMouseScale;
    if (name == "Mouse Y") return pointerDelta_.y * kMouseScale;
    return 0.0f;
}

float Input::axisRaw(std::string_view name) const {
    if (name == "Horizontal") return rawHorizontal();
    if (name == "Vertical") return rawVertical();
    // The mouse axes are never smoothed, so both functions share them; they can exceed 1, as 20
    // pixels give 2.
    return axis(name);
}

bool Input::button(std::string_view name) const {
    if (name == "Jump") return keyHeld(Key::Space);
    // Reads the button state of setPointerButton(); setTouch() adds events but does not change it.
    if (name == "Fire1") return pointerHeld(0);
    return false;
}

bool Input::buttonDown(std::string_view name) const {
    if (name == "Jump") return keyDown(Key::Space);
    if (name == "Fire1") return pointerDown(0);
    return false;
}

} // namespace vel
