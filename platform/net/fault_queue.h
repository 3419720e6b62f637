// Added delay, jitter, loss and duplicates on one direction of a link, for tests and benchmarks on
// loopback. Items keep their order (ENet would drop or reorder nothing else either); only
// items pushed as droppable (unreliable traffic) are lost or doubled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <utility>

#include "platform/net/net_types.h"

namespace vel {

template <class T>
class FaultQueue {
public:
    explicit FaultQueue(NetFaults faults = {}, uint64_t seed = 0x6e6574) : faults_(faults), rng_(seed) {}

    void setFaults(NetFaults f) { faults_ = f; }
    const NetFaults& faults() const { return faults_; }
    bool active() const { return faults_.active(); }
    bool empty() const { return items_.empty(); }

    // now: seconds on any steady clock, the same for push and popReady.
    void push(T item, double now, bool droppable) {
        if (droppable && faults_.lossPercent > 0) {
            std::uniform_real_distribution<float> d(0.0f, 100.0f);
            if (d(rng_) < faults_.lossPercent) {
                ++dropped_;
                return;
            }
        }
        if (droppable && faults_.duplicatePercent > 0) {
            std::uniform_real_distribution<float> d(0.0f, 100.0f);
            if (d(rng_) < faults_.duplicatePercent) {
                ++duplicated_;
                queue(item, now);
            }
        }
        queue(std::move(item), now);
    }

    // Hands every item that is due to fn, in order.
    template <class F>
    void popReady(double now, F&& fn) {
        while (!items_.empty() && items_.front().first <= now) {
            T item = std::move(items_.front().second);
            items_.pop_front();
            fn(item);
        }
    }
    void clear() { items_.clear(); lastDue_ = 0; }
    uint64_t dropped() const { return dropped_; }
    uint64_t duplicated() const { return duplicated_; }

private:
    void queue(T item, double now) {
        double delay = faults_.delayMs / 1000.0;
        if (faults_.jitterMs > 0) {
            std::uniform_int_distribution<int> j(0, faults_.jitterMs);
            delay += j(rng_) / 1000.0;
        }
        double due = std::max(now + delay, lastDue_);
        lastDue_ = due;
        items_.emplace_back(due, std::move(item));
    }

    NetFaults faults_;
    std::mt19937_64 rng_;
    std::deque<std::pair<double, T>> items_;
    double lastDue_ = 0;
    uint64_t dropped_ = 0;
    uint64_t duplicated_ = 0;
};

} // namespace vel
