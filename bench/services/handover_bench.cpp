// The cost of handing work to a world's main thread (MainThreadQueue): jobs posted from
// another thread and run by the main thread's drain, plain and bound to an owner, against the
// same jobs called directly (the baseline, same run). Per item: one job.
#include <benchmark/benchmark.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/core/main_thread_queue.h"
#include "platform/core/ref.h"

namespace {

constexpr int kJobs = 1000;

class Owner : public vel::Tracked {};

void BM_DirectCall(benchmark::State& state) {
    int sum = 0;
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < kJobs; ++i) jobs.emplace_back([&sum, i] { sum += i; });
    for (auto _ : state) {
        for (auto& j : jobs) j();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_DirectCall);

// A worker posts kJobs, then the main thread drains them (the post and the drain both counted).
void postAndDrain(benchmark::State& state, bool bound) {
    vel::MainThreadQueue queue;
    Owner owner;
    auto post = bound ? queue.poster(owner) : queue.poster();
    int sum = 0;
    for (auto _ : state) {
        std::thread worker([&] {
            for (int i = 0; i < kJobs; ++i) post.post([&sum, i] { sum += i; });
        });
        worker.join();
        queue.drain();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
void BM_PostFromWorkerThenDrain(benchmark::State& state) { postAndDrain(state, false); }
void BM_BoundPostFromWorkerThenDrain(benchmark::State& state) { postAndDrain(state, true); }
// Wall time: the worker runs beside the measuring thread (its start included).
BENCHMARK(BM_PostFromWorkerThenDrain)->UseRealTime();
BENCHMARK(BM_BoundPostFromWorkerThenDrain)->UseRealTime();

} // namespace
