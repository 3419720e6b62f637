// A game controller plays the game: in a map it drives through the HUD's own controls (triggers
// as far as they are pulled, the stick past its dead zone, buttons for BOOST, HAND, RESET and
// pause); under a panel it lets go of the car and moves the menu focus, A pressing and B backing.
// Pads come in through the world's input, as the window gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/content/content.h"
#include "game/content/map_world.h"
#include "game/content/settings_panel.h"
#include "game/entry/player_prefs.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/gamepad_car_controls.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

using vel::PadAxis;
using vel::PadButton;

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kPad = 4;

struct Played {
    vel::World world;
    vel::WorldScope scope{world};
    game::VehicleControl* car = nullptr;

    explicit Played(int scene, int controlType = 0) {
        world.app().screenWidth = 1280;
        world.app().screenHeight = 720;
        world.prefs().setString(game::keys::PlayerName, "Pad");
        world.prefs().setInt(game::keys::PlayerGuid, 1);
        world.prefs().setInt(game::keys::ControlType, controlType);
        game::registerContent(world);
        world.input().connectPad(kPad, "test pad");
        world.loadScene(scene);
        for (int i = 0; i < 150 && scene != game::kMenuScene && !car; ++i) {
            world.runFrame(kFrame);
            if (game::GameCenter* gc = game::GameCenter::Instance(world))
                if (vel::SceneObject* o = gc->playerCar()) car = o->get<game::VehicleControl>();
        }
        world.advanceSeconds(1.0, kFrame);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) world.runFrame(kFrame);
    }
    void axis(PadAxis a, float v) { world.input().setPadAxis(kPad, a, v); }
    void button(PadButton b, bool down) { world.input().setPadButton(kPad, b, down); }
    void press(PadButton b) {
        button(b, true);
        frames();
        button(b, false);
        frames();
    }
    vel::SceneObject* find(std::string_view name) {
        for (vel::UiRect* r : world.findAll<vel::UiRect>(true))
            if (r->object().name() == name && !r->object().pendingDestroy()) return &r->object();
        ADD_FAILURE() << "no widget " << name;
        return nullptr;
    }
    vel::UiSystem& ui() { return world.system<vel::UiSystem>(); }
};

} // namespace

TEST(GamepadControls, TriggersStickAndButtonsDriveTheCarAsFarAsTheyArePushed) {
    struct Case {
        const char* what;
        PadAxis axis;
        float value;
        float accelFwd, accelBack, steer;
    } cases[] = {
        {"right trigger half way", PadAxis::RightTrigger, 0.5f, 0.45f / 0.95f, 0, 0},
        {"right trigger all the way", PadAxis::RightTrigger, 1.0f, 1, 0, 0},
        {"right trigger within its dead zone", PadAxis::RightTrigger, 0.04f, 0, 0, 0},
        {"left trigger all the way", PadAxis::LeftTrigger, 1.0f, 0, -1, 0},
        {"stick a little left: its dead zone", PadAxis::LeftX, -0.15f, 0, 0, 0},
        {"stick half way left past the dead zone", PadAxis::LeftX, -0.59f, 0, 0, -0.5f},
        {"stick fully right", PadAxis::LeftX, 1.0f, 0, 0, 1},
    };
    Played p(game::kDriveGroundScene);
    ASSERT_NE(p.car, nullptr);
    for (const Case& c : cases) {
        p.axis(c.axis, c.value);
        p.frames();
        EXPECT_NEAR(p.car->intent().accelForward, c.accelFwd, 1e-4f) << c.what;
        EXPECT_NEAR(p.car->intent().accelBack, c.accelBack, 1e-4f) << c.what;
        EXPECT_NEAR(p.car->intent().steer, c.steer, 1e-4f) << c.what;
        p.axis(c.axis, 0.0f);
        p.frames();
        EXPECT_EQ(p.car->intent().accelForward, 0.0f) << c.what << ", let go";
        EXPECT_EQ(p.car->intent().steer, 0.0f) << c.what << ", let go";
    }
    // The d-pad steers fully; A holds the boost, B the hand brake; X resets once per press.
    p.button(PadButton::DpadLeft, true);
    p.button(PadButton::A, true);
    p.button(PadButton::B, true);
    p.frames();
    EXPECT_EQ(p.car->intent().steer, -1.0f);
    EXPECT_TRUE(p.car->intent().boost);
    EXPECT_TRUE(p.car->intent().handBrake);
    p.button(PadButton::DpadLeft, false);
    p.button(PadButton::A, false);
    p.button(PadButton::B, false);
    p.frames();
    EXPECT_EQ(p.car->intent().steer, 0.0f);
    EXPECT_FALSE(p.car->intent().boost);
    EXPECT_FALSE(p.car->intent().handBrake);
    game::VehicleCamera* cam = p.world.findAll<game::VehicleCamera>().front();
    p.press(PadButton::X);
    EXPECT_GT(cam->restTime, 1.5f);

    // The pad and a key on the same pedal: the key's full press wins while both hold it.
    p.axis(PadAxis::RightTrigger, 0.5f);
    p.world.input().setKey(vel::Key::W, true);
    p.frames();
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    p.world.input().setKey(vel::Key::W, false);
    p.frames();
    EXPECT_NEAR(p.car->intent().accelForward, 0.45f / 0.95f, 1e-4f);
}

TEST(GamepadControls, StartPausesThenThePadWorksThePanelAndGivesTheCarBackOnResume) {
    Played p(game::kDriveGroundScene);
    ASSERT_NE(p.car, nullptr);
    vel::SceneObject* panel = p.find(game::map::kPausePanel);
    ASSERT_NE(panel, nullptr);
    p.axis(PadAxis::RightTrigger, 1.0f);
    p.frames(2);
    ASSERT_EQ(p.car->intent().accelForward, 1.0f);
    p.press(PadButton::Start);
    EXPECT_TRUE(panel->activeSelf());
    p.frames();
    EXPECT_EQ(p.car->intent().accelForward, 0.0f);  // under the panel the trigger drives nothing
    EXPECT_TRUE(p.ui().padNavigation);
    // A first press shows the focus on the panel, not on the HUD it covers.
    p.press(PadButton::DpadDown);
    ASSERT_NE(p.ui().padFocus(), nullptr);
    bool inPanel = false;
    for (const vel::SceneObject* o = p.ui().padFocus(); o; o = o->parent()) inPanel = inPanel || o == panel;
    EXPECT_TRUE(inPanel) << p.ui().padFocus()->name();
    p.press(PadButton::B);  // B is Resume
    EXPECT_FALSE(panel->activeSelf());
    p.frames();
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    EXPECT_FALSE(p.ui().padNavigation);
}

TEST(GamepadControls, InTheMenuAPressesTheFocusedButtonAndBClosesThePanel) {
    Played p(game::kMenuScene);
    vel::SceneObject* open = p.find(game::menu::kBtnSettings);
    vel::SceneObject* panel = p.find(game::menu::kSettingsPanel);
    ASSERT_TRUE(open && panel);
    EXPECT_TRUE(p.ui().padNavigation);
    p.press(PadButton::DpadRight);
    ASSERT_NE(p.ui().padFocus(), nullptr);
    const std::vector<vel::SceneObject*> before = p.ui().reachableWidgets();
    p.ui().setPadFocus(open);
    p.press(PadButton::A);
    ASSERT_TRUE(panel->activeSelf());
    // The focus moves among what a tap reaches now: the panel's widgets, never the menu's
    // buttons under it.
    const std::vector<vel::SceneObject*> now = p.ui().reachableWidgets();
    auto has = [](const std::vector<vel::SceneObject*>& v, const vel::SceneObject* o) {
        return std::find(v.begin(), v.end(), o) != v.end();
    };
    EXPECT_FALSE(has(now, open));
    int inPanel = 0;
    for (int i = 0; i < 6; ++i) {
        p.press(i % 2 ? PadButton::DpadDown : PadButton::DpadRight);
        const vel::SceneObject* f = p.ui().padFocus();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(has(now, f)) << "move " << i << ": " << f->name();
        for (const vel::SceneObject* o = f; o; o = o->parent()) inPanel += o == panel;
    }
    EXPECT_GE(inPanel, 4);
    int covered = 0;
    for (const vel::SceneObject* o : before) covered += !has(now, o);
    EXPECT_GT(covered, 2);  // the map buttons, the garage's, the settings button
    p.press(PadButton::B);
    EXPECT_FALSE(panel->activeSelf());
}

TEST(GamepadControls, TheStickTurnsTheSteeringWheelWhileItIsShown) {
    Played p(game::kDriveGroundScene, /*controlType=*/1);
    ASSERT_NE(p.car, nullptr);
    game::UISteerController* wheel = p.world.findAll<game::UISteerController>().front();
    ASSERT_TRUE(wheel->isActiveAndEnabled());
    p.axis(PadAxis::LeftX, -0.59f);
    p.frames(2);  // the wheel takes the stick's value in the frame after the pad's controls read it
    EXPECT_NEAR(wheel->wheelAngle, -100.0f, 0.1f);
    EXPECT_NEAR(p.car->intent().steer, -0.5f, 1e-3f);
    p.axis(PadAxis::LeftX, 0.0f);
    p.frames(2);
    EXPECT_EQ(wheel->wheelAngle, 0.0f);  // the wheel stands where the stick points
    EXPECT_EQ(p.car->intent().steer, 0.0f);
}
