// The drivable car: holds the car's whole configuration, builds one wheel collider per wheel
// when the car object is created, and each physics step (while enabled) turns driver input into
// wheel torques, then drives the lights, wheel models, ground effects and engine sound.
// The gear keys are read once per frame; contacts with other cars loosen their grip.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/vehicle/driver_intent.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
class RigidBody;
class WheelCollider;
class Light;
class AudioSource;
class AudioClip;
class ParticleEmitter;
} // namespace vel

namespace game {

// Where driver input comes from.
enum class ControlMode : int32_t {
    simple = 1,  // axes, buttons and keys of the keyboard or game controller
    touch = 2,   // the driver's intent (intent()), written by whoever drives the car
};

// Which wheel models exist and which axle drives.
struct ConnectWheel {
    bool frontWheelDrive = true;               // the front wheels are driven
    vel::Ref<vel::SceneObject> frontRight;     // wheel model, child of the car
    vel::Ref<vel::SceneObject> frontLeft;      // wheel model
    bool backWheelDrive = true;                // the rear wheels are driven
    vel::Ref<vel::SceneObject> backRight;      // wheel model
    vel::Ref<vel::SceneObject> backLeft;       // wheel model
};

// Common to all four wheels; read at set-up only.
struct WheelSetting {
    float Radius = 0.4f;     // metres
    float Weight = 1000.0f;  // wheel mass, kg
    float Distance = 0.2f;   // suspension travel, metres
};

struct CarWheels {
    ConnectWheel wheels;
    WheelSetting setting;
};

struct CarLights {
    std::vector<vel::Ref<vel::Light>> brakeLights;    // lit (intensity 8) while braking or nearly at rest
    std::vector<vel::Ref<vel::Light>> reverseLights;  // lit while moving in gear 0
};

// Audio sources on the car.
struct CarSounds {
    vel::Ref<vel::AudioSource> IdleEngine;
    vel::Ref<vel::AudioSource> LowEngine;
    vel::Ref<vel::AudioSource> HighEngine;
    vel::Ref<vel::AudioSource> nitro;       // boost
    vel::Ref<vel::AudioSource> switchGear;  // gear-change click
};

struct CarParticles {
    // Name of the template copied once per wheel (a particle emitter); empty: no wheel
    // particles and no ground sounds.
    std::string brakeParticlePrefab;
    vel::Ref<vel::ParticleEmitter> shiftParticle1;  // boost flame
    vel::Ref<vel::ParticleEmitter> shiftParticle2;  // boost flame
};

// One ground kind, matched by the tag of the surface a wheel touches.
struct HitGround {
    std::string tag = "street";                     // surface tag it matches
    bool grounded = false;                          // the wheel particles run while driving on it
    std::shared_ptr<vel::AudioClip> brakeSound;     // played while skidding on it
    std::shared_ptr<vel::AudioClip> groundSound;    // played while rolling on it
    vel::Color brakeColor{1, 1, 1, 1};              // start colour of the wheel particles on it
};

// Engine, gearbox, brakes, steering, suspension and ground kinds.
struct CarSetting {
    vel::Ref<vel::SceneObject> carSteer;                   // cabin steering-wheel model; optional
    std::vector<HitGround> hitGround;                      // ground kinds; empty: none matches
    std::vector<vel::Ref<vel::SceneObject>> cameraSwitchView;  // fixed camera viewpoints
    float springs = 25000.0f;      // suspension spring strength, set-up only
    float dampers = 1500.0f;       // suspension damper strength, set-up only
    float carPower = 120.0f;       // engine power (drive torque base)
    float shiftPower = 150.0f;     // engine power while the boost fires
    float brakePower = 8000.0f;    // brake torque of a braking wheel
    float nitroPower = 30000.0f;   // forward push (N) per wheel and step while the boost fires
    vel::Vec3 shiftCentre{0.0f, -0.8f, 0.0f};  // centre of mass, car's local space
    float maxSteerAngle = 25.0f;   // front steering lock, degrees
    float shiftDownRPM = 1500.0f;  // automatic gearbox shifts down below this
    float shiftUpRPM = 2500.0f;    // automatic gearbox shifts up above this
    float idleRPM = 500.0f;        // idle engine speed
    float stiffness = 2.0f;        // base tyre friction stiffness
    float tyreGrip = 1.5f;         // largest tyre force per newton of load, set-up only
    bool automaticGear = true;     // false: manual gearbox with neutral
    std::vector<float> gears{-10.0f, 9.0f, 6.0f, 4.5f, 3.0f, 2.5f};  // ratios; index 0 is reverse
    float LimitBackwardSpeed = 60.0f;   // speed units; no drive torque in reverse at or above it
    float LimitForwardSpeed = 220.0f;   // speed units; no drive torque forward at or above it
};

// Run-time state of one wheel.
struct WheelComponent {
    vel::Ref<vel::SceneObject> wheel;        // the visible wheel model
    vel::Ref<vel::WheelCollider> collider;   // the physics wheel made for it at set-up
    vel::Vec3 startPos{};                    // local position of the collider object at set-up
    float rotation = 0.0f;                   // spin angle shown, degrees, 0..360
    float rotation2 = 0.0f;                  // steer angle shown, degrees
    float maxSteer = 0.0f;                   // steering lock, degrees (0 for rear wheels)
    bool drive = false;                      // receives drive torque
    float pos_y = 0.0f;                      // local height of the collider object at set-up; highest model height
};

class VehicleControl : public vel::Component {
public:
    // Speed units per metre per second: `speed` is |velocity| times this.
    static constexpr float kSpeedFactor = 2.7f;

    ControlMode controlMode = ControlMode::simple;  // input source; a template's setting
    CarWheels carWheels;
    CarLights carLights;
    CarSounds carSounds;
    CarParticles carParticles;
    CarSetting carSetting;

    float steer = 0.0f;         // steering after smoothing, -1..1, positive right
    float accel = 0.0f;         // throttle, -1..1, negative brakes or reverses
    bool brake = false;         // hand brake held
    bool shiftMotor = false;     // the boost is armed
    float curTorque = 100.0f;   // engine power used this step
    float powerShift = 100.0f;  // boost charge, 0..100
    bool shift = false;         // boost button held
    float speed = 0.0f;         // |velocity| x 2.7, never negative
    float lastSpeed = -10.0f;   // speed of the previous step
    std::vector<float> efficiencyTable{0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 1.0f,
                                       1.0f, 0.95f, 0.8f, 0.7f, 0.6f, 0.5f, 0.45f, 0.4f,
                                       0.36f, 0.33f, 0.3f, 0.2f, 0.1f, 0.05f};  // by rpm band
    float efficiencyTableStep = 250.0f;  // rpm per band
    float Pitch = 0.0f;         // engine sound pitch, 1..10
    float PitchDelay = 0.0f;    // pitch of the previous step
    float shiftTime = 0.0f;     // gear-change sound blend timer
    float shiftDelay = 0.0f;    // scene time (s) before which no gear change is accepted
    int32_t currentGear = 0;    // index into carSetting.gears; 0 reverse (or neutral)
    bool NeutralGear = true;    // neutral engaged (manual gearbox)
    float motorRPM = 0.0f;      // engine speed, rpm
    bool Backward = false;      // nearly at rest: throttle sign inverted in gear 0
    float wantedRPM = 0.0f;     // engine speed the throttle asks for
    float w_rotate = 0.0f;      // wheel spin angle kept while braking, degrees
    float slip = 0.0f;          // tyre grip divisor from driving
    float slip2 = 0.0f;         // tyre grip divisor from collisions
    std::array<vel::Ref<vel::SceneObject>, 4> Particle{};  // per-wheel particle objects, made on first contact
    // Each particle object's emitter and sound, found once (again once gone) rather than among its
    // components every step.
    std::array<vel::Ref<vel::ParticleEmitter>, 4> particleEmitter_{};
    std::array<vel::Ref<vel::AudioSource>, 4> particleSound_{};
    vel::Vec3 steerCurAngle{};  // rest Euler angles of the cabin steering wheel, degrees
    vel::Ref<vel::RigidBody> body;  // the car's body, found at set-up
    std::vector<WheelComponent> wheels;  // 0 front right, 1 front left, 2 back right, 3 back left

    // The car this device drives takes its input; any other car (a copy of somebody else's, a
    // parked one) gets none: no throttle, steering, hand brake or boost.
    void takeControl() { activeControl_ = true; }
    void releaseControl() { activeControl_ = false; }
    bool activeControl() const { return activeControl_; }

    // The driver's intent, read each step in touch mode; kept while nobody drives the car.
    DriverIntent& intent() { return intent_; }
    const DriverIntent& intent() const { return intent_; }

    // Gear changes (automatic gearbox, gear keys, buttons).
    void ShiftUp();
    void ShiftDown();

    // Makes the wheel collider object for one wheel model (set-up only).
    WheelComponent SetWheelComponent(vel::Ref<vel::SceneObject> wheel, float maxSteer, bool drive);

protected:
    void onCreate() override;
    void onStep() override;
    void onFrame() override;
    void onContactBegin(const vel::Collision& c) override;
    void onContactStay(const vel::Collision& c) override;

private:
    void readInput();
    void boostStep(float dt);
    void updateLights();
    void wheelFeedback(WheelComponent& w, int index, vel::WheelCollider& c, float dt);
    void engineSound();
    float sceneTime() const;

    bool activeControl_ = false;
    DriverIntent intent_;
};

} // namespace game
