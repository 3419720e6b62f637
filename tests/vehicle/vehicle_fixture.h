// A bare car for the controller's headless tests: a body, four wheel models and a controller
// whose step, frame and contact handlers the test calls itself, with the body's velocity set
// by hand before each step (the physics world does not step).
#pragma once

#include <gtest/gtest.h>

#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/particle_emitter.h"

namespace veltest {

struct ProbeVehicle : game::VehicleControl {
    using VehicleControl::onContactBegin;
    using VehicleControl::onContactStay;
    using VehicleControl::onFrame;
    using VehicleControl::onStep;
};

struct BareCarOptions {
    bool automaticGear = true;
    bool frontWheelDrive = true;
    bool backWheelDrive = true;
    vel::Vec3 position{0, 1, 0};
    vel::Quat rotation{};
    bool withSteeringWheel = false;
    std::string particleTemplate;  // empty: no wheel particles
    bool active = true;
};

inline const vel::Vec3 kWheelSpots[4] = {{0.8f, -0.3f, 1.3f}, {-0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, -1.3f},
                                         {-0.8f, -0.3f, -1.3f}};
inline const char* const kWheelNames[4] = {"FR", "FL", "BR", "BL"};

// A wheel particle template for BareCarOptions::particleTemplate: one idle emitter.
inline constexpr const char* kDustTemplate = "Dust";
inline void registerDust(vel::World& w) {
    w.registerTemplate(kDustTemplate, [](vel::World& world) -> vel::SceneObject& {
        vel::SceneObject& o = world.create(kDustTemplate);
        o.add<vel::ParticleEmitter>().playOnStart = false;
        return o;
    });
}

inline ProbeVehicle& makeBareCar(vel::World& w, const BareCarOptions& o = {}) {
    vel::SceneObject& car = w.create("Car");
    car.setPose(o.position, o.rotation);
    car.add<vel::RigidBody>().setMass(1200);
    vel::SceneObject* models[4];
    for (int i = 0; i < 4; ++i) {
        models[i] = &w.create(kWheelNames[i], &car);
        models[i]->setLocalPosition(kWheelSpots[i]);
    }
    auto& vc = car.add<ProbeVehicle>();
    vc.carWheels.wheels = {o.frontWheelDrive, models[0], models[1], o.backWheelDrive, models[2], models[3]};
    vc.carSetting.automaticGear = o.automaticGear;
    vc.carParticles.brakeParticlePrefab = o.particleTemplate;
    if (o.active) vc.takeControl();
    vc.controlMode = game::ControlMode::touch;
    if (o.withSteeringWheel) {
        vel::SceneObject& s = w.create("Steering", &car);
        s.setLocalEulerAngles({20, 0, 0});
        vc.carSetting.carSteer = &s;
    }
    w.flushCreated();
    return vc;
}

// One drive step with the body moving at `speed` speed units straight ahead.
inline void stepAt(ProbeVehicle& vc, float speed) {
    vc.body->setVelocity(vc.object().forward() * (speed / game::VehicleControl::kSpeedFactor));
    vc.onStep();
}

} // namespace veltest
