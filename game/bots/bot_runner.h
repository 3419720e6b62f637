// Many bot players in one process (velmora --bots N): each its own world, their frames run one
// after the other each round. A round of many worlds lasts far longer than one frame, and a
// connection is serviced only in its world's frame: between two worlds' frames every other
// world's connection is serviced as well whenever `serviceEvery` has passed, so that the server
// keeps hearing each bot however slow the round. It also measures what one bot's frame costs.
// Main thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vel {
class World;
}

namespace game {

struct BotFrameCost {
    long frames = 0;          // bot frames run
    double totalMs = 0;       // their wall time
    double maxMs = 0;         // the slowest
    std::string slowest;      // its world's name and frame number
    double averageMs() const { return frames > 0 ? totalMs / static_cast<double>(frames) : 0.0; }
};

class BotRunner {
public:
    using Clock = std::chrono::steady_clock;

    double serviceEvery = 0.05;  // s of wall time between services of the connections

    // Takes the world over; the frames run in the order the worlds were added.
    vel::World& add(std::unique_ptr<vel::World> world);
    // A world its caller keeps (and keeps alive while this runner runs it).
    void add(vel::World& world) { worlds_.push_back(&world); }
    const std::vector<vel::World*>& all() const { return worlds_; }
    // Forgets every world and destroys those it took over.
    void clear();

    // One frame of `dt` for every world, the connections serviced between them when due.
    // True when a world asked to quit.
    bool runRound(float dt);
    // Services every world's connection now.
    void serviceAll();

    // Since the last takeCost(); resets it.
    BotFrameCost takeCost();
    // Connection services run (all worlds at once counts one).
    long services() const { return services_; }

private:
    std::vector<vel::World*> worlds_;
    std::vector<std::unique_ptr<vel::World>> owned_;
    Clock::time_point lastService_ = Clock::now();
    BotFrameCost cost_;
    long services_ = 0;
};

} // namespace game
