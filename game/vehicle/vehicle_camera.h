// The chase camera of a map scene, on its main camera. Each frame it follows `target` (a
// smoothed view behind the car that pulls in when scenery blocks the line of sight, or one of
// the car's fixed viewpoints), widens the field of view with speed and updates the dashboard.
// The action buttons (lights, reset, view, police lights) call its operations; the pedals and
// the steering go to the car's driver seat (CarDriver), never through the camera.
#pragma once

#include <cstdint>
#include <vector>

#include "game/vehicle/car_ui_class.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
class RigidBody;
class World;
} // namespace vel

namespace game {

class VehicleControl;

class VehicleCamera : public vel::Component {
public:
    // Vertical field of view from speed: speed / 10 + 60 degrees, at most 90.
    static constexpr float kFovBase = 60.0f;
    static constexpr float kFovMax = 90.0f;
    static constexpr float kFovSpeedDivisor = 10.0f;
    // Upward push of a car reset, N, and the reset's cool-down, s.
    static constexpr float kResetForce = 500000.0f;
    static constexpr float kResetCooldown = 2.0f;
    // Fraction per second by which a fixed view turns toward its viewpoint's rotation.
    static constexpr float kViewpointTurnRate = 5.0f;
    // Framing of a close chase view: below kFramedDistance the aim point drops by up to
    // kCloseDrop and the eye stands up to kClosePullBack further back (both in proportion to how
    // much closer than kFramedDistance it follows), so the car stays clear of the dashboard.
    static constexpr float kFramedDistance = 8.0f;
    static constexpr float kCloseDrop = 2.0f;
    static constexpr float kCutawayRadius = 1.8f;  // m round the line of sight to the car kept clear
    static constexpr float kClosePullBack = 3.2f;

    vel::Ref<vel::SceneObject> target;        // the followed car
    vel::Ref<vel::SceneObject> speedEffect;   // full-screen speed effect, shown above speedEffectLimit
    float speedEffectLimit = 300.0f;          // speed units; default 300
    float smooth = 0.3f;                      // smoothing time of the chase angles, s; default 0.3
    float distance = 5.0f;                    // follow distance, m; default 5
    float height = 1.0f;                      // aim point above the car's origin, m; default 1
    float Angle = 20.0f;                      // degrees added to the car's pitch; default 20
    std::vector<vel::Ref<vel::SceneObject>> cameraSwitchView;  // fixed viewpoints, copied from the car
    uint32_t lineOfSightMask = 0;             // layers that block the line of sight; default none
    CarUIClass CarUI;                         // dashboard widgets
    float yVelocity = 0.0f;                   // yaw smoothing state, degrees/s
    float xVelocity = 0.0f;                   // pitch smoothing state, degrees/s
    int32_t Switch = 0;                       // 0 chase view; k >= 1 viewpoint k (list position k - 1)
    int32_t gearst = 0;                       // gear index shown on the dashboard
    float thisAngle = -150.0f;                // tachometer needle angle, degrees, -180..90
    float restTime = 0.0f;                    // reset cool-down left, s
    vel::Ref<vel::RigidBody> body;            // the car's body, bound by SetVehicle()
    vel::Ref<VehicleControl> carScript;       // the car's controller, bound by SetVehicle()
    int32_t PLValue = 0;                      // police light switch state, 0 off or 1 on

    // Binds carScript, body and cameraSwitchView from target (also done when the camera starts).
    void SetVehicle();

    // --- on-screen action buttons
    void CarFrontLights();
    void RestCar();
    void CameraSwitch();
    void PoliceLightSwitch();

    // Dashboard update (each frame).
    void ShowCarUI();
    // Distance from origin along dir at which the camera may sit: the first blocking hit on
    // lineOfSightMask within `distance`, else `distance`.
    float AdjustLineOfSight(vel::Vec3 origin, vel::Vec3 dir);

    // The field of view for a car speed, degrees.
    static float fieldOfViewForSpeed(float speed);
    // The tachometer needle angle for an engine speed, degrees.
    static float needleAngleForRpm(float motorRPM);
    // A text field has the keyboard: the car keys are off.
    static bool typingText(vel::World& w);

protected:
    void onStart() override;
    void onFrame() override;

private:
    void chaseView(float dt);
    void fixedView(float dt);
    // 0 at kFramedDistance and beyond, rising to 1 as the follow distance shrinks to 0.
    float closeFraming() const;
    float lineOfSight(vel::Vec3 origin, vel::Vec3 dir, float reach);
};

} // namespace game
