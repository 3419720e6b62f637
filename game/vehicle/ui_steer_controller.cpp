/*
 * Keeps one angle, wheelAngle, positive to the right, that a finger, the steer keys or a pad can
 * turn. Pointer events change it at once, while onFrame applies keys and pad or lets the wheel run
 * back to the middle, then draws it and sends it to the driver as -1..1. A holding finger comes
 * first, then the keys, then the pad.
 */
#include "game/vehicle/ui_steer_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/vehicle/car_driver.h"
#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Vec2;

// Angle between straight up and the line from centre to pointer, 0 to 180 degrees. It is the same
// on both sides, so pointerDrag works out the direction of turning.
float UISteerController::pointerAngle(Vec2 p, Vec2 centre) {
    const Vec2 d{p.x - centre.x, p.y - centre.y};
    const float len = std::sqrt(d.x * d.x + d.y * d.y);  // |(0, 1)| is 1
    if (len < 1e-15f) return 0.0f;
    // Rounding can push the quotient slightly past 1, where acos would give NaN.
    const float cosine = std::clamp(d.y / len, -1.0f, 1.0f);
    return std::acos(cosine) * 57.29578f;
}

void UISteerController::getcenterPoint() {
    vel::UiRect* r = rect.get();
    if (!r) return;
    const auto c = r->screenCorners();  // bottom-left, top-left, top-right, bottom-right
    const float left = c[0].x, top = c[2].y;
    const float width = c[2].x - c[0].x, height = c[2].y - c[0].y;
    centerPoint = {left + width / 2.0f, top - height / 2.0f};
}

void UISteerController::onStart() {
    rect = object().get<vel::UiRect>();
    getcenterPoint();
}

void UISteerController::pointerDown(Vec2 p) {
    // The layout may have changed since the widget started (a resized window): measure again.
    getcenterPoint();
    wheelBeingHeld = true;
    // Only the starting angle is noted and wheelAngle is kept, so taking hold of the wheel does
    // not make it jump.
    wheelPrevAngle = pointerAngle(p, centerPoint);
}

void UISteerController::pointerDrag(Vec2 p) {
    const float a = pointerAngle(p, centerPoint);
    const float dx = p.x - centerPoint.x, dy = p.y - centerPoint.y;
    // Close to the centre a tiny movement swings the angle widely, so it does not turn the wheel
    // there. wheelPrevAngle still follows below, so leaving this zone causes no jump.
    if (std::sqrt(dx * dx + dy * dy) > kDeadZone) {
        // Clockwise is positive. Right of the centre, going from 30 to 50 degrees adds 20; on the
        // left, clockwise means climbing towards the top, so 50 to 30 also adds 20.
        if (p.x > centerPoint.x)
            wheelAngle += a - wheelPrevAngle;
        else
            wheelAngle -= a - wheelPrevAngle;
    }
    wheelAngle = std::clamp(wheelAngle, -maximumSteeringAngle, maximumSteeringAngle);
    wheelPrevAngle = a;
}

void UISteerController::pointerUp(Vec2 p) {
    pointerDrag(p);
    wheelBeingHeld = false;
}

float UISteerController::steerValue() const {
    return maximumSteeringAngle != 0.0f ? wheelAngle / maximumSteeringAngle : 0.0f;
}

// One finger turns the wheel: a second one laid on it changes nothing, and lifting that one
// does not let the wheel go.
void UISteerController::onPointerDown(const vel::PointerEvent& e) {
    // holder names the finger that owns the wheel, and the drag and up handlers ignore the others.
    if (wheelBeingHeld && holder != e.pointer) return;
    holder = e.pointer;
    pointerDown(e.position);
}

void UISteerController::onPointerDrag(const vel::PointerEvent& e) {
    if (wheelBeingHeld && holder == e.pointer) pointerDrag(e.position);
}

void UISteerController::onPointerUp(const vel::PointerEvent& e) {
    if (!wheelBeingHeld || holder != e.pointer) return;
    pointerUp(e.position);
    holder = -1;
}

void UISteerController::onFrame() {
    const float dt = world().time().delta();
    const bool padNow = !wheelBeingHeld && keySteer == 0.0f && padSteer != 0.0f;
    if (padNow) {
        wheelAngle = std::clamp(padSteer, -1.0f, 1.0f) * maximumSteeringAngle;
    } else if (padSteered_ && !wheelBeingHeld && keySteer == 0.0f) {
        // Runs on the one frame after the pad stops steering; without it the wheel would drift
        // back at wheelReleasedSpeed.
        wheelAngle = 0.0f;  // the stick came back to the middle: so does the wheel
    } else if (!wheelBeingHeld && keySteer != 0.0f) {
        const float target = std::clamp(keySteer, -1.0f, 1.0f) * maximumSteeringAngle;
        // A key is only on or off, so the wheel moves towards full lock by at most keyTurnSpeed
        // degrees per second.
        wheelAngle = vel::math::stepToward(wheelAngle, target, keyTurnSpeed * dt);
    } else if (!wheelBeingHeld &&
               std::fabs(wheelAngle) >= std::max(1e-6f * std::fabs(wheelAngle),
                                                 8.0f * std::numeric_limits<float>::denorm_min())) {
        const float d = wheelReleasedSpeed * dt;
        // A step larger than what remains ends at 0 instead of swinging past it: with a step of 5,
        // an angle of 3 becomes 0 and -20 becomes -15.
        if (std::fabs(d) > std::fabs(wheelAngle))
            wheelAngle = 0.0f;
        else
            wheelAngle -= std::copysign(d, wheelAngle);
    }
    padSteered_ = padNow;
    object().setLocalEulerAngles({0.0f, 0.0f, -wheelAngle});
    // Sent every frame, zero included, so an enabled wheel keeps overwriting the driver's steer.
    if (CarDriver* d = driver.get()) d->steer(steerValue());
}

void UISteerController::onDisable() {
    // A hidden wheel must not leave the car steering: the buttons take over from straight.
    const bool wasTurned = wheelAngle != 0.0f;
    wheelBeingHeld = false;
    holder = -1;
    wheelAngle = 0.0f;
    keySteer = 0.0f;
    padSteer = 0.0f;
    padSteered_ = false;
    object().setLocalEulerAngles({0.0f, 0.0f, 0.0f});
    // A wheel that was already straight writes nothing here.
    if (wasTurned)
        if (CarDriver* d = driver.get()) d->steer(0.0f);
}

} // namespace game
