// The car HUD: on-screen pedals, steer buttons and action buttons, the keyboard that presses
// the same controls, and the dashboard wiring to the chase camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "game/content/car_hud.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/car_light_switches.h"
#include "game/vehicle/keyboard_car_controls.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "platform/render/camera.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "vehicle_fixture.h"

namespace {

using game::CarControlButton;
using game::CarHud;

// Each frame() moves the world on by this much. Keyboard and pointer state set through input() is
// checked only after such a frame, while touch() and lift() show their effect at once.
constexpr float kFrame = 1.0f / 60.0f;

// Sits on the car object as a component and counts the calls that reach it through the
// FrontLightsSwitch interface, so a test can tell one toggle from none or two.
struct FakeFrontLights : vel::Component, game::FrontLightsSwitch {
    int toggles = 0;
    void ChangeLights() override { ++toggles; }
};

// The world owns the car, the camera and the HUD objects; car and cam are plain pointers into it.
// Once a test destroys the car's object it must stop reading car, which is why the respawn test
// goes on with the new vehicle instead.
struct HudRig {
    vel::World w;
    veltest::ProbeVehicle* car = nullptr;
    game::VehicleCamera* cam = nullptr;
    CarHud hud;

    // Without a car the camera follows nothing until arrive(), as before the spawn in a map.
    explicit HudRig(bool withCar = true) {
        // The car is made even when withCar is false. It then stands in the world unknown to
        // camera and driver, so a test can check that held controls leave its inputs at rest.
        car = &veltest::makeBareCar(w);
        car->setEnabled(false);  // keeps what the controls write
        // Nothing in this world holds the car up; a kinematic body does not fall under gravity
        // while the frames run.
        car->body->setKinematic(true);
        vel::SceneObject& eye = w.create("Main Camera");
        eye.add<vel::Camera>();
        cam = &eye.add<game::VehicleCamera>();
        if (withCar) cam->target = &car->object();
        hud = game::buildCarHud(w, *cam);
        if (withCar) hud.driver->drive(&car->object());
        w.flushCreated();
        frame();
    }
    void frame() { w.runFrame(kFrame); }
    // The game hands the camera and the driver seat its car (spawn, respawn).
    void arrive(veltest::ProbeVehicle& c) {
        // SetVehicle() is not passed a car, so the camera's target has to be in place before the
        // call.
        cam->target = &c.object();
        cam->SetVehicle();
        hud.driver->drive(&c.object());
    }
    vel::UiSystem& ui() { return w.system<vel::UiSystem>(); }
    vel::Vec2 centre(CarControlButton& b) { return b.object().get<vel::UiRect>()->screenCenter(); }
    // Sends the press straight to the button's object without a hit test, so it would succeed even
    // if something covered the button. Finding the control under a screen point is checked
    // separately with hitTest() and the input's pointer state.
    void touch(CarControlButton& b) { ui().pointerDown(b.object(), centre(b)); }
    void lift(CarControlButton& b) { ui().pointerUp(b.object(), centre(b)); }
};

// What the car's inputs read now, as one comparable record.
struct Inputs {
    // Field order matters, because inputsOf() and the tables below fill this by position. Exact
    // float comparison is fine here: the controls are expected to write exactly 0, 1 or -1.
    float accelFwd, accelBack, steerAmount;
    bool brake, shift;
    bool operator==(const Inputs&) const = default;
};
Inputs inputsOf(const game::VehicleControl& vc) {
    return {vc.intent().accelForward, vc.intent().accelBack, vc.intent().steer, vc.intent().handBrake, vc.intent().boost};
}
// Lets gtest print a failed comparison as named values. It stays in the same namespace as Inputs
// so that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Inputs& i) {
    return os << "{fwd " << i.accelFwd << ", back " << i.accelBack << ", steer " << i.steerAmount << ", brake "
              << i.brake << ", shift " << i.shift << "}";
}

using ButtonOf = std::function<CarControlButton*(const CarHud&)>;

// The button is a function of the HUD, not a pointer, because each pass builds its own rig; the
// same table then serves every one of them.
struct HeldCase {
    const char* name;
    ButtonOf button;
    Inputs held;
};

const Inputs kReleased{0, 0, 0, false, false};

// The order is a contract: KeyCase::heldCase indexes this list and the keys[] array of the
// held-before-the-car test runs parallel to it. Index 2 is steer left, so Left and A carry a 2. A
// row put in the middle shifts both; add new rows at the end, with a matching key in keys[].
std::vector<HeldCase> heldCases() {
    return {
        {"accelerate", [](const CarHud& h) { return h.accelForward.get(); }, {1, 0, 0, false, false}},
        {"reverse", [](const CarHud& h) { return h.accelBack.get(); }, {0, -1, 0, false, false}},
        {"steer left", [](const CarHud& h) { return h.steerLeft.get(); }, {0, 0, -1, false, false}},
        {"steer right", [](const CarHud& h) { return h.steerRight.get(); }, {0, 0, 1, false, false}},
        {"hand brake", [](const CarHud& h) { return h.handBrake.get(); }, {0, 0, 0, true, false}},
        {"boost", [](const CarHud& h) { return h.boost.get(); }, {0, 0, 0, false, true}},
    };
}

TEST(CarHud, HeldButtonsSendTheirValueAndReleaseSendsRest) {
    for (const HeldCase& c : heldCases()) {
        HudRig r;
        CarControlButton& b = *c.button(r.hud);
        // No frame runs between the touch and the checks, so the button has to write the car's
        // input and its own colour while handling the event.
        r.touch(b);
        EXPECT_EQ(inputsOf(*r.car), c.held) << c.name;
        EXPECT_TRUE(b.held()) << c.name;
        EXPECT_EQ(b.object().get<vel::Image>()->color, b.heldColor) << c.name;
        r.lift(b);
        EXPECT_EQ(inputsOf(*r.car), kReleased) << c.name;
        EXPECT_EQ(b.object().get<vel::Image>()->color, b.normalColor) << c.name;
    }
}

TEST(CarHud, KeysPressTheSameButtonsAsATouch) {
    struct KeyCase {
        vel::Key key;
        size_t heldCase;  // index into heldCases()
    };
    const KeyCase cases[] = {
        {vel::Key::Up, 0},    {vel::Key::W, 0},     {vel::Key::Down, 1},      {vel::Key::S, 1},
        {vel::Key::Left, 2},  {vel::Key::A, 2},     {vel::Key::Right, 3},     {vel::Key::D, 3},
        {vel::Key::Space, 4}, {vel::Key::LeftShift, 5}, {vel::Key::RightShift, 5},
    };
    const auto held = heldCases();
    for (const KeyCase& k : cases) {
        const HeldCase& c = held[k.heldCase];
        // Two separate worlds, so the touch cannot be what holds the button that the key is meant
        // to press.
        HudRig byTouch, byKey;
        CarControlButton& touched = *c.button(byTouch.hud);
        byTouch.touch(touched);
        byTouch.frame();

        byKey.w.input().setKey(k.key, true);
        byKey.frame();
        CarControlButton& keyed = *c.button(byKey.hud);
        EXPECT_EQ(inputsOf(*byKey.car), inputsOf(*byTouch.car)) << vel::keyName(k.key);
        EXPECT_TRUE(keyed.held()) << vel::keyName(k.key);  // the player sees the button held
        EXPECT_EQ(keyed.object().get<vel::Image>()->color, touched.object().get<vel::Image>()->color);

        byKey.w.input().setKey(k.key, false);
        byKey.frame();
        EXPECT_EQ(inputsOf(*byKey.car), kReleased) << vel::keyName(k.key);
        EXPECT_FALSE(keyed.held());
    }
}

// Three sources overlap on one pedal: W, a touch, then Up go down, and W and the touch let go. If
// either release simply sent rest, the first check would read 0 instead of 1; only the last
// release may do that.
TEST(CarHud, PedalStaysDownWhileAnySourceHoldsIt) {
    HudRig r;
    CarControlButton& gas = *r.hud.accelForward;
    r.w.input().setKey(vel::Key::W, true);
    r.frame();
    r.touch(gas);
    r.w.input().setKey(vel::Key::Up, true);
    r.frame();
    r.w.input().setKey(vel::Key::W, false);
    r.frame();
    r.lift(gas);
    EXPECT_EQ(r.car->intent().accelForward, 1.0f);  // Up still holds it
    r.w.input().setKey(vel::Key::Up, false);
    r.frame();
    EXPECT_EQ(r.car->intent().accelForward, 0.0f);
}

// The steer value runs -1 with A, 1 once D joins, still 1 when A goes up, and 0 when D goes up.
// The release of the older key must not overwrite the newer one's value.
TEST(CarHud, RollingFromOneSteerKeyToTheOtherKeepsSteering) {
    HudRig r;
    r.w.input().setKey(vel::Key::A, true);
    r.frame();
    r.w.input().setKey(vel::Key::D, true);
    r.frame();
    EXPECT_EQ(r.car->intent().steer, 1.0f);  // the newest press wins
    r.w.input().setKey(vel::Key::A, false);
    r.frame();
    EXPECT_EQ(r.car->intent().steer, 1.0f);  // D is still held: not straight
    r.w.input().setKey(vel::Key::D, false);
    r.frame();
    EXPECT_EQ(r.car->intent().steer, 0.0f);
}

TEST(CarHud, HidingTheButtonsReleasesWhatTheyHeld) {
    HudRig r;
    r.touch(*r.hud.accelForward);
    r.w.input().setKey(vel::Key::D, true);
    r.frame();
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(inputsOf(*r.car), (Inputs{1, 0, 1, false, false}));
    // Neither the touch nor the D key is let go, so the return to rest can come only from the
    // buttons being hidden. It must cover presses from the keyboard as well as from touch.
    r.hud.buttons->setActive(false);
    r.frame();
    EXPECT_EQ(inputsOf(*r.car), kReleased);
}

TEST(CarHud, CarKeysAreOffWhileATextFieldHasTheKeyboard) {
    HudRig r;
    vel::InputField& chat = vel::UiFactory::inputField(*r.hud.canvas, "Chat", "");
    r.w.flushCreated();
    r.w.input().setKey(vel::Key::W, true);
    r.frame();
    ASSERT_EQ(r.car->intent().accelForward, 1.0f);
    // W stays down in the input state from here to the end. Taking the focus has to release the
    // pedal, and giving it back has to press it again without a new key press.
    r.ui().setFocus(&chat);
    r.w.input().setKey(vel::Key::G, true);
    r.frame();
    EXPECT_EQ(r.car->intent().accelForward, 0.0f);  // typing "w" lets go of the pedal
    EXPECT_EQ(r.cam->restTime, 0.0f);  // and "g" resets nothing
    EXPECT_FALSE(r.hud.accelForward->held());
    r.ui().setFocus(nullptr);
    r.frame();
    EXPECT_EQ(r.car->intent().accelForward, 1.0f);
}

TEST(CarHud, AControlHeldBeforeTheCarAppearsDrivesIt) {
    // The key of each held case, in heldCases() order.
    const vel::Key keys[] = {vel::Key::Up, vel::Key::Down, vel::Key::Left, vel::Key::Right, vel::Key::Space,
                             vel::Key::LeftShift};
    const auto held = heldCases();
    for (size_t i = 0; i < held.size(); ++i) {
        for (bool byKey : {false, true}) {
            const HeldCase& c = held[i];
            const std::string what = std::string(c.name) + (byKey ? " by key" : " by touch");
            HudRig r(/*withCar=*/false);
            CarControlButton& b = *c.button(r.hud);
            auto hold = [&](bool down) {
                if (byKey) r.w.input().setKey(keys[i], down);
                else if (down) r.touch(b);
                else r.lift(b);
            };
            hold(true);
            // The press is two frames old when the car arrives, so a value sent only at the moment
            // of pressing would be lost. The held state itself has to be passed on.
            r.frame();
            r.frame();
            ASSERT_EQ(inputsOf(*r.car), kReleased) << what;

            r.arrive(*r.car);
            r.frame();
            EXPECT_EQ(inputsOf(*r.car), c.held) << what;

            // A respawn while still held: the new car gets the value too.
            veltest::ProbeVehicle& next = veltest::makeBareCar(r.w, {.position = {10, 1, 0}});
            // Disabled like the rig's own car, so that its inputs keep what the controls write.
            next.setEnabled(false);
            r.w.destroy(r.car->object());
            r.arrive(next);
            r.frame();
            EXPECT_EQ(inputsOf(next), c.held) << what << " after a respawn";

            hold(false);
            r.frame();
            EXPECT_EQ(inputsOf(next), kReleased) << what;
        }
    }
}

// The opposite rule to the held controls: reset and camera view act on the press itself. Both are
// still down when the car comes, yet restTime and Switch must stay 0.
TEST(CarHud, AnActionHeldBeforeTheCarAppearsDoesNotFireWhenItComes) {
    HudRig r(/*withCar=*/false);
    r.touch(*r.hud.reset);
    r.touch(*r.hud.cameraView);
    r.frame();
    r.arrive(*r.car);
    r.frame();
    r.frame();
    EXPECT_EQ(r.cam->restTime, 0.0f);
    EXPECT_EQ(r.cam->Switch, 0);
}

TEST(CarHud, ThePointerOnScreenReachesTheControls) {
    HudRig r;
    CarControlButton& gas = *r.hud.accelForward;
    const vel::Rect box = gas.object().get<vel::UiRect>()->screenRect();
    // The middle and the caption at the bottom edge both belong to the pedal.
    for (vel::Vec2 p : {box.center(), vel::Vec2{box.center().x, box.y + 12}}) {
        EXPECT_EQ(r.ui().hitTest(p), &gas.object());
        r.w.input().setPointerPosition(p);
        r.w.input().setPointerButton(0, true);
        r.frame();
        EXPECT_EQ(r.car->intent().accelForward, 1.0f);
        r.w.input().setPointerButton(0, false);
        r.frame();
        EXPECT_EQ(r.car->intent().accelForward, 0.0f);
    }
}

TEST(CarHud, ActionButtonsResetSwitchTheViewAndToggleLights) {
    HudRig r;
    // Added after the driver was given the car, so the lights button must find a switch that was
    // not there at that time.
    auto& lights = r.car->object().add<FakeFrontLights>();
    vel::SceneObject& view = r.w.create("View", &r.car->object());
    // One listed view gives Switch two positions, 0 and 1, so the second click wraps back to 0.
    // SetVehicle() is called again after the list has changed.
    r.car->carSetting.cameraSwitchView = {&view};
    r.cam->SetVehicle();

    r.touch(*r.hud.reset);
    r.lift(*r.hud.reset);
    // No frame has run since the press, so the full 2 seconds are still there to compare.
    EXPECT_FLOAT_EQ(r.cam->restTime, 2.0f);
    r.ui().click(r.hud.cameraView->object());
    EXPECT_EQ(r.cam->Switch, 1);
    r.ui().click(r.hud.cameraView->object());
    EXPECT_EQ(r.cam->Switch, 0);
    r.ui().click(r.hud.lights->object());
    EXPECT_EQ(lights.toggles, 1);
}

TEST(CarHud, DashboardIsWiredToTheCamera) {
    HudRig r;
    ASSERT_TRUE(r.cam->CarUI.tachometerNeedle && r.cam->CarUI.barShiftGUI && r.cam->CarUI.speedText &&
                r.cam->CarUI.GearText);
    ASSERT_EQ(r.cam->speedEffect.get(), r.hud.speedEffect.get());
    EXPECT_FALSE(r.hud.speedEffect->activeSelf());
    // The car is disabled, so its own update does not replace these values before the camera shows
    // them.
    r.car->speed = 320;
    r.car->currentGear = 4;
    r.frame();
    EXPECT_EQ(r.cam->CarUI.speedText->text, "320");
    EXPECT_EQ(r.cam->CarUI.GearText->text, "4");
    EXPECT_TRUE(r.hud.speedEffect->activeSelf());
    // The effect never takes the pointer from the controls under it.
    EXPECT_EQ(r.ui().hitTest(r.centre(*r.hud.steerLeft)), &r.hud.steerLeft->object());
}

TEST(CarHud, TheDialCarriesItsUnitsAndAScaleTheNeedleReads) {
    HudRig r;
    ASSERT_TRUE(r.hud.dial && r.hud.speedUnit && r.hud.rpmUnit);
    EXPECT_EQ(r.hud.speedUnit->text, "km/h");
    EXPECT_EQ(r.hud.rpmUnit->text, "\u00D71000 rpm");
    auto centreOf = [](const vel::SceneObject& o) { return o.get<vel::UiRect>()->screenCenter(); };
    const vel::Vec2 hub = centreOf(*r.hud.dial);
    // Half the dial's width, scaled to screen units by the length of the transformed x axis: a
    // width of 200 at scale 1.5 gives 150. The positions compared with it are in screen units too.
    const float radius = r.hud.dial->get<vel::UiRect>()->size.x * 0.5f * r.hud.dial->get<vel::UiRect>()->toScreen().xAxis.length();
    // The unit sits with the number it names: just under the speed, over the gear.
    const vel::Vec2 speed = centreOf(r.cam->CarUI.speedText->object()), unit = centreOf(r.hud.speedUnit->object());
    EXPECT_NEAR(unit.x, speed.x, 1.0f);
    EXPECT_LT(unit.y, speed.y);
    EXPECT_GT(unit.y, centreOf(r.cam->CarUI.GearText->object()).y);

    // One mark per thousand up to the top of the scale, each where the needle points at that rpm.
    ASSERT_EQ(r.hud.rpmMarks.size(), 6u);
    for (size_t k = 0; k < r.hud.rpmMarks.size(); ++k) {
        const vel::Label& mark = *r.hud.rpmMarks[k];
        EXPECT_EQ(mark.text, std::to_string(k));
        r.car->motorRPM = 1000.0f * static_cast<float>(k);
        r.frame();
        // The direction is taken from the hub to the centre of the needle's rect, so that centre
        // must lie away from the hub; at zero length there would be no angle to compare.
        const vel::Vec2 needle = centreOf(r.cam->CarUI.tachometerNeedle->object()) - hub;
        const vel::Vec2 at = centreOf(mark.object()) - hub;
        // Rounding can push the cosine just past 1, where acos gives NaN and the check would fail
        // on a perfect match; the clamp prevents that. The angle has no sign, so the 3 degrees
        // allow for error to either side.
        const float between = std::acos(std::clamp(vel::Vec2::dot(needle, at) / (needle.length() * at.length()), -1.0f, 1.0f));
        EXPECT_LT(between * vel::kRad2Deg, 3.0f) << k << "000 rpm";
        EXPECT_LT(at.length(), radius) << k;
        EXPECT_GT(at.length(), radius * 0.4f) << k;
    }
}

} // namespace
