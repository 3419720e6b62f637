#include <gtest/gtest.h>

#include "platform/core/world.h"

using namespace vel;

TEST(Input, InjectedKeysGiveEdgesAndHeldState) {
    World w;
    Input& in = w.input();
    in.setKey(Key::G, true);
    w.runFrame(0.02f);
    EXPECT_TRUE(in.keyDown(Key::G));
    EXPECT_TRUE(in.keyHeld(Key::G));
    w.runFrame(0.02f);
    EXPECT_FALSE(in.keyDown(Key::G));  // only in the frame it went down
    EXPECT_TRUE(in.keyHeld(Key::G));
    in.setKey(Key::G, false);
    w.runFrame(0.02f);
    EXPECT_TRUE(in.keyUp(Key::G));
    // A tap inside one frame still counts as a press in the next frame.
    in.setKey(Key::R, true);
    in.setKey(Key::R, false);
    w.runFrame(0.02f);
    EXPECT_TRUE(in.keyDown(Key::R));
    w.runFrame(0.02f);
    EXPECT_FALSE(in.keyHeld(Key::R));
}

TEST(Input, EveryPressCountsOnceWhenTapsComeFasterThanFrames) {
    World w;
    Input& in = w.input();
    // A tap in each of two frames: two presses, not one long one.
    for (int frame = 0; frame < 2; ++frame) {
        in.setKey(Key::C, true);
        in.setKey(Key::C, false);
        in.setPointerButton(0, true);
        in.setPointerButton(0, false);
        w.runFrame(0.1f);
        // Both edges are reported in the same frame, although the key is already up again when the
        // frame begins.
        EXPECT_TRUE(in.keyDown(Key::C)) << frame;
        EXPECT_TRUE(in.keyUp(Key::C)) << frame;
        EXPECT_TRUE(in.pointerDown(0)) << frame;
        EXPECT_TRUE(in.pointerUp(0)) << frame;
    }
    // Saying "down" again is no new press; two taps in one frame are two.
    in.setKey(Key::G, true);
    in.setKey(Key::G, true);
    w.runFrame(0.1f);
    EXPECT_EQ(in.keyPresses(Key::G), 1);
    // The key is still down from before, so up, down, up, down holds two new presses and ends with
    // the key held.
    in.setKey(Key::G, false);
    in.setKey(Key::G, true);
    in.setKey(Key::G, false);
    in.setKey(Key::G, true);
    w.runFrame(0.1f);
    EXPECT_EQ(in.keyPresses(Key::G), 2);
    EXPECT_TRUE(in.keyHeld(Key::G));
    // Losing the focus releases it.
    in.releaseAll();
    w.runFrame(0.1f);
    EXPECT_TRUE(in.keyUp(Key::G));
    EXPECT_FALSE(in.keyHeld(Key::G));
    // The editing keys join the typed text where they came.
    in.typeText("ab");
    in.setKey(Key::Backspace, true);
    in.setKey(Key::Backspace, false);
    in.typeText("c");
    in.setKey(Key::Return, true);
    w.runFrame(0.1f);
    // Backspace arrives as \b and Return as \r, each at its place among the letters. Letting a key
    // go adds nothing.
    EXPECT_EQ(in.typedText(), "ab\bc\r");
}

TEST(Input, AxesSmoothTowardThePressedValue) {
    World w;
    Input& in = w.input();
    in.setKey(Key::W, true);
    w.runFrame(0.1f);
    // The axis moves by 3 per second, so 0.1 s brings it to 0.3, while the raw value jumps
    // straight to 1. Five more frames would overshoot, but it stops at 1.
    EXPECT_NEAR(in.axis("Vertical"), 0.3f, 1e-5f);
    EXPECT_EQ(in.axisRaw("Vertical"), 1.0f);
    w.advance(5, 0.1f);
    EXPECT_EQ(in.axis("Vertical"), 1.0f);
    in.setKey(Key::W, false);
    in.setKey(Key::Left, true);
    w.runFrame(0.1f);
    // It falls back at the same rate, 1 - 0.3 = 0.7, and the two axes move independently.
    EXPECT_NEAR(in.axis("Vertical"), 0.7f, 1e-5f);
    EXPECT_NEAR(in.axis("Horizontal"), -0.3f, 1e-5f);
    in.setKey(Key::Space, true);
    w.runFrame(0.1f);
    EXPECT_TRUE(in.button("Jump"));
}

TEST(Input, PointerStateAndMovement) {
    World w;
    Input& in = w.input();
    in.setPointerPosition({100, 50});
    // This frame settles the starting position, so the next one measures only the move from there.
    w.runFrame(0.02f);
    in.setPointerPosition({110, 45});
    in.setPointerButton(0, true);
    w.runFrame(0.02f);
    EXPECT_TRUE(in.pointerDown(0));
    EXPECT_TRUE(in.pointerHeld(0));
    EXPECT_EQ(in.pointerPosition(), Vec2(110, 45));
    // Movement is scaled by 0.1: 10 to the right gives 1, and a y that drops by 5 gives -0.5.
    EXPECT_NEAR(in.axis("Mouse X"), 1.0f, 1e-5f);
    EXPECT_NEAR(in.axis("Mouse Y"), -0.5f, 1e-5f);
    in.typeText("ab");
    w.runFrame(0.02f);
    EXPECT_EQ(in.typedText(), "ab");
    EXPECT_EQ(in.axis("Mouse X"), 0.0f);
    // Typed text lasts for one frame and is then cleared.
    w.runFrame(0.02f);
    EXPECT_EQ(in.typedText(), "");
}

TEST(Random, SeededSourcesRepeatAndStayInRange) {
    Random a(7), b(7);
    for (int i = 0; i < 1000; ++i) {
        int x = a.range(1000, 9999);
        EXPECT_EQ(x, b.range(1000, 9999));
        EXPECT_GE(x, 1000);
        // The whole-number range leaves out its upper end; the float range may reach it.
        EXPECT_LT(x, 9999);
        float f = a.range(-1.0f, 1.0f);
        // The result is dropped, but the draw is needed: without it b would fall out of step with
        // a.
        b.range(-1.0f, 1.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 1.0f);
    }
    // An empty range gives back its lower end.
    EXPECT_EQ(a.range(5, 5), 5);
}

TEST(Log, WorldLogsAreCapturedSeparately) {
    World a({.name = "a"}), b({.name = "b"});
    a.log().startCapture();
    b.log().startCapture();
    a.log().debug("Connected To Master Server");
    {
        // The free log functions write to the world of the current scope, so this line must land
        // in b alone.
        WorldScope s(b);
        log::info("from b");
    }
    EXPECT_TRUE(a.log().hasLine("Connected To Master Server"));
    EXPECT_FALSE(a.log().hasLine("from b"));
    EXPECT_TRUE(b.log().hasLine("from b"));
}

// Checks only that there is some text with a dot in it, so a new version number does not break the
// test.
TEST(Application, VersionComesFromTheBuild) {
    std::string v = Application::version();
    EXPECT_FALSE(v.empty());
    EXPECT_NE(v.find('.'), std::string::npos);
}

TEST(Input, EachFingerIsAPointerOfItsOwnUntilItLifts) {
    World w;
    Input& in = w.input();
    in.setTouch(900, true, {10, 20});
    in.setTouch(901, true, {300, 40});
    in.setTouch(900, true, {11, 21});   // the same finger again: no second touch
    in.moveTouch(555, {1, 1});          // an unknown finger moves nothing
    in.setTouch(556, false, {1, 1});    // nor lifts
    w.runFrame(0.02f);
    ASSERT_EQ(in.touches().size(), 2u);
    const Touch a = in.touches()[0], b = in.touches()[1];
    EXPECT_NE(a.pointer, b.pointer);
    EXPECT_GT(a.pointer, kMousePointer);
    EXPECT_EQ(a.position, (Vec2{10, 20}));
    EXPECT_EQ(a.delta, (Vec2{0, 0}));  // a finger lands where it lands
    ASSERT_EQ(in.pointerButtonEvents().size(), 2u);
    EXPECT_FALSE(in.pointerHeld(0));    // the mouse is not the fingers

    in.moveTouch(900, {40, 60});
    in.setTouch(901, false, {320, 50});
    w.runFrame(0.02f);
    ASSERT_EQ(in.touches().size(), 2u);
    EXPECT_EQ(in.touch(a.pointer)->delta, (Vec2{30, 40}));
    EXPECT_FALSE(in.touch(a.pointer)->lifted);
    EXPECT_TRUE(in.touch(b.pointer)->lifted);  // its last frame, at the place it left
    EXPECT_EQ(in.touch(b.pointer)->position, (Vec2{320, 50}));
    w.runFrame(0.02f);
    ASSERT_EQ(in.touches().size(), 1u);

    // A tap within one frame is a touch and a lift; the same finger id later is a new pointer.
    in.setTouch(901, true, {5, 5});
    in.setTouch(901, false, {5, 5});
    w.runFrame(0.02f);
    ASSERT_EQ(in.touches().size(), 2u);
    EXPECT_NE(in.touches()[1].pointer, b.pointer);
    EXPECT_TRUE(in.touches()[1].lifted);
    EXPECT_EQ(in.touch(b.pointer), nullptr);

    // More fingers than are followed are ignored; losing the focus lifts all.
    for (int i = 0; i < 2 * static_cast<int>(Input::kMaxTouches); ++i) in.setTouch(1000 + i, true, {1, 1});
    w.runFrame(0.02f);
    EXPECT_EQ(in.touches().size(), Input::kMaxTouches);
    in.releaseAll();
    w.runFrame(0.02f);
    for (const Touch& t : in.touches()) EXPECT_TRUE(t.lifted);
    w.runFrame(0.02f);
    EXPECT_TRUE(in.touches().empty());
}
