// The map HUD's car part: the dashboard (tachometer with needle and its scale in thousands of
// rpm, speed in km/h, gear, boost bar, speed effect) and the on-screen controls (pedals, steer buttons or wheel, hand brake, boost, lights, reset,
// camera view), wired to a chase camera, with the desktop keys and a game controller pressing
// the same controls.
// Built once by a scene builder; every picture is painted by our own code.
#pragma once

#include <vector>

#include "platform/core/ref.h"

namespace vel {
class Label;
class World;
class SceneObject;
} // namespace vel

namespace game {

class CarControlButton;
class GamepadCarControls;
class CarDriver;
class KeyboardCarControls;
class SteerControlSelector;
class UISteerController;
class VehicleCamera;

struct CarHud {
    vel::Ref<vel::SceneObject> canvas;     // root of the HUD
    vel::Ref<CarDriver> driver;            // the seat the controls write into; bind the car with drive()
    vel::Ref<vel::SceneObject> dashboard;  // tachometer, speed, gear and boost bar
    vel::Ref<vel::SceneObject> dial;       // the tachometer's face; the needle turns over it
    vel::Ref<vel::Label> speedUnit;        // "km/h", under the speed
    std::vector<vel::Ref<vel::Label>> rpmMarks;  // "0", "1", ...: thousands of rpm at their ticks
    vel::Ref<vel::Label> rpmUnit;          // "×1000 rpm", the marks' unit
    vel::Ref<vel::SceneObject> buttons;    // the on-screen button controls (shown or hidden as a group)
    vel::Ref<vel::SceneObject> speedEffect;
    vel::Ref<CarControlButton> accelForward, accelBack, steerLeft, steerRight, handBrake, boost;
    vel::Ref<CarControlButton> lights, reset, cameraView;
    vel::Ref<KeyboardCarControls> keyboard;
    vel::Ref<GamepadCarControls> gamepad;
    vel::Ref<UISteerController> steerWheel;        // shown instead of the steer buttons by "ControlType"
    vel::Ref<SteerControlSelector> steerSelector;
};

// Builds the HUD under a new canvas and fills the camera's CarUI and speedEffect.
CarHud buildCarHud(vel::World& world, VehicleCamera& camera);

} // namespace game
