// A phone player's fingers on a map's HUD: one thumb steers while another holds GAS and a third
// BOOST or HAND, each control held by its own finger. A finger that slides off a pedal lets go of
// it, and a finger lifted anywhere lets go only of what it held. Fingers come in as the window
// gives them, through the world's input, and reach the controls through the UI's hit tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/content/content.h"
#include "game/gamescene/game_center.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/ui/ui_rect.h"

using game::CarControl;
using game::CarControlButton;
using vel::Vec2;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// DriveGround offline on a phone's screen, the car spawned and at rest.
struct Phone {
    vel::World world;
    vel::WorldScope scope{world};
    game::VehicleControl* car = nullptr;

    explicit Phone(int controlType = 0) {
        world.app().screenWidth = 2400;
        world.app().screenHeight = 1080;
        world.prefs().setInt(game::keys::ControlType, controlType);
        game::registerContent(world);
        world.loadScene(game::kDriveGroundScene);
        for (int i = 0; i < 150 && !car; ++i) {
            world.runFrame(kFrame);
            if (game::GameCenter* gc = game::GameCenter::Instance(world))
                if (vel::SceneObject* o = gc->playerCar()) car = o->get<game::VehicleControl>();
        }
        world.advanceSeconds(1.0, kFrame);  // settled on its wheels
    }
    CarControlButton& control(CarControl c) {
        for (CarControlButton* b : world.findAll<CarControlButton>())
            if (b->control == c) return *b;
        ADD_FAILURE() << "no control " << static_cast<int>(c);
        return *world.findAll<CarControlButton>().front();
    }
    Vec2 centre(CarControl c) { return control(c).object().get<vel::UiRect>()->screenCenter(); }
    void touch(int finger, Vec2 at) { world.input().setTouch(finger, true, at); }
    void move(int finger, Vec2 to) { world.input().moveTouch(finger, to); }
    void lift(int finger, Vec2 at) { world.input().setTouch(finger, false, at); }
    float heading() const { return car->object().rotation().eulerAngles().y; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) world.runFrame(kFrame);
    }
};

// Degrees turned from `from` to `to`, -180..180, positive to the right.
float turned(float from, float to) {
    return std::fmod(to - from + 540.0f, 360.0f) - 180.0f;
}

} // namespace

TEST(TouchControls, TwoThumbsAtOnceTurnTheCarWhileItAccelerates) {
    struct Case {
        const char* what;
        bool steer;
    } cases[] = {{"gas alone", false}, {"gas and steer left", true}};
    float straightTurn = 0;
    for (const Case& c : cases) {
        Phone p;
        ASSERT_NE(p.car, nullptr);
        const vel::Vec3 start = p.car->object().position();
        p.touch(1, p.centre(CarControl::AccelForward));
        if (c.steer) p.touch(2, p.centre(CarControl::SteerLeft));
        float turn = 0;  // degrees, summed frame by frame: a full circle is 360, not 0
        for (int i = 0; i < 90; ++i) {  // 3 s
            const float before = p.heading();
            p.frames(1);
            turn += turned(before, p.heading());
        }
        EXPECT_EQ(p.car->intent().accelForward, 1.0f) << c.what;
        EXPECT_EQ(p.car->intent().steer, c.steer ? -1.0f : 0.0f) << c.what;
        EXPECT_GT(p.car->speed, 20.0f) << c.what;
        EXPECT_GT(vel::Vec3::distance(p.car->object().position(), start), 5.0f) << c.what;
        if (!c.steer) {
            straightTurn = turn;
            EXPECT_LT(std::fabs(turn), 5.0f) << c.what;
        } else {
            EXPECT_LT(turn, straightTurn - 90.0f) << c.what << ": turned " << turn << " degrees";
        }
    }
}

TEST(TouchControls, EachFingerHoldsItsOwnControlAndLetsGoOnlyOfThat) {
    Phone p;
    ASSERT_NE(p.car, nullptr);
    CarControlButton& gas = p.control(CarControl::AccelForward);
    CarControlButton& boost = p.control(CarControl::Boost);
    CarControlButton& hand = p.control(CarControl::HandBrake);
    p.touch(1, p.centre(CarControl::SteerRight));
    p.touch(2, p.centre(CarControl::AccelForward));
    p.touch(3, p.centre(CarControl::Boost));
    p.frames(2);
    EXPECT_EQ(p.car->intent().steer, 1.0f);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    EXPECT_TRUE(p.car->intent().boost);

    // The boost finger slides down onto the road and lifts there: only the boost lets go.
    const Vec2 road{p.centre(CarControl::Boost).x - 500, p.centre(CarControl::Boost).y + 100};
    p.move(3, road);
    p.frames(1);
    p.lift(3, road);
    p.frames(1);
    EXPECT_FALSE(p.car->intent().boost);
    EXPECT_FALSE(boost.held());
    EXPECT_TRUE(gas.held());
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    EXPECT_EQ(p.car->intent().steer, 1.0f);

    // A third finger on HAND while the other two stay.
    p.touch(4, p.centre(CarControl::HandBrake));
    p.frames(1);
    EXPECT_TRUE(p.car->intent().handBrake);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);

    // The gas thumb slides off its pedal: the gas lets go at once, before any lift, and takes
    // hold again when the thumb comes back onto it.
    const Vec2 gasAt = p.centre(CarControl::AccelForward);
    p.move(2, {gasAt.x, gasAt.y + 400});
    p.frames(1);
    EXPECT_EQ(p.car->intent().accelForward, 0.0f);
    EXPECT_FALSE(gas.held());
    EXPECT_TRUE(hand.held());
    p.move(2, gasAt);
    p.frames(1);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);

    // The steering thumb lifts over the gas pedal: steering goes straight, the gas stays.
    p.move(1, gasAt);
    p.frames(1);
    p.lift(1, gasAt);
    p.frames(1);
    EXPECT_EQ(p.car->intent().steer, 0.0f);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    EXPECT_TRUE(p.car->intent().handBrake);
    p.lift(2, gasAt);
    p.lift(4, p.centre(CarControl::HandBrake));
    p.frames(1);
    EXPECT_EQ(p.car->intent().accelForward, 0.0f);
    EXPECT_FALSE(p.car->intent().handBrake);
}

TEST(TouchControls, TheWheelFollowsTheFingerThatTookItWhileAnotherHoldsGas) {
    Phone p(/*controlType=*/1);
    ASSERT_NE(p.car, nullptr);
    game::UISteerController* wheel = p.world.findAll<game::UISteerController>().front();
    ASSERT_TRUE(wheel->isActiveAndEnabled());
    const vel::UiRect& r = *wheel->object().get<vel::UiRect>();
    const Vec2 c = r.screenCenter();
    const float radius = r.screenRect().height * 0.4f;
    p.touch(1, {c.x, c.y + radius});  // the top of the wheel
    p.touch(2, p.centre(CarControl::AccelForward));
    p.frames(1);
    p.move(1, {c.x + radius, c.y});  // a quarter turn to the right
    p.frames(1);
    // A second finger laid on the wheel and lifted changes nothing.
    p.touch(3, {c.x - radius, c.y});
    p.frames(1);
    p.lift(3, {c.x - radius, c.y});
    p.frames(1);
    EXPECT_NEAR(wheel->wheelAngle, 90.0f, 1.0f);
    EXPECT_NEAR(p.car->intent().steer, 0.45f, 0.01f);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
    EXPECT_TRUE(wheel->wheelBeingHeld);
    p.lift(1, {c.x + radius, c.y});
    p.frames(30);
    EXPECT_FALSE(wheel->wheelBeingHeld);
    EXPECT_EQ(wheel->wheelAngle, 0.0f);
    EXPECT_EQ(p.car->intent().accelForward, 1.0f);
}
