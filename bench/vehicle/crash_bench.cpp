// Cost of the physics steps around a crash into a wall, with the car's body damage and without
// it: each iteration sets a fresh car going at 15 m/s two metres before the test track's wall
// and times the 15 steps (0.3 s) that take it into the wall. The damage dents the drawn mesh only, so the two
// should cost about the same; a collider rebuilt per hit would show here.
#include <benchmark/benchmark.h>

#include <string_view>

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "game/vehicle/vehicle_damage.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace {

constexpr float kSpeed = 15.0f;      // m/s toward the wall
constexpr float kRunUp = 2.0f;       // m from the bumper to the wall when timing starts
constexpr int kTimedSteps = 15;

void crash(benchmark::State& state, std::string_view carTemplate) {
    const bool damage = state.range(0) != 0;
    long dents = 0;  // iterations whose shell was dented in the timed steps
    for (auto _ : state) {
        state.PauseTiming();
        vel::World world;
        game::registerCarTemplates(world);
        game::buildTestTrackGround(world);
        // In front of the wall, facing it: the wall's near face is 0.3 m before its centre.
        const vel::Vec3 wall = game::test_track::kWallCentre;
        vel::SceneObject* car = world.instantiate(carTemplate, {wall.x, 0.9f, wall.z - 0.3f - 2.6f - kRunUp});
        if (!damage) {
            if (auto* d = car->get<game::VehicleDamage>()) world.destroy(*d);
            for (auto* m : car->getAllInChildren<game::MeshesDeformation>()) world.destroy(*m);
        }
        world.advance(25, vel::Time::kFixedStep);  // settled on the springs
        auto* body = car->get<vel::RigidBody>();
        body->setVelocity({0, 0, kSpeed});
        auto* shell = car->findChild(game::kCarBodyPart)->get<vel::MeshRenderer>();
        const vel::Mesh* before = shell->mesh.get();
        const uint64_t version = before->version();
        state.ResumeTiming();
        for (int i = 0; i < kTimedSteps; ++i) world.runFrame(vel::Time::kFixedStep);
        state.PauseTiming();
        dents += shell->mesh.get() != before || shell->mesh->version() != version;
        state.ResumeTiming();
    }
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(state.iterations() * kTimedSteps),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["dented"] = static_cast<double>(dents) / static_cast<double>(state.iterations());
}

void CrashHatchback(benchmark::State& s) { crash(s, game::kHatchbackTemplate); }
void CrashSportsCar(benchmark::State& s) { crash(s, game::kSportsCarTemplate); }

// Arg 1: with the template's damage; 0: the damage component removed.
BENCHMARK(CrashHatchback)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(40);
BENCHMARK(CrashSportsCar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(40);

} // namespace
