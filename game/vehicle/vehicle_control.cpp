/*
 * Simulates a four-wheeled car and its feedback. Set-up hangs a wheel collider under the car for
 * each wheel model. A fixed step then reads the controls, picks the gear, sets brakes, grip,
 * torque and steering on the colliders, and moves the models, lights, particles and sounds to
 * match. Engine speed is taken from the driven wheels and goes back to them as torque through the
 * gear ratio, so the step visits the wheels twice. Contact between cars enters through slip2,
 * which weakens the tyres until it fades.
 */
#include "game/vehicle/vehicle_control.h"

#include <cmath>

#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/collision.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/wheel_hit.h"
#include "platform/render/light.h"
#include "platform/render/particle_emitter.h"
#include "game/vehicle/vehicle_audio.h"

namespace game {

using vel::math::blend;
using vel::math::clamp;
using vel::math::stepToward;

namespace {

// The smallest grip divisor the drive step ever produces by itself: a rolling wheel's first step
// from rest blends slip from 0 toward 0.01 by 0.02. Before any wheel has rolled or braked (a front
// wheel while only the hand brake is held on the first step) the divisor is still 0; this floor
// keeps the tyre stiffness finite there and changes nothing afterwards.
constexpr float kMinGripDivisor = 0.0002f;

constexpr float kAirbornePush = 5000.0f;  // N per airborne wheel and step, toward the ground
constexpr float kGearSoundTimeUp = 1.5f;
constexpr float kGearSoundTimeDown = 2.0f;

// Moves the intensity by at most 0.5 a call, so a lamp takes 16 steps to go from 0 to 8, and
// switches the light off once it has reached exactly 0.
void applyLight(vel::Light& light, float target) {
    light.intensity = stepToward(light.intensity, target, 0.5f);
    light.setEnabled(light.intensity != 0.0f);
}

} // namespace

// The clock shiftDelay is measured on: it holds the earliest scene time at which another shift is
// accepted.
float VehicleControl::sceneTime() const { return static_cast<float>(world().time().timeSinceSceneLoad()); }

// ---------------------------------------------------------------- set-up

void VehicleControl::onCreate() {
    // An automatic box has no neutral. With the flag left set, ShiftDown's guard would let gear 0
    // through and take the index to -1.
    if (carSetting.automaticGear) NeutralGear = false;
    body = object().get<vel::RigidBody>();

    wheels.clear();
    wheels.reserve(4);
    const ConnectWheel& cw = carWheels.wheels;
    // The order matters: onStep and wheelFeedback take index 2 and above as rear wheels. The rear
    // pair gets a steering limit of 0, so the steering code can treat all four alike.
    wheels.push_back(SetWheelComponent(cw.frontRight, carSetting.maxSteerAngle, cw.frontWheelDrive));
    wheels.push_back(SetWheelComponent(cw.frontLeft, carSetting.maxSteerAngle, cw.frontWheelDrive));
    wheels.push_back(SetWheelComponent(cw.backRight, 0.0f, cw.backWheelDrive));
    wheels.push_back(SetWheelComponent(cw.backLeft, 0.0f, cw.backWheelDrive));

    // The rest pose is kept because onStep sets the steering wheel's angles afresh from it instead
    // of adding to the current ones.
    if (carSetting.carSteer) steerCurAngle = carSetting.carSteer->localEulerAngles();

    const WheelSetting& ws = carWheels.setting;
    for (WheelComponent& w : wheels) {
        vel::WheelCollider& c = *w.collider;
        c.suspensionDistance = ws.Distance;
        c.suspensionSpring.spring = carSetting.springs;
        c.suspensionSpring.damper = carSetting.dampers;
        c.radius = ws.Radius;
        c.mass = ws.Weight;
        c.forwardFriction.asymptoteValue = 5000.0f;
        c.forwardFriction.extremumSlip = 2.0f;
        c.forwardFriction.asymptoteSlip = 20.0f;
        c.forwardFriction.stiffness = carSetting.stiffness;
        c.sidewaysFriction.asymptoteValue = 7500.0f;
        c.sidewaysFriction.asymptoteSlip = 2.0f;
        c.sidewaysFriction.stiffness = carSetting.stiffness;
        c.frictionLimit = carSetting.tyreGrip;
    }
}

// Needs a valid wheel model. The collider sits on its own child of the car, placed at the model
// but turned like the car, so the model's spin and steering do not turn the collider. The starting
// local height is kept as the upper limit of the model's suspension travel and as the base for its
// droop in the air.
WheelComponent VehicleControl::SetWheelComponent(vel::Ref<vel::SceneObject> wheel, float maxSteer, bool drive) {
    vel::SceneObject& car = object();
    vel::SceneObject& holder = world().create(wheel->name() + "WheelCollider", &car);
    holder.setPose(wheel->position(), car.rotation());
    WheelComponent result;
    result.wheel = wheel;
    result.collider = &holder.add<vel::WheelCollider>();
    result.maxSteer = maxSteer;
    result.drive = drive;
    result.pos_y = holder.localPosition().y;
    result.startPos = holder.localPosition();
    return result;
}

// ---------------------------------------------------------------- gears

void VehicleControl::ShiftUp() {
    // The guards come before the sound, so a refused shift is silent and does not restart the
    // delay.
    const float now = sceneTime();
    if (now < shiftDelay) return;
    if (currentGear >= static_cast<int32_t>(carSetting.gears.size()) - 1) return;
    audio::play(carSounds.switchGear.get());
    // Gear 0 stands for both reverse and neutral in a manual box, told apart by NeutralGear.
    // Shifting up goes from reverse (0, false) to neutral (0, true) to first (1, false).
    if (!carSetting.automaticGear && currentGear == 0) {
        if (NeutralGear) {
            NeutralGear = false;
            currentGear = 1;
        } else {
            NeutralGear = true;
        }
    } else {
        currentGear += 1;
    }
    // The next shift in either direction must wait a second, which keeps the automatic box from
    // running through several gears while the engine speed is still settling.
    shiftDelay = now + 1.0f;
    // engineSound counts this down by 0.1 a step and keeps the low engine sound up meanwhile:
    // about 15 steps here, about 20 after a downshift.
    shiftTime = kGearSoundTimeUp;
}

void VehicleControl::ShiftDown() {
    const float now = sceneTime();
    if (now < shiftDelay) return;
    // Gear 0 without neutral is reverse, the lowest position. In manual neutral the call goes on,
    // to reach reverse.
    if (currentGear <= 0 && !NeutralGear) return;
    audio::play(carSounds.switchGear.get());
    if (carSetting.automaticGear) {
        currentGear -= 1;
    } else if (currentGear == 0) {
        NeutralGear = false;
    } else if (currentGear == 1) {
        if (!NeutralGear) {
            NeutralGear = true;
            currentGear = 0;
        }
    } else {
        currentGear -= 1;
    }
    shiftDelay = now + 0.1f;
    shiftTime = kGearSoundTimeDown;
}

void VehicleControl::onFrame() {
    if (carSetting.automaticGear || !activeControl_) return;
    const vel::Input& in = world().input();
    // A key press is an event of one frame, while fixed steps may run several times or not at all
    // in a frame, so the shift keys are read here.
    if (in.keyDown(vel::Key::PageUp)) ShiftUp();
    if (in.keyDown(vel::Key::PageDown)) ShiftDown();
}

// ---------------------------------------------------------------- drive step

void VehicleControl::readInput() {
    // Clearing the inputs lets a car without a driver coast to a stop: with no pedal, onStep
    // applies the rolling drag.
    if (!activeControl_) {
        shift = false;
        brake = false;
        steer = 0.0f;
        accel = 0.0f;
    } else if (controlMode == ControlMode::touch) {
        // The forward pedal wins when both are pressed.
        accel = intent_.accelForward != 0.0f ? intent_.accelForward : intent_.accelBack;
        // Limits the steering rate: from 0 to full lock takes 15 steps here and 5 with the
        // keyboard.
        steer = stepToward(steer, intent_.steer, 0.07f);
        brake = intent_.handBrake;
        shift = intent_.boost;
    } else if (controlMode == ControlMode::simple) {
        accel = 0.0f;
        brake = false;
        shift = false;
        if (carWheels.wheels.frontWheelDrive || carWheels.wheels.backWheelDrive) {
            const vel::Input& in = world().input();
            steer = stepToward(steer, in.axis("Horizontal"), 0.2f);
            accel = in.axis("Vertical");
            brake = in.button("Jump");
            shift = in.keyHeld(vel::Key::LeftShift) || in.keyHeld(vel::Key::RightShift);
        }
    }
}

void VehicleControl::onStep() {
    if (!body || wheels.size() != 4) return;
    vel::RigidBody& rb = *body;
    const float dt = vel::Time::kFixedStep;

    speed = rb.velocity().length() * kSpeedFactor;
    // A loss of more than 10 speed units in one step counts as an impact and loosens the tyres.
    // Dropping from 120 to 100 sets slip to 120 / 15 = 8.
    if (speed < lastSpeed - 10.0f && slip < 10.0f) slip = lastSpeed / 15.0f;
    lastSpeed = speed;
    if (slip2 != 0.0f) slip2 = stepToward(slip2, 0.0f, 0.1f);
    rb.setCenterOfMass(carSetting.shiftCentre);

    readInput();
    if (!carWheels.wheels.frontWheelDrive && !carWheels.wheels.backWheelDrive) accel = 0.0f;

    if (carSetting.carSteer)
        carSetting.carSteer->setLocalEulerAngles(
            {steerCurAngle.x, steerCurAngle.y, steerCurAngle.z - 120.0f * steer});

    // Uses the raw pedal, so it must stay ahead of the sign flip below. Gear 0 is reverse, and
    // changing between it and first needs a speed under 5, so a pedal pressed against the motion
    // brakes first.
    if (carSetting.automaticGear) {
        if (currentGear == 1 && accel < 0.0f) {
            if (speed < 5.0f) ShiftDown();
        } else if (currentGear == 0 && accel > 0.0f) {
            if (speed < 5.0f) ShiftUp();
        } else if (motorRPM > carSetting.shiftUpRPM && accel > 0.0f && speed > 10.0f && !brake) {
            ShiftUp();
        } else if (motorRPM < carSetting.shiftDownRPM && currentGear >= 2) {
            ShiftDown();
        }
    }

    // Backward latches once the car has almost stopped and holds while gear 0 is engaged. Until
    // then a held-back pedal still brakes. Afterwards its sign is flipped, so -1 becomes 1 and
    // passes the accel > 0 tests that grant torque. The flip depends on a negative reverse ratio:
    // with -10 it applies below speed 100.
    if (speed < 1.0f) Backward = true;
    if (currentGear == 0 && Backward) {
        if (speed < -10.0f * carSetting.gears.front()) accel = -accel;
    } else {
        Backward = false;
    }

    // Runs after the flip, so that backing up under power does not count as braking.
    updateLights();

    // Smooths the wheel speed asked for: full pedal gives 550 on the first step from 0 and
    // approaches 5500. Braking resets it to 0 in the loop below.
    wantedRPM = 0.9f * wantedRPM + 0.1f * 5500.0f * accel;

    float sumRPM = 0.0f;
    int driven = 0;
    for (int i = 0; i < 4; ++i) {
        WheelComponent& w = wheels[i];
        vel::WheelCollider& c = *w.collider;
        const bool rear = i >= 2;

        if (w.drive) {
            // In neutral, or with the hand brake on in a low gear, the wheels say nothing about
            // the engine, so the pedal sets its speed instead.
            const bool idle = NeutralGear || (brake && currentGear <= 1);
            sumRPM += idle ? carSetting.idleRPM * accel : c.rpm();
            driven += 1;
        }

        // A pulled-back pedal brakes all four wheels, the hand brake just the rear pair. A front
        // wheel under the hand brake without a negative pedal enters neither this branch nor the
        // next and keeps its last brake torque.
        if (accel < 0.0f || (brake && rear)) {
            if (brake && accel > 0.0f)
                slip = blend(slip, 5.0f, accel * 0.01f);
            else
                slip = blend(slip, 1.0f, speed <= 1.0f ? 0.02f : 0.002f);
            wantedRPM = 0.0f;
            c.brakeTorque = carSetting.brakePower;
            // Puts the model back to the angle saved while rolling, so a braked wheel does not go
            // on spinning on screen.
            w.rotation = w_rotate;
        }
        if (accel >= 0.0f && !brake) {
            // With no pedal or in neutral, a drag of 1000 slows the car.
            c.brakeTorque = (accel == 0.0f || NeutralGear) ? 1000.0f : 0.0f;
            // slip settles near 1.5 at normal speed, between 1 and 2 above 100 depending on
            // steering, and near 0.01 at rest, where the tyres hold hardest.
            const float target = speed > 100.0f ? std::fabs(steer) + 1.0f : (speed > 0.0f ? 1.5f : 0.01f);
            slip = blend(slip, target, 0.02f);
            w_rotate = w.rotation;
        }

        // More slip means less grip: at slip 1.5 the stiffness is divided by 1.5, and after a car
        // contact with slip2 at 5 by 6.5.
        const float grip = carSetting.stiffness / std::max(slip + slip2, kMinGripDivisor);
        c.forwardFriction.asymptoteValue = 5000.0f;
        c.forwardFriction.extremumSlip = 2.0f;
        c.forwardFriction.asymptoteSlip = 20.0f;
        c.forwardFriction.stiffness = grip;
        c.sidewaysFriction.stiffness = grip;
        c.sidewaysFriction.extremumSlip = std::fabs(steer) + 0.2f;

        // Runs once per wheel, so its rates and its push apply four times a step. It also sets
        // curTorque, which the torque below needs.
        boostStep(dt);
        wheelFeedback(w, i, c, dt);
    }

    // Drive is set per axle, so the driven count is 0, 2 or 4; the check avoids dividing by 0.
    if (driven >= 2) sumRPM /= static_cast<float>(driven);
    const float ratio = carSetting.gears[static_cast<size_t>(currentGear)];
    motorRPM = 0.95f * motorRPM + 0.05f * std::fabs(sumRPM * ratio);
    // Falling back to 5200 instead of holding 5500 makes the engine speed bounce at its limit.
    if (motorRPM > 5500.0f) motorRPM = 5200.0f;
    const int bands = static_cast<int>(efficiencyTable.size());
    const int k = vel::math::clamp(static_cast<int>(motorRPM / efficiencyTableStep), 0, bands - 1);
    const float torque = curTorque * ratio * efficiencyTable[static_cast<size_t>(k)];

    // A second pass, because the torque depends on the speeds of all driven wheels gathered in the
    // first.
    for (WheelComponent& w : wheels) {
        vel::WheelCollider& c = *w.collider;
        if (w.drive) {
            // A wheel already turning faster than the pedal asks for gets no torque.
            if (std::fabs(c.rpm()) > std::fabs(wantedRPM)) {
                c.motorTorque = 0.0f;
            } else if (!brake && accel > 0.0f && !NeutralGear) {
                // A held-back pedal brakes: a wheel the brake has locked must not be driven.
                const bool underLimit = (speed < carSetting.LimitForwardSpeed && currentGear > 0) ||
                                        (speed < carSetting.LimitBackwardSpeed && currentGear == 0);
                if (underLimit) {
                    // Builds up over steps toward ten times torque: 100 gives 100, 190, 271 and so
                    // on toward 1000.
                    c.motorTorque = 0.9f * c.motorTorque + torque;
                } else {
                    c.motorTorque = 0.0f;
                    c.brakeTorque = 2000.0f;
                }
            } else {
                c.motorTorque = 0.0f;
            }
        }
        // While sliding, the wheels turn just 2% of the remaining way per step, toward the full
        // angle without the speed reduction.
        if (brake || slip2 > 2.0f) {
            c.steerAngle = blend(c.steerAngle, steer * w.maxSteer, 0.02f);
        } else {
            // A steering lock of 0 would divide by zero: such a car simply does not steer less with speed.
            const float lock = carSetting.maxSteerAngle;
            // With a lock of 30, speed 90 gives a divisor of 3 and thus 10 degrees at full steer.
            // Up to speed 30 the whole lock is available.
            const float d = lock > 0.0f ? clamp(speed / lock, 1.0f, lock) : 1.0f;
            c.steerAngle = steer * w.maxSteer / d;
        }
    }

    engineSound();
}

void VehicleControl::boostStep(float dt) {
    vel::AudioSource* nitro = carSounds.nitro.get();
    vel::ParticleEmitter* flames[2] = {carParticles.shiftParticle1.get(), carParticles.shiftParticle2.get()};
    // shiftMotor locks the boost out once the charge has run dry, until it is back above 20.
    // Without it, a held key would fire again on each scrap of charge.
    if (shift && shiftMotor && std::fabs(steer) < 0.2f) {
        if (powerShift == 0.0f) shiftMotor = false;
        // With four calls a step, a full charge of 100 drains in about 2.5 s and refills from 0 in
        // about 5 s.
        powerShift = stepToward(powerShift, 0.0f, 10.0f * dt);
        if (nitro) {
            audio::setVolume(nitro, blend(audio::volume(nitro), 1.0f, 10.0f * dt));
            if (!audio::isPlaying(nitro)) audio::play(nitro);
        }
        body->addForce(object().forward() * carSetting.nitroPower);
        curTorque = powerShift > 0.0f ? carSetting.shiftPower : carSetting.carPower;
        for (vel::ParticleEmitter* e : flames)
            if (e) e->emissionRate = blend(e->emissionRate, powerShift > 0.0f ? 50.0f : 0.0f, 10.0f * dt);
    } else {
        if (powerShift > 20.0f) shiftMotor = true;
        if (nitro) {
            // The sound fades out before it is stopped, which avoids an abrupt cut.
            audio::setVolume(nitro, stepToward(audio::volume(nitro), 0.0f, 2.0f * dt));
            if (audio::volume(nitro) == 0.0f) audio::stop(nitro);
        }
        powerShift = stepToward(powerShift, 100.0f, 5.0f * dt);
        curTorque = carSetting.carPower;
        for (vel::ParticleEmitter* e : flames)
            if (e) e->emissionRate = blend(e->emissionRate, 0.0f, 10.0f * dt);
    }
}

// ---------------------------------------------------------------- contacts

void VehicleControl::onContactBegin(const vel::Collision& c) {
    if (!c.object) return;
    VehicleControl* other = c.object->root()->get<VehicleControl>();
    if (!other) return;
    // Written to the other car, not this one. A closing speed of 4 gives 4, which fades in about
    // 40 steps; 10 is the ceiling.
    other->slip2 = std::min(c.relativeVelocity.length(), 10.0f);
    if (!body) return;
    const vel::Vec3 w = body->angularVelocity();
    // Reverses and halves the spin about x and z and halves the rest, and below halves the
    // vertical speed, so that a bump damps tumbling and hopping.
    body->setAngularVelocity({-0.5f * w.x, 0.5f * w.y, -0.5f * w.z});
    const vel::Vec3 v = body->velocity();
    body->setVelocity({v.x, 0.5f * v.y, v.z});
}

void VehicleControl::onContactStay(const vel::Collision& c) {
    if (!c.object) return;
    // Renewed while the cars touch, this keeps slip2 above the 2.0 at which onStep slows the
    // steering, and for about 30 steps after they part.
    if (VehicleControl* other = c.object->root()->get<VehicleControl>()) other->slip2 = 5.0f;
}

// ---------------------------------------------------------------- feedback

void VehicleControl::updateLights() {
    // The brake lights also stay on while the car stands.
    const float brakeTarget = (brake || accel < 0.0f || speed < 1.0f) ? 8.0f : 0.0f;
    for (auto& l : carLights.brakeLights)
        if (l) applyLight(*l, brakeTarget);
    const float reverseTarget = (speed > 2.0f && currentGear == 0) ? 8.0f : 0.0f;
    for (auto& l : carLights.reverseLights)
        if (l) applyLight(*l, reverseTarget);
}

void VehicleControl::wheelFeedback(WheelComponent& w, int index, vel::WheelCollider& c, float dt) {
    vel::SceneObject* model = w.wheel.get();
    // A wheel whose model is gone also skips the particles and the airborne push.
    if (!model) return;
    // Revolutions per minute to degrees: 600 rpm is 3600 degrees a second, or 72 in a step of 0.02
    // s.
    w.rotation = vel::math::wrap360(w.rotation + dt * c.rpm() * 360.0f / 60.0f);
    w.rotation2 = blend(w.rotation2, c.steerAngle, 0.1f);
    model->setLocalEulerAngles({w.rotation, w.rotation2, 0.0f});
    vel::Vec3 p = model->localPosition();

    vel::WheelHit hit;
    if (c.groundHit(hit)) {
        if (!carParticles.brakeParticlePrefab.empty()) {
            vel::Ref<vel::SceneObject>& slot = Particle[static_cast<size_t>(index)];
            // Made on first ground contact and made again if the object is gone. The cached
            // emitter and sound belong to the old object, so they are cleared with it.
            if (!slot) {
                vel::SceneObject* made = world().instantiate(carParticles.brakeParticlePrefab, model->position(),
                                                             vel::Quat::identity(), &object());
                if (made) {
                    made->setName("WheelParticle");
                    audio::addWheelSource(*made);
                    slot = made;
                    particleEmitter_[static_cast<size_t>(index)] = nullptr;
                    particleSound_[static_cast<size_t>(index)] = nullptr;
                }
            }
            if (vel::SceneObject* po = slot.get()) {
                const size_t k = static_cast<size_t>(index);
                if (!particleEmitter_[k]) particleEmitter_[k] = po->getInChildren<vel::ParticleEmitter>(true);
                if (!particleSound_[k]) particleSound_[k] = audio::sourceOn(*po);
                vel::ParticleEmitter* e = particleEmitter_[k].get();
                vel::AudioSource* a = particleSound_[k].get();
                const float side = std::fabs(hit.sidewaysSlip);
                bool grounded = false;
                const std::string* surface = hit.collider ? &hit.collider->object().tag() : nullptr;
                if (surface && e) {
                    for (const HitGround& g : carSetting.hitGround) {
                        if (g.tag != *surface) continue;
                        grounded = g.grounded;
                        // The braking clip replaces the current one at once, while the ground clip
                        // waits until the source is silent.
                        if ((brake || side > 0.5f) && speed > 1.0f)
                            audio::setClip(a, g.brakeSound);
                        else if (!audio::hasClip(a, g.groundSound) && !audio::isPlaying(a))
                            audio::setClip(a, g.groundSound);
                        e->startColor = g.brakeColor;
                    }
                }
                if (e) {
                    // grounded stays false when no entry matches the surface tag, so an unlisted
                    // surface gives particles just from braking or sideways sliding.
                    if (grounded && speed > 5.0f && !brake) {
                        e->play();
                        audio::setVolume(a, 0.5f);
                        if (!audio::isPlaying(a)) audio::play(a);
                    } else if ((brake || side > 0.6f) && speed > 1.0f) {
                        // Front wheels join in when the pedal is held back; otherwise this is left
                        // to the rear pair.
                        if (accel < 0.0f || index >= 2) {
                            if (!audio::isPlaying(a)) audio::play(a);
                            e->play();
                            audio::setVolume(a, 10.0f);
                        }
                    } else {
                        e->stop();
                        audio::setVolume(a, blend(audio::volume(a), 0.0f, 10.0f * dt));
                    }
                }
            }
        }
        vel::SceneObject& car = object();
        // Dividing by the car's scale turns the measured world distance into the local units of
        // p.y.
        const vel::Vec3 up = car.up() / car.lossyScale().x;
        const float d = vel::Vec3::dot(model->position() - hit.point, up);
        // Moves the model until its centre is one radius above the ground: with radius 0.35 and d
        // 0.40 it drops by 0.05. The clamp stops it rising above its starting height into the
        // body.
        p.y = p.y - (d - c.radius);
        p.y = clamp(p.y, -10.0f, w.pos_y);
    } else {
        const size_t k = static_cast<size_t>(index);
        if (vel::SceneObject* po = Particle[k].get()) {
            if (!particleEmitter_[k]) particleEmitter_[k] = po->getInChildren<vel::ParticleEmitter>(true);
            if (vel::ParticleEmitter* e = particleEmitter_[k].get()) e->stop();
        }
        // In the air the wheel hangs at the full suspension travel.
        p.y = w.startPos.y - carWheels.setting.Distance;
        body->addForce(vel::Vec3::down() * kAirbornePush);
    }
    model->setLocalPosition(p);
}

void VehicleControl::engineSound() {
    const CarSetting& s = carSetting;
    // Needs shiftUpRPM to differ from idleRPM. With 1000 and 5000, 3000 rpm gives 0.5 + 1.2 = 1.7,
    // and the floor of 1 is reached at 200 rpm and below.
    Pitch = clamp((motorRPM - s.idleRPM) / (s.shiftUpRPM - s.idleRPM) + 1.2f, 1.0f, 10.0f);
    shiftTime = stepToward(shiftTime, 0.0f, 0.1f);
    vel::AudioSource* idle = carSounds.IdleEngine.get();
    vel::AudioSource* low = carSounds.LowEngine.get();
    vel::AudioSource* high = carSounds.HighEngine.get();
    auto fade = [](vel::AudioSource* a, float target, float t) {
        if (a) audio::setVolume(a, blend(audio::volume(a), target, t));
    };
    if (Pitch == 1.0f) {
        fade(idle, 1.0f, 0.1f);
        fade(low, 0.5f, 0.1f);
        fade(high, 0.0f, 0.1f);
        return;
    }
    fade(idle, 1.8f - Pitch, 0.1f);
    // PitchDelay holds the pitch of an earlier step, so the high sound takes over when the engine
    // speeds up or the pedal is pressed, but not during a shift.
    if ((Pitch > PitchDelay || accel > 0.0f) && shiftTime == 0.0f) {
        fade(low, 0.0f, 0.2f);
        fade(high, 1.0f, 0.1f);
    } else {
        fade(low, 0.5f, 0.1f);
        fade(high, 0.0f, 0.2f);
    }
    audio::setPitch(high, Pitch);
    audio::setPitch(low, Pitch);
    // Stored last, since the comparison above needs the older value.
    PitchDelay = Pitch;
}

} // namespace game
