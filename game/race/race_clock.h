// The room's shared clock as the race reads it: the moment the physics state stands for.
#pragma once

namespace vel {
class World;
} // namespace vel

namespace game {

// s on the room's shared clock. Inside a physics step: the end of that step; between steps: the
// end of the last one (the frame's moment less the time no step has used yet), which is the
// moment the streamed poses stand for too. The local clock when the world has no room client.
double raceClock(vel::World& w);

} // namespace game
