// A map's Skidmarks object: the one world-space mesh of every tyre mark, drawn with a material
// that darkens the ground by the marks' vertex alpha.
#pragma once

namespace vel {
class World;
}

namespace game {

void buildSkidmarks(vel::World& world);

} // namespace game
