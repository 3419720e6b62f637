/*
 * Fits a finished car with lights, siren and damage by looking up its named parts and adding
 * components to them. equipCar runs three independent steps, and each finds its parts by name, so
 * the body, bumpers and lamps must already exist under the car. The police and damage steps add
 * nothing when their part is absent. Sound clips come from one shared set.
 */
#include "game/content/car_equipment.h"

#include <string>

#include "game/content/cars.h"
#include "game/vehicle/player_front_lights.h"
#include "game/vehicle/police_lights.h"
#include "game/vehicle/vehicle_damage.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::SceneObject;

namespace {

struct Clips {
    std::vector<std::shared_ptr<vel::AudioClip>> crashes{vel::ClipGenerator::crash(0), vel::ClipGenerator::crash(1),
                                                         vel::ClipGenerator::crash(2)};
    std::vector<std::shared_ptr<vel::AudioClip>> sirens{vel::ClipGenerator::siren(0), vel::ClipGenerator::siren(1),
                                                        vel::ClipGenerator::siren(2)};
};

// Made once: every car copy shares the samples.
const Clips& clips() {
    static const Clips c;
    return c;
}

// Same spatial blend and 80 m range as the engine sounds in cars.cpp; only the volume differs by
// use.
vel::AudioSource& positional(SceneObject& o, float volume) {
    vel::AudioSource& a = o.add<vel::AudioSource>();
    a.volume = volume;
    a.spatialBlend = 1.0f;
    a.maxDistance = 80.0f;
    return a;
}

// Looks at direct children only and appends to `out` without clearing it. An empty name matches
// every child; a null parent adds nothing.
void lightsUnder(SceneObject* parent, std::string_view name, std::vector<vel::Ref<vel::Light>>& out) {
    if (!parent) return;
    for (SceneObject* c : parent->children())
        if (name.empty() || c->name() == name)
            if (auto* l = c->get<vel::Light>()) out.push_back(l);
}

void addHeadLights(SceneObject& car) {
    PlayerFrontLights& front = car.add<PlayerFrontLights>();
    lightsUnder(car.findChild(kHeadLightsPart), {}, front.lights);
}

// The light bar itself marks a police car: buildLamps creates it only when `look.police` is set,
// so other cars return early.
void addPoliceLights(SceneObject& car) {
    SceneObject* bar = car.findChild(kPoliceLightsPart);
    if (!bar) return;
    PoliceLights& police = car.add<PoliceLights>();
    // These names must match the lens objects buildLamps creates under the bar, or the lists stay
    // empty.
    lightsUnder(bar, "RedLight", police.RedLights);
    lightsUnder(bar, "BlueLight", police.BlueLights);
    vel::AudioSource& siren = positional(*bar, 0.7f);
    siren.loop = true;
    police.policeAudioSource = &siren;
    police.policeAudioClips = clips().sirens;
    // A police car drives quiet and dark until its driver switches the bar on (E, or the
    // camera's police-light switch), which starts from off.
    police.activeLight = false;
}

void addDamage(vel::World& w, SceneObject& car, const CarDamageModel& damage) {
    SceneObject* shell = car.findChild(kCarBodyPart);
    if (!shell) return;
    if (damage.shellGivesEverywhere) {
        // This goes on the shell object, not the car root, and `damage.crashSound` is ignored on
        // this path.
        MeshesDeformation& d = shell->add<MeshesDeformation>();
        // The shell is a few metres of mesh: a wider, deeper give than the component's defaults
        // (made for a small part) reads as a dent from the chase camera.
        d.deformRadius = 0.5f;
        d.maxDeform = 0.12f;
        d.collisionSounds = clips().crashes;
        return;
    }
    VehicleDamage& d = car.add<VehicleDamage>();
    if (auto* r = shell->get<vel::MeshRenderer>()) d.optionalMeshList.push_back(r);
    // Names as given in addTrim; a missing bumper is skipped.
    for (std::string_view part : {"BumperFront", "BumperRear"})
        if (SceneObject* b = car.findChild(part))
            if (auto* r = b->get<vel::MeshRenderer>()) d.optionalMeshList.push_back(r);
    SceneObject& crash = w.create("CrashSound", &car);
    vel::AudioSource& sound = positional(crash, 1.0f);
    const size_t clip = static_cast<size_t>(damage.crashSound);
    // A negative crashSound turns into a huge size_t, so it falls back to clip 0 just as 3 or more
    // does; the police car's 1 picks the second clip.
    sound.clip = clips().crashes[clip < clips().crashes.size() ? clip : 0];
    d.crashSound = &sound;
}

} // namespace

void equipCar(vel::World& world, SceneObject& car, const CarDamageModel& damage) {
    addHeadLights(car);
    addPoliceLights(car);
    addDamage(world, car, damage);
}

} // namespace game
