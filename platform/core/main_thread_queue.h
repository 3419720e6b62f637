// Work handed to a world's main thread from other threads (the ad network's events, the update
// check's result). Any thread may post; the world runs what was posted once per frame, after
// the room-service dispatch and before the frame handlers (docs/architecture.md). A job bound
// to an owner is dropped, not run, when that owner was destroyed before its turn came.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vel {

class Tracked;

namespace detail {
struct MainThreadQueueCore;
}

class MainThreadQueue {
public:
    using Job = std::function<void()>;

    // What another thread keeps to post with. Copyable; every copy stays safe to use after the
    // world is gone (its posts are then refused). Make it on the main thread: a poster bound to
    // an owner reads the owner's life there, once.
    class Poster {
    public:
        Poster() = default;
        // Any thread. False (the job is dropped) when the world has shut down or the poster is empty.
        bool post(Job job) const;
        explicit operator bool() const { return static_cast<bool>(core_); }

    private:
        friend class MainThreadQueue;
        Poster(std::shared_ptr<detail::MainThreadQueueCore> core, std::weak_ptr<char> owner, bool bound);
        std::shared_ptr<detail::MainThreadQueueCore> core_;
        std::weak_ptr<char> owner_;
        bool bound_ = false;
    };

    MainThreadQueue();
    // Refuses later posts and drops the jobs still waiting (none of them runs).
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Main thread. A poster whose jobs always run, or one whose jobs run only while `owner`
    // (a component, an object) lives.
    Poster poster() const;
    Poster poster(const Tracked& owner) const;

    // Main thread: runs the jobs posted before the call, in the order posted; jobs they post
    // wait for the next call. Returns how many ran (dropped ones do not count).
    size_t drain();
    // Jobs waiting (any thread; a snapshot).
    size_t pending() const;

private:
    std::shared_ptr<detail::MainThreadQueueCore> core_;
};

} // namespace vel
