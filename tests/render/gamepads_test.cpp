// Game controllers through SDL's own virtual joysticks (no device, no display needed): each is
// opened when it comes, its triggers, stick and buttons reach the world's input in our terms,
// several work at once, and one that goes is closed and lets go of everything it held.
#include "platform/render/gl/gamepads.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"

namespace vel {
namespace {

class VirtualPads : public ::testing::Test {
protected:
    World world;
    Gamepads pads;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(pads.start(error)) << error;
    }
    void TearDown() override {
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        pump();
    }
    // Takes the controller layer's pending events into the world's input, then runs a frame.
    void pump() {
        SDL_Event e;
        for (int i = 0; i < 1000 && SDL_PollEvent(&e); ++i) pads.apply(e, world.input(), &world.log());
        world.runFrame(1.0f / 60);
    }
    // A new virtual pad, its triggers at rest; its joystick, to move its axes and buttons.
    SDL_Joystick* attach() {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        // A virtual trigger's full range maps onto 0..1: its lowest value is "not pulled".
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        pump();
        return j;
    }
    void detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        pump();
    }
};

TEST_F(VirtualPads, APadsTriggersStickAndButtonsReachTheInputInOurTerms) {
    Input& in = world.input();
    SDL_Joystick* j = attach();
    ASSERT_EQ(pads.openCount(), 1u);
    ASSERT_EQ(in.pads().size(), 1u);
    EXPECT_EQ(in.padAxis(PadAxis::RightTrigger), 0.0f);

    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);  // half way
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -16384);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);    // pushed up (SDL's y is down)
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    pump();
    EXPECT_FLOAT_EQ(in.padAxis(PadAxis::RightTrigger), 1.0f);
    EXPECT_NEAR(in.padAxis(PadAxis::LeftTrigger), 0.5f, 0.01f);
    EXPECT_NEAR(in.padAxis(PadAxis::LeftX), -0.5f, 0.01f);
    EXPECT_FLOAT_EQ(in.padAxis(PadAxis::LeftY), 1.0f);
    EXPECT_TRUE(in.padDown(PadButton::A));
    EXPECT_TRUE(in.padHeld(PadButton::DpadLeft));
    EXPECT_FALSE(in.padHeld(PadButton::B));
    pump();
    EXPECT_FALSE(in.padDown(PadButton::A));  // a press is an edge of its frame
    EXPECT_TRUE(in.padHeld(PadButton::A));
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    pump();
    EXPECT_FALSE(in.padHeld(PadButton::A));
    detach(j);
}

TEST_F(VirtualPads, SeveralPadsAtOnceAndOneThatGoesLetsGoOfAllItHeld) {
    Input& in = world.input();
    SDL_Joystick* first = attach();
    SDL_Joystick* second = attach();
    ASSERT_EQ(pads.openCount(), 2u);
    ASSERT_EQ(in.pads().size(), 2u);
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTX, 8192);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, -24576);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_X, 1);
    pump();
    EXPECT_NEAR(in.padAxis(PadAxis::LeftX), -0.75f, 0.01f);  // the pad pushed furthest
    EXPECT_TRUE(in.padHeld(PadButton::B));
    EXPECT_TRUE(in.padHeld(PadButton::X));

    detach(second);  // unplugged with its trigger pulled and B held
    EXPECT_EQ(pads.openCount(), 1u);
    ASSERT_EQ(in.pads().size(), 1u);
    EXPECT_EQ(in.padAxis(PadAxis::RightTrigger), 0.0f);
    EXPECT_FALSE(in.padHeld(PadButton::B));
    EXPECT_TRUE(in.padHeld(PadButton::X));
    EXPECT_NEAR(in.padAxis(PadAxis::LeftX), 0.25f, 0.01f);

    // Plugged in again: a pad of its own again.
    SDL_Joystick* again = attach();
    EXPECT_EQ(pads.openCount(), 2u);
    EXPECT_EQ(in.pads().size(), 2u);
    detach(again);
    detach(first);
    EXPECT_EQ(pads.openCount(), 0u);
    EXPECT_TRUE(in.pads().empty());
    EXPECT_FALSE(in.padHeld(PadButton::X));
}

} // namespace
} // namespace vel
