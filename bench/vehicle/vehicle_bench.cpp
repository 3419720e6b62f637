// Cost of one physics step of driving cars on the test track: every car's drive step and
// feedback plus the physics world, for 1 and 20 cars of each template, cruising at full throttle.
// Reported per step and per car-step.
#include <benchmark/benchmark.h>

#include <string_view>

#include "game/content/cars.h"
#include "game/content/test_track.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"

namespace {

void driveStep(benchmark::State& state, std::string_view carTemplate) {
    const int cars = static_cast<int>(state.range(0));
    vel::World world;
    game::registerCarTemplates(world);
    game::buildTestTrackGround(world);
    for (int i = 0; i < cars; ++i) {
        // Side by side, 8 m apart, across the straight.
        const vel::Vec3 at{-80.0f + 8.0f * static_cast<float>(i), 0.9f, 0.0f};
        vel::SceneObject* car = world.instantiate(carTemplate, at);
        auto* vc = car->get<game::VehicleControl>();
        vc->activeControl = true;
        vc->accelFwd = 1.0f;
        vc->setEnabled(true);
    }
    world.advance(50, vel::Time::kFixedStep);  // settled and rolling
    for (auto _ : state) world.runFrame(vel::Time::kFixedStep);  // exactly one physics step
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
