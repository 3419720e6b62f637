// Cost of the audio system's frame work in a map (DriveGround with the player's car, headless):
// advancing every source and hearing it from the listener. Baseline in the same run: one search
// of all components for the listener, what each frame paid before listeners registered.
#include <benchmark/benchmark.h>

#include <memory>

#include "game/content/content.h"
#include "game/gamescene/game_center.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_system.h"
#include "platform/core/world.h"

namespace {

std::unique_ptr<vel::World> mapWithCar() {
    auto world = std::make_unique<vel::World>();
    vel::WorldScope scope(*world);
    game::registerContent(*world);
    world->loadScene(game::kDriveGroundScene);
    world->advance(90, 1.0f / 30.0f);  // the car arrives after one second and settles
    return world;
}

void AudioFrame(benchmark::State& state) {
    auto world = mapWithCar();
    vel::WorldScope scope(*world);
    vel::AudioSystem& audio = world->system<vel::AudioSystem>();
    for (auto _ : state) audio.endFrame();
    state.counters["sources"] = static_cast<double>(audio.sourceCount());
}

void ListenerSearch(benchmark::State& state) {
    auto world = mapWithCar();
    vel::WorldScope scope(*world);
    for (auto _ : state) benchmark::DoNotOptimize(world->findAll<vel::AudioListener>());
}

BENCHMARK(AudioFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListenerSearch)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
