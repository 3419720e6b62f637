// A game controller drives the car through the same on-screen controls a finger or a key
// presses: the right trigger is the gas and the left one the brake (each as far as it is
// pulled), the left stick steers (past a dead zone, as far as it is pushed; the d-pad left and
// right steer fully), A holds BOOST, B holds HAND, X is RESET, Y is VIEW and the left shoulder
// LIGHTS. While a panel covers the driving controls (pause, chat, a race panel) the pad lets
// go of the car and moves the menu focus instead (UiSystem's pad navigation).
#pragma once

#include "platform/core/component.h"
#include "platform/core/input.h"
#include "platform/core/ref.h"

namespace game {

class CarControlButton;
class UISteerController;

class GamepadCarControls : public vel::Component {
public:
    // How far a stick must leave the middle before it steers (0..1 of its travel), and a
    // trigger before it presses; beyond, the value is stretched again over 0..1.
    static constexpr float kStickDeadZone = 0.18f;
    static constexpr float kTriggerDeadZone = 0.05f;
    // Sources of the pad's holds, apart from keys (small positive) and fingers (negative).
    static constexpr int kSourceBase = 1 << 20;

    vel::Ref<CarControlButton> accelForward, accelBack, steerLeft, steerRight, handBrake, boost;
    vel::Ref<CarControlButton> lights, reset, cameraView;
    vel::Ref<UISteerController> steerWheel;  // turned by the stick while it is shown

    // A stick's or trigger's value past its dead zone, stretched back over 0..1 (sign kept).
    static float pastDeadZone(float value, float deadZone);

    // The pad drives the car now (no panel covers the driving controls).
    bool driving() const { return driving_; }

protected:
    void onFrame() override;
    void onDisable() override;

private:
    void letGo();
    void holdAll(const vel::Input& in);
    bool controlsReachable();

    bool driving_ = false;
};

} // namespace game
