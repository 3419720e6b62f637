// The CyberTown map (build index 2): a city grid of streets between blocks of buildings, about
// 520 x 520 m, with a wide boulevard through the middle and a ring road inside the city wall.
// The buildings' colliders are on the scenery layer, so they pull the chase camera in.
#pragma once

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

namespace cyber_town {
inline constexpr vel::Vec3 kSpawn{0.0f, 1.0f, -150.0f};  // on the boulevard, facing +Z
inline constexpr float kHalfSize = 262.0f;                 // the city wall stands this far from the centre, m
inline constexpr float kBoulevardHalfWidth = 20.0f;        // m either side of x = 0
inline constexpr float kBlockSize = 52.0f;                 // m, a block's side
inline constexpr float kStreetWidth = 18.0f;               // m between blocks
inline constexpr float kFloorY = -10.0f;                   // m: a car below this is put back on the road
} // namespace cyber_town

// The map's own scenery; buildMap (maps.h) adds what every map carries.
void buildCyberTownScenery(vel::World& world);

} // namespace game
