// Resumable routines on game time: a component writes a coroutine that returns Routine and
// co_awaits waits between its steps:
//
//     Routine Panel::hideLater() { co_await wait(3.0f); panel->setActive(false); }
//     ...  startRoutine(hideLater());
//
// Waits count scaled game time, so a time scale of 0 holds every routine. Routines are resumed
// in the routines phase of the frame, after the frame handlers, on the world's main thread.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace vel {

class World;

enum class WaitKind : uint8_t { None, GameTime, UnscaledTime, Frames };

class Routine {
public:
    struct promise_type {
        WaitKind waitKind = WaitKind::None;
        double wakeAt = 0;   // clock value (game or unscaled) at which to resume
        int64_t wakeFrame = 0;
        World* world = nullptr;

        Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    Handle release() { return std::exchange(h_, {}); }
    bool valid() const { return static_cast<bool>(h_); }

private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

// Identifies a started routine, for stopping it early. 0 = none.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    double amount;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};
} // namespace detail

// Resume after `seconds` of scaled game time.
inline detail::WaitAwaiter wait(double seconds) { return {WaitKind::GameTime, seconds}; }
// Resume after `seconds` of real time, whatever the time scale.
inline detail::WaitAwaiter waitUnscaled(double seconds) { return {WaitKind::UnscaledTime, seconds}; }
// Resume in the routines phase of the next frame.
inline detail::WaitAwaiter nextFrame() { return {WaitKind::Frames, 1}; }

} // namespace vel
