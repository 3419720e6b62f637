/*
 * Jobs travel from any thread to the one that calls drain(), through a core that the queue and its
 * posters share by shared_ptr. A post appends under the core's mutex, and drain() takes the whole
 * list in one swap and runs it unlocked. Destroying the queue marks the core closed, so a poster
 * that outlives it still has a valid mutex to lock and gets false back.
 */
#include "platform/core/main_thread_queue.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/core/ref.h"

namespace vel {

namespace detail {
struct MainThreadQueueCore {
    struct Entry {
        MainThreadQueue::Job job;
        std::weak_ptr<char> owner;
        // Tells a job without an owner from one whose owner has died, since the weak_ptr reads as
        // expired in both cases.
        bool bound;
    };
    mutable std::mutex mu;
    std::vector<Entry> jobs;
    bool closed = false;
};
} // namespace detail

MainThreadQueue::Poster::Poster(std::shared_ptr<detail::MainThreadQueueCore> core, std::weak_ptr<char> owner,
                                bool bound)
    : core_(std::move(core)), owner_(std::move(owner)), bound_(bound) {}

bool MainThreadQueue::Poster::post(Job job) const {
    if (!core_ || !job) return false;
    std::lock_guard lock(core_->mu);
    if (core_->closed) return false;
    core_->jobs.push_back({std::move(job), owner_, bound_});
    return true;
}

MainThreadQueue::MainThreadQueue() : core_(std::make_shared<detail::MainThreadQueueCore>()) {}

MainThreadQueue::~MainThreadQueue() {
    std::vector<detail::MainThreadQueueCore::Entry> dropped;
    {
        std::lock_guard lock(core_->mu);
        core_->closed = true;
        dropped.swap(core_->jobs);
    }
    // The jobs' captures are released here, outside the lock.
}

MainThreadQueue::Poster MainThreadQueue::poster() const { return Poster(core_, {}, false); }

MainThreadQueue::Poster MainThreadQueue::poster(const Tracked& owner) const {
    return Poster(core_, owner.lifeToken(), true);
}

size_t MainThreadQueue::drain() {
    std::vector<detail::MainThreadQueueCore::Entry> batch;
    {
        std::lock_guard lock(core_->mu);
        // Taking the list out lets jobs run without the lock; std::mutex is not recursive, so a
        // job that posts would otherwise lock it twice.
        batch.swap(core_->jobs);
    }
    size_t ran = 0;
    for (auto& e : batch) {
        // The owner's life ends on this thread, so the check cannot race with it.
        if (e.bound && e.owner.expired()) continue;
        e.job();
        ++ran;
    }
    return ran;
}

size_t MainThreadQueue::pending() const {
    std::lock_guard lock(core_->mu);
    return core_->jobs.size();
}

} // namespace vel
