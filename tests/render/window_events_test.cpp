// The window's events reach the world's input one by one: taps shorter than a frame, and
// several of them within one frame, each count, for typing, the car keys and the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/render/gl/window_events.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace vel {
namespace {

SDL_Event keyEvent(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event textEvent(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

SDL_Event mouseEvent(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event fingerEvent(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;  // 0..1 of the window, y down
    e.tfinger.y = y;
    return e;
}

struct Timed {
    double at;  // s
    SDL_Event event;
};

// A world with a canvas, driven at a fixed frame rate by events that arrive at given times:
// each frame takes in what arrived before it began, as the window's event pump does.
class WindowEvents : public ::testing::Test {
protected:
    World world;
    WorldScope scope{world};
    Canvas& canvas = UiFactory::canvas(world);
    UiSystem& ui = world.system<UiSystem>();
    WindowMetrics metrics{1280, 720, 1280, 720};

    WindowEvents() {
        world.app().screenWidth = 1280;
        world.app().screenHeight = 720;
        world.runFrame(1.0f / 60);
    }
    void feed(const SDL_Event& e) { ASSERT_TRUE(applyWindowEvent(e, world.input(), metrics)); }
    // Runs frames at `fps` until every event was taken in, and one frame more.
    void play(std::vector<Timed> events, float fps) {
        std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
        const double frame = 1.0 / fps;
        size_t next = 0;
        for (double t = 0; next < events.size(); t += frame) {
            while (next < events.size() && events[next].at < t) feed(events[next++].event);
            world.runFrame(static_cast<float>(frame));
        }
        world.runFrame(static_cast<float>(frame));
    }
    static std::vector<Timed> taps(SDL_Scancode code, int count, double every, double length, double from = 0.01) {
        std::vector<Timed> out;
        for (int i = 0; i < count; ++i) {
            out.push_back({from + i * every, keyEvent(code, true)});
            out.push_back({from + i * every + length, keyEvent(code, false)});
        }
        return out;
    }
    InputField& focusedField(std::string text) {
        InputField& f = UiFactory::inputField(canvas.object(), "field", "");
        world.runFrame(1.0f / 60);
        ui.click(f.object());
        f.setText(text);
        EXPECT_TRUE(f.isFocused());
        return f;
    }
};

TEST_F(WindowEvents, EveryBackspaceTapDeletesOneCharacterWhateverTheFrameRate) {
    struct Case {
        float fps;
        double every, length;  // s between taps, s each tap is held
    } cases[] = {
        {12, 0.050, 0.001},  // xdotool-like taps, two of them in some frames
        {12, 0.050, 0.030},
        {12, 0.020, 0.005},  // four or five taps in one frame
        {60, 0.050, 0.001},
        {60, 0.200, 0.100},  // held across frames
    };
    for (const Case& c : cases) {
        InputField& f = focusedField("ABCDEFGHIJKLMNOPQRST");
        play(taps(SDL_SCANCODE_BACKSPACE, 13, c.every, c.length), c.fps);
        EXPECT_EQ(f.text(), "ABCDEFG") << c.fps << " fps, taps every " << c.every << " s";
        world.destroy(f.object());
        world.runFrame(1.0f / 60);
    }
}

TEST_F(WindowEvents, TypingKeepsTheOrderOfTextAndEditingKeysWithinAFrame) {
    InputField& f = focusedField("");
    int submits = 0;
    f.onSubmit.add([&](const std::string&) { ++submits; });
    feed(textEvent("ab"));
    feed(keyEvent(SDL_SCANCODE_BACKSPACE, true));
    feed(keyEvent(SDL_SCANCODE_BACKSPACE, false));
    feed(textEvent("c"));
    world.runFrame(1.0f / 12);
    EXPECT_EQ(f.text(), "ac");
    // The system's auto-repeat of a held Backspace deletes again; of another key it adds no press.
    feed(textEvent("xyz"));
    feed(keyEvent(SDL_SCANCODE_BACKSPACE, true));
    feed(keyEvent(SDL_SCANCODE_BACKSPACE, true, /*repeat=*/true));
    feed(keyEvent(SDL_SCANCODE_UP, true));
    feed(keyEvent(SDL_SCANCODE_UP, true, /*repeat=*/true));
    world.runFrame(1.0f / 12);
    EXPECT_EQ(f.text(), "acx");
    EXPECT_EQ(world.input().keyPresses(Key::Up), 1);
    feed(keyEvent(SDL_SCANCODE_BACKSPACE, false));
    feed(keyEvent(SDL_SCANCODE_UP, false));
    // Return, pressed and released within the frame, ends the edit once.
    feed(keyEvent(SDL_SCANCODE_RETURN, true));
    feed(keyEvent(SDL_SCANCODE_RETURN, false));
    world.runFrame(1.0f / 12);
    EXPECT_FALSE(f.isFocused());
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(f.text(), "acx");
}

TEST_F(WindowEvents, CarKeyTapsEachShowAsAPressHeldForAFrame) {
    Input& in = world.input();
    // Two taps in two frames: two presses, each held for its frame, released after.
    for (int i = 0; i < 2; ++i) {
        feed(keyEvent(SDL_SCANCODE_UP, true));
        feed(keyEvent(SDL_SCANCODE_UP, false));
        world.runFrame(1.0f / 12);
        EXPECT_TRUE(in.keyHeld(Key::Up)) << i;
        EXPECT_TRUE(in.keyDown(Key::Up)) << i;
        EXPECT_EQ(in.axisRaw("Vertical"), 1.0f) << i;
    }
    world.runFrame(1.0f / 12);
    EXPECT_FALSE(in.keyHeld(Key::Up));
    // Three within one frame count three.
    for (int i = 0; i < 3; ++i) {
        feed(keyEvent(SDL_SCANCODE_PAGEUP, true));
        feed(keyEvent(SDL_SCANCODE_PAGEUP, false));
    }
    world.runFrame(1.0f / 12);
    EXPECT_EQ(in.keyPresses(Key::PageUp), 3);
    // A lost focus releases what is held.
    feed(keyEvent(SDL_SCANCODE_W, true));
    world.runFrame(1.0f / 12);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    feed(focus);
    world.runFrame(1.0f / 12);
    EXPECT_TRUE(in.keyUp(Key::W));
    world.runFrame(1.0f / 12);
    EXPECT_FALSE(in.keyHeld(Key::W));
}

TEST_F(WindowEvents, QuickClicksInConsecutiveFramesEachClick) {
    metrics = {640, 360, 1280, 720};  // HiDPI: window pixels are half the drawable's
    Button& b = UiFactory::button(canvas.object(), "b", "Go");
    int clicks = 0;
    b.onClick.add([&] { ++clicks; });
    world.runFrame(1.0f / 12);
    const Vec2 c = b.object().get<UiRect>()->screenCenter();  // drawable pixels, origin bottom-left
    const int x = static_cast<int>(c.x / 2), y = static_cast<int>((720 - c.y) / 2);
    for (int i = 0; i < 3; ++i) {
        feed(mouseEvent(true, x, y));
        feed(mouseEvent(false, x, y));
        world.runFrame(1.0f / 12);
    }
    world.runFrame(1.0f / 12);
    EXPECT_EQ(clicks, 3);
}

TEST_F(WindowEvents, EveryTapInsideOneFrameIsAClickWhereItLanded) {
    // Two buttons side by side and a third over the left one that hides itself when clicked.
    // Each case's presses and releases all arrive within one frame.
    Button& left = UiFactory::button(canvas.object(), "left", "Left");
    Button& right = UiFactory::button(canvas.object(), "right", "Right");
    Button& cover = UiFactory::button(canvas.object(), "cover", "Cover");
    left.object().get<UiRect>()->position = {-200, 0};
    right.object().get<UiRect>()->position = {200, 0};
    cover.object().get<UiRect>()->position = {-200, 0};
    int leftClicks = 0, rightClicks = 0, coverClicks = 0;
    left.onClick.add([&] { ++leftClicks; });
    right.onClick.add([&] { ++rightClicks; });
    cover.onClick.add([&] {
        ++coverClicks;
        cover.object().setActive(false);
    });
    world.runFrame(1.0f / 12);
    auto at = [](Button& b) {
        const Vec2 c = b.object().get<UiRect>()->screenCenter();
        return std::pair{static_cast<int>(c.x), static_cast<int>(720 - c.y)};
    };
    const auto [lx, ly] = at(left);
    const auto [rx, ry] = at(right);
    enum Tap { RightTap, RightDownLeftUp, LeftTap };
    struct Case {
        const char* what;
        std::vector<Tap> taps;
        int left, right, cover;  // clicks
    } cases[] = {
        {"a double tap on one button", {RightTap, RightTap}, 0, 2, 0},
        {"three taps", {RightTap, RightTap, RightTap}, 0, 3, 0},
        {"a press slid off, then a tap", {RightDownLeftUp, RightTap}, 0, 1, 0},
        {"taps on two buttons", {RightTap, LeftTap}, 0, 1, 1},
        {"a tap that hides its button, then one on what lay beneath", {LeftTap, LeftTap}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        cover.object().setActive(true);
        world.runFrame(1.0f / 12);
        leftClicks = rightClicks = coverClicks = 0;
        for (Tap t : c.taps) {
            feed(mouseEvent(true, t == LeftTap ? lx : rx, t == LeftTap ? ly : ry));
            feed(mouseEvent(false, t == RightTap ? rx : lx, t == RightTap ? ry : ly));
        }
        world.runFrame(1.0f / 12);
        world.runFrame(1.0f / 12);
        EXPECT_EQ(leftClicks, c.left) << c.what;
        EXPECT_EQ(rightClicks, c.right) << c.what;
        EXPECT_EQ(coverClicks, c.cover) << c.what;
    }
    // A button held from the last frame is released and pressed again inside this one: one
    // click, and it is held again.
    feed(mouseEvent(true, rx, ry));
    world.runFrame(1.0f / 12);
    rightClicks = 0;
    feed(mouseEvent(false, rx, ry));
    feed(mouseEvent(true, rx, ry));
    world.runFrame(1.0f / 12);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(ui.pressedObject(), &right.object());
    feed(mouseEvent(false, rx, ry));
    world.runFrame(1.0f / 12);
    EXPECT_EQ(rightClicks, 2);
}

// Two fingers press two buttons at once, each its own pointer; the mouse events the video
// layer makes of a touch press nothing a second time.
TEST_F(WindowEvents, FingersArePointersOfTheirOwnAndTheirMouseShadowsAreIgnored) {
    metrics = {640, 360, 1280, 720};  // HiDPI: a finger's place is a fraction of the drawable
    Button& left = UiFactory::button(canvas.object(), "left", "Left");
    Button& right = UiFactory::button(canvas.object(), "right", "Right");
    left.object().get<UiRect>()->position = {-300, 0};
    right.object().get<UiRect>()->position = {300, 0};
    int leftClicks = 0, rightClicks = 0;
    left.onClick.add([&] { ++leftClicks; });
    right.onClick.add([&] { ++rightClicks; });
    world.runFrame(1.0f / 30);
    const Vec2 l = left.object().get<UiRect>()->screenCenter(), r = right.object().get<UiRect>()->screenCenter();
    auto fx = [](Vec2 p) { return p.x / 1280.0f; };
    auto fy = [](Vec2 p) { return 1.0f - p.y / 720.0f; };
    SDL_Event shadow = mouseEvent(true, static_cast<int>(l.x / 2), static_cast<int>((720 - l.y) / 2));
    shadow.button.which = SDL_TOUCH_MOUSEID;
    feed(fingerEvent(SDL_FINGERDOWN, 3, fx(l), fy(l)));
    feed(shadow);
    feed(fingerEvent(SDL_FINGERDOWN, 4, fx(r), fy(r)));
    world.runFrame(1.0f / 30);
    ASSERT_EQ(world.input().touches().size(), 2u);
    EXPECT_NEAR(world.input().touches()[0].position.x, l.x, 0.01f);
    EXPECT_NEAR(world.input().touches()[0].position.y, l.y, 0.01f);
    EXPECT_EQ(ui.pressedObject(world.input().touches()[0].pointer), &left.object());
    EXPECT_EQ(ui.pressedObject(world.input().touches()[1].pointer), &right.object());
    EXPECT_FALSE(world.input().pointerHeld(0));
    EXPECT_TRUE(left.pressed() && right.pressed());

    feed(fingerEvent(SDL_FINGERMOTION, 4, fx(r) + 0.01f, fy(r)));
    feed(fingerEvent(SDL_FINGERUP, 4, fx(r) + 0.01f, fy(r)));
    world.runFrame(1.0f / 30);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_TRUE(left.pressed());  // the other finger still holds its button
    shadow.type = SDL_MOUSEBUTTONUP;
    feed(fingerEvent(SDL_FINGERUP, 3, fx(l), fy(l)));
    feed(shadow);
    world.runFrame(1.0f / 30);
    EXPECT_EQ(leftClicks, 1);
    EXPECT_FALSE(left.pressed());
}

TEST_F(WindowEvents, CloseRequestsEndTheWindow) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(applyWindowEvent(quit, world.input(), metrics));
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_FALSE(applyWindowEvent(close, world.input(), metrics));
}

} // namespace
} // namespace vel
