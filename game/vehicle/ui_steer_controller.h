// The on-screen steering wheel: a round widget the player grabs and turns with one finger. The
// turn follows the finger's angle around the widget's centre up to a limit, springs back to
// straight when let go, turns the widget's picture and is sent every frame to the chase
// driver seat's steering as -1..1. On a desktop the steer keys turn it too (keySteer, written by the
// keyboard controls): the wheel is then the car's only steer source.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class UiRect;
}

namespace game {

class CarDriver;

class UISteerController : public vel::Component {
public:
    // Pixels: a finger this close to the centre does not turn the wheel.
    static constexpr float kDeadZone = 20.0f;

    vel::Ref<vel::UiRect> rect;               // own rectangle, found when the widget starts
    vel::Vec2 centerPoint{};                  // the widget's centre, screen pixels
    vel::Ref<CarDriver> driver;               // receiver of the steering value
    bool wheelBeingHeld = false;
    float wheelPrevAngle = 0.0f;              // pointer angle at the previous pointer event, degrees
    float wheelAngle = 0.0f;                  // current turn, degrees; positive turns right
    float maximumSteeringAngle = 200.0f;      // turn limit both ways, degrees
    float wheelReleasedSpeed = 250.0f;        // return rate when let go, degrees per second
    int holder = -1;                          // the pointer that holds it while held
    // Desktop: -1 left, 1 right, 0 none, held keys; the wheel turns toward the lock at keyTurnSpeed.
    float keySteer = 0.0f;
    float keyTurnSpeed = 500.0f;              // degrees per second
    // A pad's stick, -1..1 (written by the pad controls): the wheel stands where the stick points.
    float padSteer = 0.0f;

    // Unsigned angle (0..180 degrees) between the screen's up and p - centre.
    static float pointerAngle(vel::Vec2 p, vel::Vec2 centre);
    void getcenterPoint();
    // The pointer handlers' work, public for the keyboard and tests.
    void pointerDown(vel::Vec2 p);
    void pointerDrag(vel::Vec2 p);
    void pointerUp(vel::Vec2 p);
    // Steering value sent to the driver seat: wheelAngle / maximumSteeringAngle.
    float steerValue() const;

protected:
    void onStart() override;
    void onFrame() override;
    void onDisable() override;
    void onPointerDown(const vel::PointerEvent& e) override;
    void onPointerDrag(const vel::PointerEvent& e) override;
    void onPointerUp(const vel::PointerEvent& e) override;

private:
    bool padSteered_ = false;  // the stick held the wheel in the last frame
};

} // namespace game
