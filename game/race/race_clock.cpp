/*
 * Steps the clock back from the frame to the physics state.
 */
#include "game/race/race_clock.h"

#include "platform/core/world.h"
#include "platform/net/room_client.h"

namespace game {

double raceClock(vel::World& w) {
    const vel::Time& t = w.time();
    // Scaled time becomes real time: 0.01 at scale 0.5 is 0.02 s.
    const double unstepped = t.timeScale > 0.0f ? t.stepAccumulator / t.timeScale : 0.0;
    if (const vel::RoomClient* rc = w.findSystem<vel::RoomClient>()) return rc->frameServerTime() - unstepped;
    return t.unscaledTime - unstepped;
}

} // namespace game
