/*
 * Decides each frame whether a connected pad may drive, then turns its state into holds on the
 * on-screen buttons, or into padSteer on the wheel when that is shown. driving_ keeps the last
 * answer, so letGo runs once when driving stops and menu navigation is on exactly while the pad
 * does not drive. Holds carry source numbers, and a release must use the number its hold was made
 * with.
 */
#include "game/vehicle/gamepad_car_controls.h"

#include <cmath>

#include "game/vehicle/car_control_button.h"
#include "game/vehicle/ui_steer_controller.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace game {

using vel::PadAxis;
using vel::PadButton;

namespace {

enum Slot { kGas, kBrake, kSteer, kHand, kBoost, kLights, kReset, kView };
// kSteer is 2, so a steer hold has source (1 << 20) + 2 = 1048578. Both steer buttons use that
// number, each on its own button.
constexpr int source(Slot s) { return GamepadCarControls::kSourceBase + s; }

} // namespace

float GamepadCarControls::pastDeadZone(float value, float deadZone) {
    const float a = std::fabs(value);
    // Written as a negated comparison so that a NaN also gives 0. The second test keeps the
    // division below from having a zero or negative divisor.
    if (!(a > deadZone) || deadZone >= 1.0f) return 0.0f;
    // With a dead zone of 0.18, a stick at -0.59 gives (0.59 - 0.18) / 0.82 = 0.5, then -0.5 with
    // the sign restored. Output starts near 0 at the edge of the zone, so steering does not jump
    // there.
    return std::copysign(std::min(1.0f, (a - deadZone) / (1.0f - deadZone)), value);
}

// The car is driven only while its controls can be reached: under a panel the pad's buttons
// belong to the panel.
bool GamepadCarControls::controlsReachable() {
    CarControlButton* gas = accelForward.get();
    if (!gas || !gas->object().activeInHierarchy()) return false;
    const vel::UiRect* r = gas->object().get<vel::UiRect>();
    if (!r) return false;
    // Asks the UI what a touch at the middle of the gas pedal would hit; a panel lying over it is
    // found in its place.
    const vel::SceneObject* hit = world().system<vel::UiSystem>().hitTest(r->screenCenter());
    // The hit may be a child of the button, such as its picture, so the parents are climbed until
    // the button is met or the chain ends.
    for (; hit; hit = hit->parent())
        if (hit == &gas->object()) return true;
    return false;
}

void GamepadCarControls::onFrame() {
    vel::World& w = world();
    const vel::Input& in = w.input();
    const bool drive = !in.pads().empty() && controlsReachable();
    if (drive != driving_) {
        driving_ = drive;
        // holdAll is not called while the pad does not drive, so no later frame would bring a held
        // pedal back to 0.
        if (!drive) letGo();
    }
    // The menu focus follows the pad only while it does not drive.
    w.system<vel::UiSystem>().padNavigation = !drive;
    if (drive) holdAll(in);
}

void GamepadCarControls::holdAll(const vel::Input& in) {
    auto hold = [](vel::Ref<CarControlButton>& b, Slot s, float amount) {
        if (CarControlButton* c = b.get()) c->hold(source(s), amount);
    };
    auto pressOnce = [&](vel::Ref<CarControlButton>& b, Slot s, PadButton pad) {
        // Action buttons fire on their press; holding adds nothing.
        hold(b, s, in.padHeld(pad) ? 1.0f : 0.0f);
    };
    hold(accelForward, kGas, pastDeadZone(in.padAxis(PadAxis::RightTrigger), kTriggerDeadZone));
    hold(accelBack, kBrake, pastDeadZone(in.padAxis(PadAxis::LeftTrigger), kTriggerDeadZone));
    float steer = pastDeadZone(in.padAxis(PadAxis::LeftX), kStickDeadZone);
    if (in.padHeld(PadButton::DpadLeft)) steer = -1.0f;
    // Tested last, so right wins when both d-pad directions are held, and either one overrides the
    // stick.
    if (in.padHeld(PadButton::DpadRight)) steer = 1.0f;
    UISteerController* wheel = steerWheel.get();
    if (wheel && wheel->isActiveAndEnabled()) {
        // The wheel is the car's only steer source while it is shown: the stick turns it.
        wheel->padSteer = steer;
    } else {
        // Both sides are written every frame: a steer of -0.4 holds left at 0.4 and right at 0, so
        // crossing the middle drops the old side in the same frame.
        hold(steerLeft, kSteer, steer < 0.0f ? -steer : 0.0f);
        hold(steerRight, kSteer, steer > 0.0f ? steer : 0.0f);
    }
    hold(boost, kBoost, in.padHeld(PadButton::A) ? 1.0f : 0.0f);
    hold(handBrake, kHand, in.padHeld(PadButton::B) ? 1.0f : 0.0f);
    pressOnce(reset, kReset, PadButton::X);
    pressOnce(cameraView, kView, PadButton::Y);
    pressOnce(lights, kLights, PadButton::LeftShoulder);
}

void GamepadCarControls::letGo() {
    // The slots must match those in holdAll. Both steer buttons are released even if the wheel was
    // in use.
    const std::pair<vel::Ref<CarControlButton>*, Slot> all[] = {
        {&accelForward, kGas}, {&accelBack, kBrake}, {&steerLeft, kSteer}, {&steerRight, kSteer},
        {&handBrake, kHand},   {&boost, kBoost},     {&lights, kLights},   {&reset, kReset},
        {&cameraView, kView}};
    for (auto& [b, s] : all)
        if (CarControlButton* c = b->get()) c->release(source(s));
    if (UISteerController* wheel = steerWheel.get()) wheel->padSteer = 0.0f;
}

void GamepadCarControls::onDisable() {
    letGo();
    driving_ = false;
}

} // namespace game
