// The on-screen steering wheel: the drag rule with its dead zone and limit, the return when let
// go, and the map HUD's choice between the wheel and the steer buttons by "ControlType".
#include <gtest/gtest.h>

#include <cmath>

#include "game/content/car_hud.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/steer_control_selector.h"
#include "game/vehicle/ui_steer_controller.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "platform/prefs/prefs.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "vehicle_fixture.h"

namespace {

using game::SteerControlSelector;
using game::UISteerController;
using vel::Vec2;

constexpr float kFrame = 1.0f / 60.0f;

// The map HUD over a bare car, the control type stored before the HUD's first frame.
struct WheelRig {
    vel::World w;
    veltest::ProbeVehicle* car = nullptr;
    game::CarHud hud;

    explicit WheelRig(int controlType) {
        w.prefs().setInt(game::keys::ControlType, controlType);
        car = &veltest::makeBareCar(w);
        car->setEnabled(false);  // keeps what the controls write
        car->body->setKinematic(true);
        vel::SceneObject& eye = w.create("Main Camera");
        eye.add<vel::Camera>();
        auto& cam = eye.add<game::VehicleCamera>();
        cam.target = &car->object();
        hud = game::buildCarHud(w, cam);
        hud.driver->drive(&car->object());
        w.flushCreated();
        frame();
    }
    void frame() { w.runFrame(kFrame); }
    UISteerController& wheel() { return *hud.steerWheel; }
    bool shown(vel::Component* c) { return c && c->object().activeInHierarchy(); }
    // A point at `radius` pixels from the wheel's centre, `deg` clockwise from straight up.
    Vec2 at(float deg, float radius = 80.0f) {
        const Vec2 c = wheel().centerPoint;
        const float r = deg * vel::kDeg2Rad;
        return {c.x + std::sin(r) * radius, c.y + std::cos(r) * radius};
    }
    vel::UiSystem& ui() { return w.system<vel::UiSystem>(); }
};

} // namespace

TEST(SteeringWheel, DragTurnsByTheFingersAngleWithinTheLimitAndOutsideTheDeadZone) {
    WheelRig r(SteerControlSelector::kWheel);
    UISteerController& wh = r.wheel();
    ASSERT_TRUE(r.shown(&wh));
    const Vec2 c = wh.centerPoint;
    const auto screen = wh.object().get<vel::UiRect>()->screenCenter();
    EXPECT_NEAR(c.x, screen.x, 0.01f);
    EXPECT_NEAR(c.y, screen.y, 0.01f);

    // Straight up to the right side: +90 degrees, a steering value of 0.45, sent to the car.
    r.ui().pointerDown(wh.object(), r.at(0));
    r.ui().pointerDrag(wh.object(), r.at(45));
    r.ui().pointerDrag(wh.object(), r.at(90));
    r.frame();
    EXPECT_NEAR(wh.wheelAngle, 90.0f, 0.01f);
    EXPECT_NEAR(r.car->intent().steer, 0.45f, 1e-4f);

    // Within 20 pixels of the centre the turn stays, but the angle seen there is the next start.
    r.ui().pointerDrag(wh.object(), r.at(180, 15));
    EXPECT_NEAR(wh.wheelAngle, 90.0f, 0.01f);
    EXPECT_NEAR(wh.wheelPrevAngle, 180.0f, 0.01f);
    r.ui().pointerDrag(wh.object(), r.at(135));  // right of the centre: 135 - 180
    EXPECT_NEAR(wh.wheelAngle, 45.0f, 0.01f);

    // Past the limit, both ways: ±200 degrees, ±1.
    struct Case {
        float sweepSign;
        float limit;
    } cases[] = {{1.0f, 200.0f}, {-1.0f, -200.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.limit);
        wh.wheelAngle = 0;
        // Twice 150 degrees down one side, taking hold again at the top between them.
        for (int sweep = 0; sweep < 2; ++sweep) {
            r.ui().pointerDown(wh.object(), r.at(0));
            for (int i = 1; i <= 5; ++i) r.ui().pointerDrag(wh.object(), r.at(k.sweepSign * 30.0f * static_cast<float>(i)));
        }
        EXPECT_FLOAT_EQ(wh.wheelAngle, k.limit);
        r.frame();
        EXPECT_FLOAT_EQ(r.car->intent().steer, k.limit / 200.0f);
        r.ui().pointerUp(wh.object(), r.at(k.sweepSign * 150.0f));
    }
}

TEST(SteeringWheel, LetGoAtTheLimitItIsStraightAfter0_8SecondsAndItsPictureTurnsWithIt) {
    WheelRig r(SteerControlSelector::kWheel);
    UISteerController& wh = r.wheel();
    wh.wheelAngle = 200.0f;
    r.frame();
    EXPECT_NEAR(wh.object().localEulerAngles().z, 360.0f - (200.0f - 250.0f * kFrame), 0.01f)
        << "clockwise on screen for a right turn";
    for (int i = 1; i < 47; ++i) r.frame();  // 47 frames: 0.783 s
    EXPECT_GT(wh.wheelAngle, 0.0f);
    EXPECT_LT(wh.wheelAngle, 250.0f * kFrame);
    r.frame();  // 0.8 s
    EXPECT_EQ(wh.wheelAngle, 0.0f);
    EXPECT_EQ(r.car->intent().steer, 0.0f);
    // Held, it stays where the finger left it.
    wh.wheelAngle = -60.0f;
    wh.wheelBeingHeld = true;
    for (int i = 0; i < 30; ++i) r.frame();
    EXPECT_FLOAT_EQ(wh.wheelAngle, -60.0f);
    EXPECT_FLOAT_EQ(r.car->intent().steer, -0.3f);
}

TEST(SteeringWheel, TheControlTypeShowsOneSteerSourceAndTheKeysTurnTheWheelWhenItIsShown) {
    {
        WheelRig r(SteerControlSelector::kButtons);
        EXPECT_FALSE(r.shown(r.hud.steerWheel.get()));
        EXPECT_TRUE(r.shown(r.hud.steerLeft.get()));
        r.w.input().setKey(vel::Key::Right, true);
        r.frame();
        EXPECT_EQ(r.car->intent().steer, 1.0f) << "the steer button, pressed by its key";
        r.w.input().setKey(vel::Key::Right, false);
        r.frame();
    }
    WheelRig r(SteerControlSelector::kWheel);
    EXPECT_TRUE(r.shown(r.hud.steerWheel.get())) << "the first-run choice of the wheel shows it";
    EXPECT_FALSE(r.shown(r.hud.steerLeft.get()));
    EXPECT_FALSE(r.shown(r.hud.steerRight.get()));
    // The right key turns the wheel toward its lock; the steer button is not pressed.
    r.w.input().setKey(vel::Key::D, true);
    for (int i = 0; i < 60; ++i) r.frame();
    EXPECT_FLOAT_EQ(r.wheel().wheelAngle, 200.0f);
    EXPECT_FLOAT_EQ(r.car->intent().steer, 1.0f);
    EXPECT_FALSE(r.hud.steerRight->held());
    // Let go, it springs back like a released finger.
    r.w.input().setKey(vel::Key::D, false);
    for (int i = 0; i < 60; ++i) r.frame();
    EXPECT_EQ(r.car->intent().steer, 0.0f);

    // Switched to the buttons in the settings while turned: the wheel goes and leaves the car straight.
    r.w.input().setKey(vel::Key::A, true);
    for (int i = 0; i < 20; ++i) r.frame();
    EXPECT_LT(r.car->intent().steer, -0.5f);
    r.w.prefs().setInt(game::keys::ControlType, SteerControlSelector::kButtons);
    r.w.input().setKey(vel::Key::A, false);
    r.frame();
    r.frame();
    EXPECT_FALSE(r.shown(r.hud.steerWheel.get()));
    EXPECT_TRUE(r.shown(r.hud.steerLeft.get()));
    EXPECT_EQ(r.car->intent().steer, 0.0f);
}
