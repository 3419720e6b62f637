#include "game/content/cars.h"

#include <array>
#include <string>
#include <vector>

#include "game/netsync/car_lag_compensation.h"
#include "game/netsync/remote_wheel_visuals.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"


namespace game {

using vel::Color;
using vel::Quat;
using vel::SceneObject;
using vel::Vec3;
using vel::World;

namespace {

constexpr std::array<CarTemplateInfo, 3> kCars{{
    {kHatchbackTemplate, 1.0f},
    {kSportsCarTemplate, 2.0f},
    {kPoliceCarTemplate, 3.0f},
}};

// What makes one car look and drive like itself. Lengths in metres, car space (Z forward).
struct CarLook {
    std::string_view name;
    Vec3 chassis;             // width, height, length of the lower body
    Vec3 cabin;               // width, height, length of the glasshouse
    float cabinOffset = 0;    // z of the cabin centre
    float track = 1.5f;       // distance between left and right wheel centres
    float wheelbase = 2.5f;   // distance between front and rear axles
    float wheelRadius = 0.34f;
    float wheelWidth = 0.24f;
    float mass = 1300;        // kg
    Color paint;
    Color cabinTint{0.12f, 0.16f, 0.22f, 1};
    bool police = false;
};

// Height of the wheel centres (and the wheel collider objects) below the car's origin.
constexpr float kWheelY = -0.25f;

SceneObject& part(World& w, SceneObject& parent, std::string name, Vec3 pos, Quat rot = {}) {
    SceneObject& o = w.create(std::move(name), &parent);
    o.setLocalPosition(pos);
    o.setLocalRotation(rot);
    return o;
}

void shape(SceneObject& o, std::shared_ptr<vel::Mesh> mesh, std::shared_ptr<vel::Material> mat) {
    o.add<vel::MeshRenderer>(std::move(mesh), std::move(mat));
}

std::shared_ptr<vel::Material> glow(Color c) {
    auto m = vel::Material::make(c, "lamp");
    m->emission = c * 0.6f;
    return m;
}

vel::Light& lamp(World& w, SceneObject& parent, std::string name, Vec3 pos, Color c, float range) {
    SceneObject& o = part(w, parent, std::move(name), pos);
    shape(o, vel::Mesh::box({0.28f, 0.1f, 0.04f}), glow(c));
    vel::Light& l = o.add<vel::Light>(vel::LightType::Point);
    l.color = c;
    l.intensity = 0.0f;
    l.range = range;
    l.setEnabled(false);
    return l;
}

vel::AudioSource& sound(SceneObject& o, std::shared_ptr<vel::AudioClip> clip, bool loop, float volume) {
    vel::AudioSource& a = o.add<vel::AudioSource>();
    a.clip = std::move(clip);
    a.loop = loop;
    a.volume = volume;
    a.spatialBlend = 1.0f;
    a.maxDistance = 80.0f;
    a.playOnStart = loop;
    return a;
}

vel::ParticleEmitter& flame(World& w, SceneObject& parent, std::string name, Vec3 pos) {
    // Faces backward: the flame leaves the exhaust against the direction of travel.
    SceneObject& o = part(w, parent, std::move(name), pos, Quat::euler(0, 180, 0));
    vel::ParticleEmitter& e = o.add<vel::ParticleEmitter>();
    e.emissionRate = 0.0f;
    e.startColor = {1.0f, 0.55f, 0.1f, 1.0f};
    e.startSize = 0.18f;
    e.endSize = 0.05f;
    e.startLifetime = 0.25f;
    e.startSpeed = 6.0f;
    e.spreadAngle = 8.0f;
    e.maxParticles = 80;
    e.playOnStart = true;
    return e;
}

// Synthesising a clip takes a while; every car copy shares the same immutable samples.
struct CarClips {
    std::shared_ptr<vel::AudioClip> idle = vel::ClipGenerator::engineIdle();
    std::shared_ptr<vel::AudioClip> low = vel::ClipGenerator::engineLow();
    std::shared_ptr<vel::AudioClip> high = vel::ClipGenerator::engineHigh();
    std::shared_ptr<vel::AudioClip> boost = vel::ClipGenerator::boost();
    std::shared_ptr<vel::AudioClip> gear = vel::ClipGenerator::gearClick();
    std::shared_ptr<vel::AudioClip> squeal = vel::ClipGenerator::tyreSqueal();
    std::shared_ptr<vel::AudioClip> asphalt = vel::ClipGenerator::asphaltRoll();
    std::shared_ptr<vel::AudioClip> grass = vel::ClipGenerator::grassRoll();
    std::shared_ptr<vel::AudioClip> dirt = vel::ClipGenerator::dirtRoll();
};

const CarClips& clips() {
    static const CarClips c;
    return c;
}

void configureGround(CarSetting& s) {
    struct Kind {
        std::string_view tag;
        bool grounded;
        Color dust;
    };
    // Asphalt only smokes when the tyres slide; grass and dirt throw their colour while rolling.
    const Kind kinds[] = {
        {kStreetTag, false, {0.85f, 0.85f, 0.85f, 0.6f}},
        {kGrassTag, true, {0.30f, 0.55f, 0.20f, 0.7f}},
        {kDirtTag, true, {0.55f, 0.42f, 0.28f, 0.8f}},
    };
    for (const Kind& k : kinds) {
        HitGround g;
        g.tag = std::string(k.tag);
        g.grounded = k.grounded;
        g.brakeColor = k.dust;
        g.brakeSound = clips().squeal;
        g.groundSound = k.tag == kStreetTag ? clips().asphalt : k.tag == kGrassTag ? clips().grass : clips().dirt;
        s.hitGround.push_back(std::move(g));
    }
}

SceneObject& buildCar(World& w, const CarLook& look, const CarSetting& tuning, bool frontDrive, bool backDrive) {
    SceneObject& car = w.create(std::string(look.name));
    car.setTag("Player");

    vel::RigidBody& body = car.add<vel::RigidBody>();
    body.setMass(look.mass);
    body.setAngularDrag(0.1f);

    // Lower body: its bottom sits a little below the wheel centres, as a car's sills do.
    const float chassisBottom = kWheelY - 0.05f;
    const float chassisY = chassisBottom + look.chassis.y * 0.5f;
    auto paint = vel::Material::make(look.paint, std::string(look.name) + " paint");
    paint->smoothness = 0.7f;
    SceneObject& shell = part(w, car, std::string(kCarBodyPart), {0, chassisY, 0});
    shape(shell, vel::Mesh::box(look.chassis), paint);
    shell.add<vel::BoxCollider>().setSize(look.chassis);

    const float cabinY = chassisBottom + look.chassis.y + look.cabin.y * 0.5f;
    SceneObject& cabin = part(w, car, "Cabin", {0, cabinY, look.cabinOffset});
    auto glass = vel::Material::make(look.cabinTint, "glass");
    glass->smoothness = 0.9f;
    shape(cabin, vel::Mesh::box(look.cabin), glass);
    cabin.add<vel::BoxCollider>().setSize(look.cabin);

    // Wheel models: direct children, so their local heights are the collider heights.
    auto tyre = vel::Mesh::wheel(look.wheelRadius, look.wheelWidth);
    auto rubber = vel::Material::make({0.15f, 0.15f, 0.16f, 1}, "tyre");
    const float hx = look.track * 0.5f, hz = look.wheelbase * 0.5f;
    auto wheel = [&](const char* name, float x, float z) -> SceneObject& {
        SceneObject& o = part(w, car, name, {x, kWheelY, z});
        shape(o, tyre, rubber);
        return o;
    };
    SceneObject& fr = wheel("FrontRight", hx, hz);
    SceneObject& fl = wheel("FrontLeft", -hx, hz);
    SceneObject& br = wheel("BackRight", hx, -hz);
    SceneObject& bl = wheel("BackLeft", -hx, -hz);

    const float rear = -look.chassis.z * 0.5f - 0.02f;
    const float front = look.chassis.z * 0.5f + 0.02f;
    const float lampX = look.chassis.x * 0.5f - 0.22f;
    const float lampY = chassisY + look.chassis.y * 0.2f;

    CarLights lights;
    lights.brakeLights.push_back(&lamp(w, car, "BrakeLightRight", {lampX, lampY, rear}, {1, 0.05f, 0.05f, 1}, 5));
    lights.brakeLights.push_back(&lamp(w, car, "BrakeLightLeft", {-lampX, lampY, rear}, {1, 0.05f, 0.05f, 1}, 5));
    lights.reverseLights.push_back(&lamp(w, car, "ReverseLight", {0, lampY - 0.12f, rear}, {1, 1, 0.95f, 1}, 6));

    // Head lights, switched by the car-lights component.
    SceneObject& heads = part(w, car, std::string(kHeadLightsPart), {0, lampY, front});
    for (float x : {lampX, -lampX}) {
        SceneObject& o = part(w, heads, x > 0 ? "HeadLightRight" : "HeadLightLeft", {x, 0, 0});
        shape(o, vel::Mesh::box({0.3f, 0.12f, 0.04f}), glow({1, 1, 0.85f, 1}));
        vel::Light& l = o.add<vel::Light>(vel::LightType::Spot);
        l.intensity = 2.0f;
        l.range = 20.0f;
        l.spotAngle = 60.0f;
        l.setEnabled(false);
    }

    if (look.police) {
        const float roof = cabinY + look.cabin.y * 0.5f;
        SceneObject& bar = part(w, car, std::string(kPoliceLightsPart), {0, roof + 0.08f, look.cabinOffset});
        shape(bar, vel::Mesh::box({1.1f, 0.12f, 0.25f}), vel::Material::make({0.1f, 0.1f, 0.1f, 1}, "bar"));
        for (float x : {-0.35f, 0.35f}) {
            const bool red = x < 0;
            SceneObject& o = part(w, bar, red ? "RedLight" : "BlueLight", {x, 0.08f, 0});
            const Color c = red ? Color{1, 0.1f, 0.1f, 1} : Color{0.1f, 0.3f, 1, 1};
            shape(o, vel::Mesh::box({0.32f, 0.1f, 0.2f}), glow(c));
            vel::Light& l = o.add<vel::Light>(vel::LightType::Point);
            l.color = c;
            l.intensity = 4.0f;
            l.range = 12.0f;
            l.setEnabled(false);
        }
    }

    CarSounds sounds;
    SceneObject& engine = part(w, car, "Engine", {0, 0, look.chassis.z * 0.3f});
    sounds.IdleEngine = &sound(engine, clips().idle, true, 1.0f);
    sounds.LowEngine = &sound(engine, clips().low, true, 0.5f);
    sounds.HighEngine = &sound(engine, clips().high, true, 0.0f);
    sounds.nitro = &sound(engine, clips().boost, true, 0.0f);
    sounds.nitro->playOnStart = false;
    sounds.switchGear = &sound(engine, clips().gear, false, 1.0f);

    CarParticles particles;
    particles.brakeParticlePerfab = std::string(kWheelDustTemplate);
    particles.shiftParticle1 = &flame(w, car, "BoostFlameRight", {0.3f, kWheelY + 0.1f, rear - 0.1f});
    particles.shiftParticle2 = &flame(w, car, "BoostFlameLeft", {-0.3f, kWheelY + 0.1f, rear - 0.1f});

    CarSetting setting = tuning;
    configureGround(setting);
    // Viewpoints for the camera switch: bonnet, front bumper, rear three-quarter.
    setting.cameraSwitchView.push_back(&part(w, car, "ViewBonnet", {0, cabinY, look.chassis.z * 0.25f}));
    setting.cameraSwitchView.push_back(&part(w, car, "ViewBumper", {0, chassisY, front + 0.1f}));
    setting.cameraSwitchView.push_back(
        &part(w, car, "ViewRear", {look.chassis.x, cabinY + 0.6f, rear - 2.5f}, Quat::euler(10, -20, 0)));

    // Cabin steering wheel: its own Z is the column, so the controller's roll spins it.
    SceneObject& steering = part(w, car, "SteeringWheel", {-0.35f, cabinY - 0.1f, look.cabinOffset + look.cabin.z * 0.3f},
                                 Quat::euler(20, 0, 0));
    SceneObject& rim = part(w, steering, "Rim", {}, Quat::euler(90, 0, 0));
    shape(rim, vel::Mesh::cylinder(0.18f, 0.04f, 16), vel::Material::make({0.08f, 0.08f, 0.08f, 1}, "rim"));
    setting.carSteer = &steering;

    VehicleControl& vc = car.add<VehicleControl>();
    vc.controlMode = ControlMode::touch;
    vc.carWheels.wheels = {frontDrive, &fr, &fl, backDrive, &br, &bl};
    vc.carWheels.setting.Radius = look.wheelRadius;
    vc.carLights = std::move(lights);
    vc.carSounds = sounds;
    vc.carParticles = particles;
    vc.carSetting = std::move(setting);
    vc.setEnabled(false);

    // Online identity and replication of the car, and its owner's paint in a map.
    car.add<vel::NetworkView>();
    car.add<CarLagCompensation>();
    car.add<RemoteWheelVisuals>();
    for (const CarTemplateInfo& info : kCars)
        if (info.templateName == look.name) ensureColorPainter(car, info.vehicleID, kCarBodyPart);
    return car;
}

SceneObject& buildWheelDust(World& w) {
    SceneObject& o = w.create(std::string(kWheelDustTemplate));
    vel::ParticleEmitter& e = o.add<vel::ParticleEmitter>();
    e.playOnStart = false;
    e.emissionRate = 40.0f;
    e.startSize = 0.35f;
    e.endSize = 1.4f;
    e.startLifetime = 1.2f;
    e.startSpeed = 1.2f;
    e.spreadAngle = 70.0f;
    e.gravity = -0.05f;
    e.fadeOut = 1.0f;
    e.maxParticles = 120;
    return o;
}

} // namespace

std::span<const CarTemplateInfo> carTemplates() { return kCars; }

void registerCarTemplates(World& world) {
    world.registerTemplate(std::string(kWheelDustTemplate), buildWheelDust);

    world.registerTemplate(std::string(kHatchbackTemplate), [](World& w) -> SceneObject& {
        CarLook look{"Hatchback", {1.7f, 0.62f, 3.8f}, {1.5f, 0.6f, 2.0f}, -0.3f, 1.46f, 2.45f, 0.32f, 0.22f, 1150,
                     {0.95f, 0.72f, 0.12f, 1}};
        CarSetting s;
        s.carPower = 110.0f;
        s.shiftPower = 140.0f;
        s.nitroPower = 1250.0f;
        s.maxSteerAngle = 28.0f;
        s.LimitForwardSpeed = 190.0f;
        return buildCar(w, look, s, true, false);
    });

    world.registerTemplate(std::string(kSportsCarTemplate), [](World& w) -> SceneObject& {
        CarLook look{"SportsCar", {1.9f, 0.5f, 4.4f}, {1.45f, 0.45f, 1.8f}, -0.45f, 1.62f, 2.65f, 0.36f, 0.3f, 1300,
                     {0.8f, 0.06f, 0.08f, 1}};
        CarSetting s;
        s.carPower = 150.0f;
        s.shiftPower = 190.0f;
        s.nitroPower = 1450.0f;
        s.brakePower = 9000.0f;
        s.maxSteerAngle = 22.0f;
        s.LimitForwardSpeed = 260.0f;
        // Top gear puts the limit near 4000 rpm: on 2.6 the engine ran into its cap at about 215.
        s.gears = {-10.0f, 9.0f, 6.2f, 4.4f, 3.2f, 2.3f, 1.6f};
        s.shiftUpRPM = 2800.0f;
        return buildCar(w, look, s, false, true);
    });

    world.registerTemplate(std::string(kPoliceCarTemplate), [](World& w) -> SceneObject& {
        CarLook look{"PoliceCar", {1.85f, 0.68f, 4.7f}, {1.6f, 0.62f, 2.3f}, -0.35f, 1.58f, 2.8f, 0.35f, 0.25f, 1500,
                     {0.95f, 0.95f, 0.97f, 1}};
        look.cabinTint = {0.05f, 0.07f, 0.12f, 1};
        look.police = true;
        CarSetting s;
        s.carPower = 135.0f;
        s.shiftPower = 165.0f;
        s.nitroPower = 1650.0f;
        s.LimitForwardSpeed = 230.0f;
        s.LimitBackwardSpeed = 50.0f;
        // A sixth gear puts the limit near 4600 rpm: on the default 2.5 it lay past the engine's cap.
        s.gears = {-10.0f, 9.0f, 6.0f, 4.5f, 3.0f, 2.5f, 2.0f};
        return buildCar(w, look, s, true, true);
    });
}

} // namespace game
