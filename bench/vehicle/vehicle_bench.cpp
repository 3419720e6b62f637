// Cost of one physics step of driving cars on the test track: every car's drive step and
// feedback plus the physics world, for 1 and 20 cars of each template, cruising at full throttle.
// Reported per step and per car-step. The cars run on the clear asphalt behind the start (no
// patch, ramp or wall there) and are moved back together into their lanes, speed kept, before the first reaches
// the start line, outside the timing: every timed step is a car rolling on the road.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"

namespace {

namespace tt = game::test_track;
constexpr float kFromZ = 20.0f - tt::kRunBack;  // m: where the cars start and are moved back to
constexpr float kToZ = -20.0f;                  // m: before the start line and the patches beyond it

void driveStep(benchmark::State& state, std::string_view carTemplate) {
    const int cars = static_cast<int>(state.range(0));
    vel::World world;
    game::registerCarTemplates(world);
    game::buildTestTrackGround(world);
    std::vector<vel::RigidBody*> bodies;
    std::vector<float> lanes;
    for (int i = 0; i < cars; ++i) {
        // Side by side, 8 m apart, across the asphalt.
        const vel::Vec3 at{-80.0f + 8.0f * static_cast<float>(i), tt::kStart.y, kFromZ};
        vel::SceneObject* car = world.instantiate(carTemplate, at);
        auto* vc = car->get<game::VehicleControl>();
        vc->takeControl();
        vc->intent().accelForward = 1.0f;
        vc->setEnabled(true);
        bodies.push_back(car->get<vel::RigidBody>());
        lanes.push_back(at.x);
    }
    world.advance(50, vel::Time::kFixedStep);  // settled and rolling
    int movedBack = 0;
    float lowest = 1e9f;  // m: a car that left the road would fall below the asphalt
    for (auto _ : state) {
        world.runFrame(vel::Time::kFixedStep);  // exactly one physics step
        if (bodies.front()->position().z < kToZ) continue;
        state.PauseTiming();
        ++movedBack;
        for (vel::RigidBody* b : bodies) lowest = std::min(lowest, b->position().y);
        const float back = bodies.front()->position().z - kFromZ;
        for (size_t i = 0; i < bodies.size(); ++i) {
            // Back into its own lane too: over many kilometres a car drifts towards the edge.
            vel::RigidBody* b = bodies[i];
            const vel::Vec3 v = b->velocity(), w = b->angularVelocity(), p = b->position();
            b->teleport({lanes[i], p.y, p.z - back}, b->rotation());
            b->setVelocity(v);
            b->setAngularVelocity(w);
        }
        state.ResumeTiming();
    }
    for (vel::RigidBody* b : bodies) lowest = std::min(lowest, b->position().y);
    state.counters["moved_back"] = movedBack;
    state.counters["lowest_y"] = lowest;
    state.SetItemsProcessed(state.iterations() * cars);
    state.counters["per_car_step"] = benchmark::Counter(static_cast<double>(state.iterations() * cars),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Hatchback(benchmark::State& s) { driveStep(s, game::kHatchbackTemplate); }
void SportsCar(benchmark::State& s) { driveStep(s, game::kSportsCarTemplate); }
void PoliceCar(benchmark::State& s) { driveStep(s, game::kPoliceCarTemplate); }

BENCHMARK(Hatchback)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(SportsCar)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(PoliceCar)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
