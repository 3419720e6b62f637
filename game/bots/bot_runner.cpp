/*
 * Runs the worlds of one list in turn and times their frames. Owned and borrowed worlds share that
 * list; after a frame, the steady clock decides whether the connections of all of them are
 * serviced before the next world runs.
 */
#include "game/bots/bot_runner.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/net/room_client.h"

namespace game {

vel::World& BotRunner::add(std::unique_ptr<vel::World> world) {
    // Taken before the move below, which leaves `world` null.
    worlds_.push_back(world.get());
    return *owned_.emplace_back(std::move(world));
}

void BotRunner::clear() {
    worlds_.clear();
    owned_.clear();
}

void BotRunner::serviceAll() {
    for (vel::World* w : worlds_) {
        auto* rc = w->findSystem<vel::RoomClient>();
        if (!rc) continue;
        vel::WorldScope scope(*w);
        rc->serviceConnection();
    }
    lastService_ = Clock::now();
    ++services_;
}

bool BotRunner::runRound(float dt) {
    bool quit = false;
    for (vel::World* w : worlds_) {
        const auto start = Clock::now();
        w->runFrame(dt);
        const auto end = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        ++cost_.frames;
        cost_.totalMs += ms;
        if (ms > cost_.maxMs) {
            cost_.maxMs = ms;
            cost_.slowest = w->name() + " frame " + std::to_string(w->time().frameCount);
        }
        quit = quit || w->app().quitRequested;
        // Time counts from the end of the last service: with 0.05 s, a 0.2 s frame brings one
        // service, not four.
        if (std::chrono::duration<double>(end - lastService_).count() >= serviceEvery) serviceAll();
    }
    return quit;
}

BotFrameCost BotRunner::takeCost() {
    BotFrameCost c = cost_;
    cost_ = {};
    return c;
}

} // namespace game
