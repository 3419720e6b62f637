#include "game/content/cars.h"

#include <array>
#include <string>
#include <vector>

#include "game/content/car_bodies.h"
#include "game/content/car_equipment.h"
#include "game/content/social_content.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/netsync/remote_wheel_visuals.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/progression/vehicle_on_car_score_taker.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/lamp_glow.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"
#include "platform/core/shared_resources.h"


namespace game {

using vel::Color;
using vel::Quat;
using vel::SceneObject;
using vel::Vec3;
using vel::Vec2;
using vel::World;

namespace {

constexpr std::array<CarTemplateInfo, 3> kCars{{
    {kHatchbackTemplate, 1.0f},
    {kSportsCarTemplate, 2.0f},
    {kPoliceCarTemplate, 3.0f},
}};

// Height of the wheel centres (and the wheel collider objects) below the car's origin.
constexpr float kWheelY = -0.25f;

// How a car is drawn: its lofted shell (car space, y from the car's origin) and where its lamps
// and trim sit. Only what is seen: the colliders keep the chassis and cabin boxes.
struct BodyStyle {
    BodyProfile shell;
    float headY = 0, tailY = 0;  // lamp heights
    float lampInset = 0.0f;      // lamp centres this far inside the body's ends: the lenses stand proud
    float lampX = 0.55f;
    float bumperY = -0.15f;
    float mirrorF = 0.7f;        // length fraction of the windscreen's foot
    bool spoiler = false;
};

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
    BodyStyle style;          // the drawn shell, lamps and trim
    CarDamageModel damage;
};

// The sill line with arches over both axles (length fractions `rear`, `front`).
std::vector<vel::Vec2> sill(float bottom, float endLift, float rear, float front, float arch, float span) {
    return {{0.0f, bottom + endLift},    {0.05f, bottom},        {rear - span, bottom}, {rear - span * 0.55f, arch},
            {rear + span * 0.55f, arch}, {rear + span, bottom},  {front - span, bottom}, {front - span * 0.55f, arch},
            {front + span * 0.55f, arch}, {front + span, bottom}, {0.95f, bottom},       {1.0f, bottom + endLift}};
}

BodyStyle sportsCarStyle() {
    BodyStyle b;
    // Low and wide: long bonnet, fastback roof, a wing on the tail.
    b.shell.length = 4.4f;
    b.shell.top = {{0.0f, 0.22f}, {0.05f, 0.32f}, {0.2f, 0.38f}, {0.32f, 0.56f}, {0.44f, 0.65f},
                   {0.55f, 0.64f}, {0.67f, 0.3f}, {0.93f, 0.16f}, {1.0f, 0.02f}};
    b.shell.bottom = sill(-0.3f, 0.14f, 0.199f, 0.801f, 0.16f, 0.105f);
    b.shell.halfWidth = {{0.0f, 0.84f}, {0.08f, 0.95f}, {0.3f, 0.95f}, {0.6f, 0.92f}, {0.92f, 0.9f}, {1.0f, 0.76f}};
    b.shell.belt = 0.3f;
    b.shell.glassFrom = 0.27f;
    b.shell.glassTo = 0.67f;
    b.shell.roofFrom = 0.4f;
    b.shell.roofTo = 0.56f;
    b.shell.tumble = 0.3f;
    b.headY = 0.12f;
    b.tailY = 0.26f;
    b.lampX = 0.62f;
    b.bumperY = -0.18f;
    b.mirrorF = 0.66f;
    b.spoiler = true;
    return b;
}

BodyStyle policeCarStyle() {
    BodyStyle b;
    // A three-box saloon: bonnet, upright cabin, a boot behind it.
    b.shell.length = 4.7f;
    b.shell.top = {{0.0f, 0.32f}, {0.04f, 0.44f}, {0.17f, 0.47f}, {0.28f, 0.95f}, {0.34f, 1.0f},
                   {0.55f, 1.0f}, {0.67f, 0.46f}, {0.94f, 0.37f}, {1.0f, 0.2f}};
    b.shell.bottom = sill(-0.3f, 0.12f, 0.202f, 0.798f, 0.15f, 0.085f);
    b.shell.halfWidth = {{0.0f, 0.8f}, {0.05f, 0.9f}, {0.95f, 0.9f}, {1.0f, 0.8f}};
    b.shell.belt = 0.45f;
    b.shell.glassFrom = 0.18f;
    b.shell.glassTo = 0.67f;
    b.shell.roofFrom = 0.3f;
    b.shell.roofTo = 0.56f;
    b.shell.tumble = 0.2f;
    b.headY = 0.22f;
    b.tailY = 0.3f;
    b.lampX = 0.6f;
    b.bumperY = -0.12f;
    b.mirrorF = 0.67f;
    return b;
}

BodyStyle hatchbackStyle() {
    BodyStyle b;
    // The hatchback: short bonnet, tall roof running to an upright tailgate.
    b.shell.length = 3.8f;
    b.shell.top = {{0.0f, 0.5f}, {0.04f, 0.84f}, {0.12f, 0.92f}, {0.55f, 0.92f}, {0.72f, 0.37f},
                   {0.95f, 0.27f}, {1.0f, 0.1f}};
    b.shell.bottom = sill(-0.3f, 0.14f, 0.177f, 0.822f, 0.12f, 0.1f);
    b.shell.halfWidth = {{0.0f, 0.74f}, {0.06f, 0.84f}, {0.94f, 0.84f}, {1.0f, 0.72f}};
    b.shell.belt = 0.37f;
    b.shell.glassFrom = 0.035f;
    b.shell.glassTo = 0.72f;
    b.shell.roofFrom = 0.12f;
    b.shell.roofTo = 0.56f;
    b.shell.tumble = 0.22f;
    b.headY = 0.17f;
    b.tailY = 0.32f;
    b.lampX = 0.55f;
    b.bumperY = -0.14f;
    b.mirrorF = 0.71f;
    return b;
}

SceneObject& part(World& w, SceneObject& parent, std::string name, Vec3 pos, Quat rot = {}) {
    SceneObject& o = w.create(std::move(name), &parent);
    o.setLocalPosition(pos);
    o.setLocalRotation(rot);
    return o;
}

void shape(SceneObject& o, std::shared_ptr<vel::Mesh> mesh, std::shared_ptr<vel::Material> mat) {
    o.add<vel::MeshRenderer>(std::move(mesh), std::move(mat));
}

// Every car copy of every world shows the same shells, tyres and trim: made once per process.
// (Body damage makes a dented car's mesh its own before it moves a vertex.)
std::shared_ptr<vel::Mesh> sharedRoundedBox(Vec3 size, float bevel) {
    return vel::sharedResource<vel::Mesh>(vel::ResourceKey("car rounded box").add(size).add(bevel).text(),
                                          [&] { return roundedBox(size, bevel); });
}

std::shared_ptr<vel::Mesh> sharedTyre(float radius, float width, bool outwardPlusX) {
    return vel::sharedResource<vel::Mesh>(
        vel::ResourceKey("car tyre").add(radius).add(width).add(outwardPlusX).text(),
        [&] { return tyreWithRim(radius, width, outwardPlusX); });
}

std::shared_ptr<vel::Mesh> sharedShell(const BodyProfile& p, int stations, int ring) {
    vel::ResourceKey key("car shell");
    key.add(p.length).add(p.belt).add(p.glassFrom).add(p.glassTo).add(p.roofFrom).add(p.roofTo).add(p.tumble);
    for (const auto* curve : {&p.top, &p.bottom, &p.halfWidth}) {
        key.add(curve->size());
        for (vel::Vec2 v : *curve) key.add(v);
    }
    key.add(stations).add(ring);
    return vel::sharedResource<vel::Mesh>(key.text(), [&] { return loftBody(p, stations, ring); });
}

std::shared_ptr<vel::Mesh> sharedBox(Vec3 size) {
    return vel::sharedResource<vel::Mesh>(vel::ResourceKey("car box").add(size).text(),
                                          [&] { return vel::Mesh::box(size); });
}

std::shared_ptr<vel::Mesh> sharedCylinder(float radius, float height, int segments) {
    return vel::sharedResource<vel::Mesh>(vel::ResourceKey("car cylinder").add(radius).add(height).add(segments).text(),
                                          [&] { return vel::Mesh::cylinder(radius, height, segments); });
}

// A lens whose glow follows its light (full at `full` intensity, `idle` of it while off).
void lens(SceneObject& o, Vec3 size, Color c, float full, float idle, float bright = 1.5f) {
    auto m = vel::Material::make(c * 0.5f + Color{0.2f, 0.2f, 0.2f, 0.5f}, "lamp");
    m->smoothness = 0.9f;
    shape(o, sharedRoundedBox(size, 0.03f), m);
    vel::LampGlow& g = o.add<vel::LampGlow>();
    g.glow = c * bright;
    g.fullIntensity = full;
    g.offLevel = idle;
}

// A rear lamp: the light reaches only the bumper and the ground just behind it; the lens glows.
vel::Light& lamp(World& w, SceneObject& parent, std::string name, Vec3 pos, Color c, float range, float idle) {
    SceneObject& o = part(w, parent, std::move(name), pos);
    lens(o, {0.3f, 0.1f, 0.06f}, c, 8.0f, idle);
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

// The painted shell over the chassis collider, the cabin collider and what is seen through the
// glass. Heights the other parts stand on come back with it.
struct BodyParts {
    float chassisY = 0;  // centre height of the chassis box
    float cabinY = 0;    // centre height of the cabin box
    std::shared_ptr<vel::Material> trim;
};

BodyParts buildBody(World& w, SceneObject& car, const CarLook& look) {
    // Lower body: its bottom sits a little below the wheel centres, as a car's sills do.
    const float chassisBottom = kWheelY - 0.05f;
    const float chassisY = chassisBottom + look.chassis.y * 0.5f;
    const BodyStyle& style = look.style;
    auto paint = vel::Material::make(look.paint, std::string(look.name) + " paint");
    paint->smoothness = 0.82f;
    auto glass = vel::Material::make({look.cabinTint.r, look.cabinTint.g, look.cabinTint.b, 0.78f}, "glass");
    glass->smoothness = 0.95f;
    glass->transparent = true;
    auto trim = vel::Material::make({0.09f, 0.09f, 0.1f, 1}, "trim");
    trim->smoothness = 0.35f;
    SceneObject& shell = part(w, car, std::string(kCarBodyPart), {0, chassisY, 0});
    {
        BodyProfile p = style.shell;
        // The profile is in car space; the shell object sits at the chassis centre.
        for (auto& v : p.top) v.y -= chassisY;
        for (auto& v : p.bottom) v.y -= chassisY;
        p.belt -= chassisY;
        vel::MeshRenderer& r = shell.add<vel::MeshRenderer>(sharedShell(p, 64, 28), paint);
        r.materials.push_back(glass);
    }
    shell.add<vel::BoxCollider>().setSize(look.chassis);

    const float cabinY = chassisBottom + look.chassis.y + look.cabin.y * 0.5f;
    SceneObject& cabin = part(w, car, "Cabin", {0, cabinY, look.cabinOffset});
    cabin.add<vel::BoxCollider>().setSize(look.cabin);
    // Seats and dashboard behind the glass.
    SceneObject& inside = part(w, cabin, "Interior", {0, -look.cabin.y * 0.2f, 0});
    shape(inside, sharedBox({look.cabin.x * 0.85f, look.cabin.y * 0.5f, look.cabin.z * 0.8f}),
          vel::Material::make({0.06f, 0.06f, 0.07f, 1}, "interior"));

    return {chassisY, cabinY, trim};
}

// Bumpers, mirrors and, on a style with one, a wing on two posts.
void addTrim(World& w, SceneObject& car, const BodyStyle& style, const std::shared_ptr<vel::Material>& trim) {
    const float halfLength = style.shell.length * 0.5f;
    auto widthAt = [&](float f) {
        float best = 0;
        for (const auto& v : style.shell.halfWidth)
            if (v.x <= f) best = v.y;
        return best;
    };
    for (int end : {-1, 1}) {
        SceneObject& b = part(w, car, end > 0 ? "BumperFront" : "BumperRear",
                              {0, style.bumperY, end * (halfLength - 0.06f)});
        shape(b, sharedRoundedBox({widthAt(0.5f) * 2.0f - 0.1f, 0.2f, 0.24f}, 0.07f), trim);
    }
    const float mirrorZ = -halfLength + style.mirrorF * style.shell.length;
    for (int side : {-1, 1}) {
        SceneObject& m = part(w, car, side > 0 ? "MirrorRight" : "MirrorLeft",
                              {side * (widthAt(style.mirrorF) + 0.06f), style.shell.belt + 0.08f, mirrorZ - 0.1f});
        shape(m, sharedRoundedBox({0.16f, 0.11f, 0.08f}, 0.03f), trim);
    }
    if (style.spoiler) {
        const float deckY = 0.38f, wingZ = -halfLength + 0.22f;
        SceneObject& wing = part(w, car, "Spoiler", {0, deckY + 0.2f, wingZ});
        shape(wing, sharedRoundedBox({1.6f, 0.05f, 0.3f}, 0.02f), trim);
        for (float x : {-0.55f, 0.55f}) {
            SceneObject& post = part(w, wing, "SpoilerPost", {x, -0.11f, 0.04f});
            shape(post, sharedRoundedBox({0.05f, 0.2f, 0.12f}, 0.015f), trim);
        }
    }

}

struct WheelModels {
    SceneObject *fr, *fl, *br, *bl;
};

// Wheel models: direct children, so their local heights are the collider heights.
WheelModels buildWheels(World& w, SceneObject& car, const CarLook& look) {
    auto tyreRight = sharedTyre(look.wheelRadius, look.wheelWidth, true);
    auto tyreLeft = sharedTyre(look.wheelRadius, look.wheelWidth, false);
    auto rubber = vel::Material::make({0.12f, 0.12f, 0.13f, 1}, "tyre");
    rubber->smoothness = 0.15f;
    auto alloy = vel::Material::make({0.78f, 0.79f, 0.82f, 1}, "rim");
    alloy->smoothness = 0.85f;
    const float hx = look.track * 0.5f, hz = look.wheelbase * 0.5f;
    auto wheel = [&](const char* name, float x, float z) -> SceneObject& {
        SceneObject& o = part(w, car, name, {x, kWheelY, z});
        vel::MeshRenderer& r = o.add<vel::MeshRenderer>(x > 0 ? tyreRight : tyreLeft, rubber);
        r.materials.push_back(alloy);
        return o;
    };
    SceneObject& fr = wheel("FrontRight", hx, hz);
    SceneObject& fl = wheel("FrontLeft", -hx, hz);
    SceneObject& br = wheel("BackRight", hx, -hz);
    SceneObject& bl = wheel("BackLeft", -hx, -hz);

    return {&fr, &fl, &br, &bl};
}

// Brake and reverse lamps, the head lights and a police car's light bar.
CarLights buildLamps(World& w, SceneObject& car, const CarLook& look, const BodyParts& body) {
    const BodyStyle& style = look.style;
    const float cabinY = body.cabinY;
    const auto& trim = body.trim;
    const float halfLength = style.shell.length * 0.5f;
    const float lampRear = -halfLength + style.lampInset, lampFront = halfLength - style.lampInset;
    const float lampX = style.lampX;

    CarLights lights;
    const Color red{1, 0.08f, 0.05f, 1};
    lights.brakeLights.push_back(&lamp(w, car, "BrakeLightRight", {lampX, style.tailY, lampRear}, red, 1.4f, 0.18f));
    lights.brakeLights.push_back(&lamp(w, car, "BrakeLightLeft", {-lampX, style.tailY, lampRear}, red, 1.4f, 0.18f));
    lights.reverseLights.push_back(
        &lamp(w, car, "ReverseLight", {0, style.tailY - 0.1f, lampRear}, {1, 1, 0.95f, 1}, 3.0f, 0.02f));

    // Head lights, switched by the car-lights component (which sets their reach from the
    // player's setting); aimed just below level, so the beam runs far down the road while its
    // lower half lights the road right in front.
    SceneObject& heads = part(w, car, std::string(kHeadLightsPart), {0, style.headY, lampFront});
    for (float x : {lampX, -lampX}) {
        SceneObject& o = part(w, heads, x > 0 ? "HeadLightRight" : "HeadLightLeft", {x, 0, 0}, Quat::euler(3, 0, 0));
        lens(o, {0.34f, 0.11f, 0.07f}, {1, 0.97f, 0.88f, 1}, 4.0f, 0.15f);
        vel::Light& l = o.add<vel::Light>(vel::LightType::Spot);
        l.color = {1.0f, 0.96f, 0.86f, 1};
        l.intensity = 4.0f;
        l.range = 50.0f;
        l.spotAngle = 70.0f;
        l.setEnabled(false);
    }

    if (look.police) {
        const float roof = cabinY + look.cabin.y * 0.5f;
        SceneObject& bar = part(w, car, std::string(kPoliceLightsPart), {0, roof + 0.06f, look.cabinOffset});
        shape(bar, sharedRoundedBox({1.15f, 0.1f, 0.28f}, 0.04f), trim);
        for (float x : {-0.3f, 0.3f}) {
            const bool red = x < 0;
            SceneObject& o = part(w, bar, red ? "RedLight" : "BlueLight", {x, 0.07f, 0});
            const Color c = red ? Color{1, 0.1f, 0.1f, 1} : Color{0.1f, 0.3f, 1, 1};
            // Bright enough to read against a sunlit roof: the lens glows well past white.
            lens(o, {0.46f, 0.1f, 0.24f}, c, 4.0f, 0.06f, 5.0f);
            vel::Light& l = o.add<vel::Light>(vel::LightType::Point);
            l.color = c;
            l.intensity = 4.0f;
            l.range = 12.0f;
            l.setEnabled(false);
        }
    }

    return lights;
}

CarSounds buildSounds(World& w, SceneObject& car, const CarLook& look) {
    CarSounds sounds;
    SceneObject& engine = part(w, car, "Engine", {0, 0, look.chassis.z * 0.3f});
    sounds.IdleEngine = &sound(engine, clips().idle, true, 1.0f);
    sounds.LowEngine = &sound(engine, clips().low, true, 0.5f);
    sounds.HighEngine = &sound(engine, clips().high, true, 0.0f);
    sounds.nitro = &sound(engine, clips().boost, true, 0.0f);
    sounds.nitro->playOnStart = false;
    sounds.switchGear = &sound(engine, clips().gear, false, 1.0f);

    return sounds;
}

CarParticles buildParticles(World& w, SceneObject& car, float rear) {
    CarParticles particles;
    particles.brakeParticlePrefab = std::string(kWheelDustTemplate);
    particles.shiftParticle1 = &flame(w, car, "BoostFlameRight", {0.3f, kWheelY + 0.1f, rear - 0.1f});
    particles.shiftParticle2 = &flame(w, car, "BoostFlameLeft", {-0.3f, kWheelY + 0.1f, rear - 0.1f});

    return particles;
}

// The tuning with its ground kinds, the camera's viewpoints and the cabin steering wheel.
CarSetting fitOut(World& w, SceneObject& car, const CarLook& look, const CarSetting& tuning, const BodyParts& body) {
    const float rear = -look.chassis.z * 0.5f - 0.02f;
    const float front = look.chassis.z * 0.5f + 0.02f;
    const float chassisY = body.chassisY, cabinY = body.cabinY;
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
    shape(rim, sharedCylinder(0.18f, 0.04f, 16), vel::Material::make({0.08f, 0.08f, 0.08f, 1}, "rim"));
    setting.carSteer = &steering;

    return setting;
}

SceneObject& buildCar(World& w, const CarLook& look, const CarSetting& tuning, bool frontDrive, bool backDrive) {
    SceneObject& car = w.create(std::string(look.name));
    car.setTag("Player");

    vel::RigidBody& rb = car.add<vel::RigidBody>();
    rb.setMass(look.mass);
    rb.setAngularDrag(0.1f);

    const BodyParts body = buildBody(w, car, look);
    addTrim(w, car, look.style, body.trim);
    const WheelModels wheels = buildWheels(w, car, look);
    CarLights lights = buildLamps(w, car, look, body);
    const CarSounds sounds = buildSounds(w, car, look);
    const float rear = -look.chassis.z * 0.5f - 0.02f;
    const CarParticles particles = buildParticles(w, car, rear);
    CarSetting setting = fitOut(w, car, look, tuning, body);

    VehicleControl& vc = car.add<VehicleControl>();
    vc.controlMode = ControlMode::touch;
    vc.carWheels.wheels = {frontDrive, wheels.fr, wheels.fl, backDrive, wheels.br, wheels.bl};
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
    addCarSocialParts(w, car, body.cabinY + look.cabin.y * 0.5f);
    equipCar(w, car, look.damage);
    car.add<VehicleOnCarScoreTaker>();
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

// A car's own upgrade values: what it stores at its first start and its ceilings, each six
// steps of the garage's rows above the first value (engine 25, boost 20, top speed 10, brakes
// 2000 a step). The top-speed ceiling is what the fully upgraded engine reaches on top gear.
struct CarUpgrades {
    float carPower, shiftPower, maxSpeed, brakePower;  // first values
};
constexpr CarUpgrades kHatchbackUpgrades{50.0f, 60.0f, 180.0f, 10000.0f};
constexpr CarUpgrades kSportsCarUpgrades{55.0f, 70.0f, 230.0f, 12000.0f};
constexpr CarUpgrades kPoliceCarUpgrades{60.0f, 70.0f, 200.0f, 14000.0f};
constexpr float kStepsPerRow = 6.0f;

// The wheels' spin mass (kg each), lighter wheels passing more of the engine to the road, and
// the car's own first values and ceilings.
void tuneUpgrades(SceneObject& car, float wheelWeight, const CarUpgrades& u) {
    car.get<VehicleControl>()->carWheels.setting.Weight = wheelWeight;
    auto* p = car.get<VehicleColorPainter>();
    p->firstCarPower = u.carPower;
    p->firstShiftPower = u.shiftPower;
    p->firstMaxSpeed = u.maxSpeed;
    p->firstBrakePower = u.brakePower;
    p->maxCarPower = u.carPower + 25.0f * kStepsPerRow;
    p->maxShiftPower = u.shiftPower + 20.0f * kStepsPerRow;
    p->maxMaxSpeed = u.maxSpeed + 10.0f * kStepsPerRow;
    p->maxBrakePower = u.brakePower + 2000.0f * kStepsPerRow;
}

// A car's engine, boost, brake and speed values as its upgrades start them (stored at its first
// start, applied from the next), so the first drive already feels like every later one.
CarSetting startingSetting(const CarUpgrades& u) {
    CarSetting s;
    VehicleColorPainter::applyUpgradeValues(s, u.carPower, u.shiftPower, u.maxSpeed, u.brakePower);
    return s;
}

} // namespace

std::span<const CarTemplateInfo> carTemplates() { return kCars; }

void registerCarTemplates(World& world) {
    world.registerTemplate(std::string(kWheelDustTemplate), buildWheelDust);

    world.registerTemplate(std::string(kHatchbackTemplate), [](World& w) -> SceneObject& {
        CarLook look{.name = kHatchbackTemplate,
                     .chassis = {1.7f, 0.62f, 3.8f},
                     .cabin = {1.5f, 0.6f, 2.0f},
                     .cabinOffset = -0.3f,
                     .track = 1.46f,
                     .wheelbase = 2.45f,
                     .wheelRadius = 0.32f,
                     .wheelWidth = 0.22f,
                     .mass = 1150,
                     .paint = {0.95f, 0.72f, 0.12f, 1},
                     .style = hatchbackStyle(),
                     .damage = {.shellGivesEverywhere = false, .crashSound = 0}};
        CarSetting s = startingSetting(kHatchbackUpgrades);
        s.nitroPower = 1250.0f;
        s.tyreGrip = 1.7f;
        s.maxSteerAngle = 28.0f;
        SceneObject& car = buildCar(w, look, s, true, false);
        tuneUpgrades(car, 450.0f, kHatchbackUpgrades);
        return car;
    });

    world.registerTemplate(std::string(kSportsCarTemplate), [](World& w) -> SceneObject& {
        CarLook look{.name = kSportsCarTemplate,
                     .chassis = {1.9f, 0.5f, 4.4f},
                     .cabin = {1.45f, 0.45f, 1.8f},
                     .cabinOffset = -0.45f,
                     .track = 1.62f,
                     .wheelbase = 2.65f,
                     .wheelRadius = 0.36f,
                     .wheelWidth = 0.3f,
                     .mass = 1300,
                     .paint = {0.8f, 0.06f, 0.08f, 1},
                     .style = sportsCarStyle(),
                     .damage = {.shellGivesEverywhere = true, .crashSound = 0}};
        CarSetting s = startingSetting(kSportsCarUpgrades);
        s.nitroPower = 1450.0f;
        s.tyreGrip = 1.8f;
        s.maxSteerAngle = 22.0f;
        // Top gear puts the limit near 4000 rpm: on 2.6 the engine ran into its cap at about 215.
        s.gears = {-10.0f, 9.0f, 6.2f, 4.4f, 3.2f, 2.3f, 1.6f};
        s.shiftUpRPM = 2800.0f;
        SceneObject& car = buildCar(w, look, s, false, true);
        tuneUpgrades(car, 400.0f, kSportsCarUpgrades);
        return car;
    });

    world.registerTemplate(std::string(kPoliceCarTemplate), [](World& w) -> SceneObject& {
        CarLook look{.name = kPoliceCarTemplate,
                     .chassis = {1.85f, 0.68f, 4.7f},
                     .cabin = {1.6f, 0.62f, 2.3f},
                     .cabinOffset = -0.35f,
                     .track = 1.58f,
                     .wheelbase = 2.8f,
                     .wheelRadius = 0.35f,
                     .wheelWidth = 0.25f,
                     .mass = 1500,
                     .paint = {0.95f, 0.95f, 0.97f, 1},
                     .cabinTint = {0.05f, 0.07f, 0.12f, 1},
                     .police = true,
                     .style = policeCarStyle(),
                     .damage = {.shellGivesEverywhere = false, .crashSound = 1}};
        CarSetting s = startingSetting(kPoliceCarUpgrades);
        s.nitroPower = 1400.0f;
        s.tyreGrip = 1.7f;
        // A sixth gear puts the limit near 4600 rpm: on the default 2.5 it lay past the engine's cap.
        s.gears = {-10.0f, 9.0f, 6.0f, 4.5f, 3.0f, 2.5f, 2.0f};
        // Rear-driven: on four driven wheels the boost's engine power came through whole, over 1.5 g.
        SceneObject& car = buildCar(w, look, s, false, true);
        tuneUpgrades(car, 300.0f, kPoliceCarUpgrades);
        return car;
    });
}

} // namespace game
