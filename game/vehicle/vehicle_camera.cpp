#include "game/vehicle/vehicle_camera.h"

#include <climits>
#include <cmath>
#include <string>

#include "game/entry/key_bindings.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/car_light_switches.h"
#include "game/vehicle/car_rescue.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/camera.h"
#include "platform/render/draw_pose.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"

namespace game {
namespace {

const vel::Color kGreen{0, 1, 0, 1};
const vel::Color kRed{1, 0, 0, 1};
const vel::Color kWhite{1, 1, 1, 1};

// Speed as whole units for the dashboard; a broken simulation (inf, NaN) must not reach the cast.
std::string speedDigits(float speed) {
    // Both comparisons are false for NaN, so the negated range catches it too; the limits stay
    // inside what a 32-bit int can hold.
    if (!(speed > -2.0e9f && speed < 2.0e9f)) return "0";
    return std::to_string(static_cast<int>(speed));
}

} // namespace

// Letters typed into a text field (the chat) are text, not car keys: "r" must not reload the map.
bool VehicleCamera::typingText(vel::World& w) {
    // A world without a UI system counts as not typing, so the car keys stay on.
    const auto* ui = w.findSystem<vel::UiSystem>();
    return ui && ui->focusedField();
}

float VehicleCamera::fieldOfViewForSpeed(float speed) {
    // Speed 150 gives 150 / 10 + 60 = 75 degrees; from 300 upward the result stays at 90.
    return vel::math::clamp(speed / kFovSpeedDivisor + kFovBase, kFovBase, kFovMax);
}

float VehicleCamera::needleAngleForRpm(float motorRPM) {
    // 0 rpm gives -175 degrees, 3500 rpm gives 0, and from 5300 rpm the needle rests at 90.
    return vel::math::clamp(motorRPM / 20.0f - 175.0f, -180.0f, 90.0f);
}

void VehicleCamera::onStart() { SetVehicle(); }

void VehicleCamera::SetVehicle() {
    vel::SceneObject* car = target.get();
    carScript = car ? car->get<VehicleControl>() : nullptr;
    body = car ? car->get<vel::RigidBody>() : nullptr;
    // Cleared first, so a car without a controller does not keep the previous car's viewpoints.
    cameraSwitchView.clear();
    if (carScript) cameraSwitchView = carScript->carSetting.cameraSwitchView;
}

// --------------------------------------------------------------- on-screen action buttons

void VehicleCamera::CarFrontLights() {
    if (!carScript) return;
    if (auto* lights = carScript->object().get<FrontLightsSwitch>()) lights->ChangeLights();
}

void VehicleCamera::RestCar() {
    if (restTime != 0.0f) return;
    vel::RigidBody* b = body.get();
    if (!b) return;
    // A push where it stands cannot free a car wedged in a barrier (it lifts and drops back
    // onto it): the map puts such a car back on the road instead.
    const float heading = object().eulerAngles().y;
    for (CarRescue* rescue : world().findAll<CarRescue>()) {
        if (rescue->enabled() && rescue->rescueStuckCar(b->object(), heading)) {
            restTime = kResetCooldown;
            return;
        }
    }
    b->addForce(vel::Vec3::up() * kResetForce);
    b->moveRotation(vel::Quat::euler(0.0f, heading, 0.0f));
    restTime = kResetCooldown;
}

void VehicleCamera::CameraSwitch() {
    Switch += 1;
    // With two viewpoints the value runs 0, 1, 2, 0; with none it stays at 0.
    if (Switch > static_cast<int32_t>(cameraSwitchView.size())) Switch = 0;
}

void VehicleCamera::PoliceLightSwitch() {
    vel::SceneObject* car = target.get();
    if (!car) return;
    auto* police = car->get<PoliceLightsSwitch>();
    if (!police) return;
    PLValue += 1;
    if (PLValue > 1) PLValue = 0;
    police->setActiveLight(PLValue == 1);
}

// --------------------------------------------------------------------------------- frame

void VehicleCamera::onFrame() {
    vel::SceneObject* car = target.get();
    if (!car) return;
    carScript = car->get<VehicleControl>();

    vel::World& w = world();
    const vel::Input& in = w.input();
    const float dt = w.time().delta();
    const bool keys = !typingText(w);
    const KeyBindings& bindings = keyBindings(w);
    if (keys && bindings.down(in, KeyAction::ResetCar)) RestCar();
    if (keys && bindings.down(in, KeyAction::RestartMap) && w.hasScene(w.activeScene())) w.loadScene(w.activeScene());
    if (keys && bindings.down(in, KeyAction::PoliceLights)) PoliceLightSwitch();

    if (restTime != 0.0f) restTime = vel::math::stepToward(restTime, 0.0f, dt);

    if (carScript) {
        ShowCarUI();
        if (auto* cam = object().get<vel::Camera>()) cam->fieldOfView = fieldOfViewForSpeed(carScript->speed);
    }

    if (keys && bindings.down(in, KeyAction::CameraView)) CameraSwitch();

    // A car bound later with fewer viewpoints (or a viewpoint destroyed) falls back to the chase view.
    if (Switch > static_cast<int32_t>(cameraSwitchView.size()) ||
        (Switch > 0 && !cameraSwitchView[static_cast<size_t>(Switch - 1)]))
        Switch = 0;

    if (Switch == 0)
        chaseView(dt);
    else
        fixedView(dt);
    // What stands between the chase eye and the car (a tree the line of sight does not stop
    // at) is faded away by the renderer; a viewpoint on the car needs no cut.
    if (auto* cam = object().get<vel::Camera>()) {
        cam->cutawayTarget = vel::DrawPose::of(*target).position + vel::Vec3(0.0f, height, 0.0f);
        cam->cutawayRadius = Switch == 0 ? kCutawayRadius : 0.0f;
    }
}

void VehicleCamera::chaseView(float dt) {
    vel::SceneObject& cam = object();
    // The drawn (interpolated) pose, not the 50 Hz step pose: the car stays steady on screen
    // when frames and physics steps do not line up.
    const vel::DrawPose car = vel::DrawPose::of(*target);
    const vel::Vec3 carEuler = car.rotation.eulerAngles();
    const vel::Vec3 camEuler = cam.eulerAngles();
    // The two velocity fields carry the smoothing from frame to frame; roll is left at 0, so the
    // horizon stays level when the car leans.
    const float pitch = vel::math::smoothDampAngle(camEuler.x, carEuler.x + Angle, xVelocity, smooth, dt);
    const float yaw = vel::math::smoothDampAngle(camEuler.y, carEuler.y, yVelocity, smooth, dt);
    const vel::Quat rotation = vel::Quat::euler(pitch, yaw, 0.0f);
    const vel::Vec3 dir = rotation * vel::Vec3::back();
    // A close view is framed lower and from further behind the aim point, so that the car's
    // tail sits above the dashboard instead of under it; the line of sight is still checked from
    // above the car to where the eye would stand.
    const float close = closeFraming();
    const vel::Vec3 origin = car.position + vel::Vec3(0.0f, height, 0.0f);
    const vel::Vec3 flatBack = vel::Vec3(dir.x, 0.0f, dir.z).normalized();
    // With the default distance of 5, close is 1 - 5 / 8 = 0.375: the eye drops 0.75 and moves
    // back a further 1.2.
    const vel::Vec3 eye = origin + vel::Vec3(0.0f, -kCloseDrop * close, 0.0f) +
                          flatBack * (kClosePullBack * close) + dir * distance;
    const vel::Vec3 toEye = eye - origin;
    const float reach = toEye.length();
    // Avoids dividing by a length of almost 0 when the eye falls on the origin.
    if (reach < 1e-4f) {
        cam.setPose(eye, rotation);
        return;
    }
    const float d = lineOfSight(origin, toEye / reach, reach);
    // Unblocked, d equals reach and the eye takes its full place; otherwise it slides along the
    // same line to the hit point.
    cam.setPose(origin + toEye * (d / reach), rotation);
}

float VehicleCamera::closeFraming() const {
    return vel::math::clamp(1.0f - distance / kFramedDistance, 0.0f, 1.0f);
}

void VehicleCamera::fixedView(float dt) {
    vel::SceneObject& cam = object();
    const vel::DrawPose view = vel::DrawPose::of(*cameraSwitchView[static_cast<size_t>(Switch - 1)]);
    // The position jumps to the viewpoint at once and only the rotation is eased: at 60 frames a
    // second about 8 percent of the way per frame.
    cam.setPose(view.position, vel::Quat::nlerp(cam.rotation(), view.rotation, kViewpointTurnRate * dt));
}

float VehicleCamera::AdjustLineOfSight(vel::Vec3 origin, vel::Vec3 dir) { return lineOfSight(origin, dir, distance); }

// The reach is a parameter because the chase view's eye may stand further off than distance.
float VehicleCamera::lineOfSight(vel::Vec3 origin, vel::Vec3 dir, float reach) {
    auto& physics = world().system<vel::PhysicsWorld>();
    if (auto hit = physics.raycast(origin, dir, reach, lineOfSightMask)) return hit->distance;
    return reach;
}

// ----------------------------------------------------------------------------- dashboard

void VehicleCamera::ShowCarUI() {
    VehicleControl* car = carScript.get();
    if (!car) return;
    gearst = car->currentGear;

    if (vel::Label* t = CarUI.speedText.get()) t->text = speedDigits(car->speed);

    // A missing preference counts as on; when it is off, the effect object is left in whatever
    // state it has.
    if (world().prefs().getInt(keys::SpeedEffect, 1) == 1) {
        if (vel::SceneObject* fx = speedEffect.get()) {
            const bool show = car->speed > speedEffectLimit;
            if (fx->activeSelf() != show) fx->setActive(show);
        }
    }

    vel::Color gearColor = kWhite;
    std::string gearText = "N";
    if (car->carSetting.automaticGear) {
        // An automatic car has no neutral, so at a speed of 1 or less it shows "N" whatever its
        // gear.
        if (gearst >= 1 && car->speed > 1.0f) {
            gearColor = kGreen;
            gearText = std::to_string(gearst);
        } else if (car->speed > 1.0f) {
            gearColor = kRed;
            gearText = "R";
        }
    } else {
        // Tested before the gear index, because neutral is kept as gear 0 and would otherwise show
        // as "R".
        if (car->NeutralGear) {
            // white "N"
        } else if (car->currentGear != 0) {
            gearColor = kGreen;
            gearText = std::to_string(car->currentGear);
        } else {
            gearColor = kRed;
            gearText = "R";
        }
    }
    if (vel::Label* g = CarUI.GearText.get()) {
        g->text = gearText;
        g->color = gearColor;
    }

    thisAngle = needleAngleForRpm(car->motorRPM);
    if (vel::Image* needle = CarUI.tachometerNeedle.get())
        needle->object().setRotation(vel::Quat::euler(0.0f, 0.0f, -thisAngle));

    // The boost reserve runs from 0 to 100, so 40 scales the bar to 0.4 of its width.
    if (vel::Image* bar = CarUI.barShiftGUI.get())
        bar->object().setLocalScale({car->powerShift / 100.0f, 1.0f, 1.0f});
}

} // namespace game
