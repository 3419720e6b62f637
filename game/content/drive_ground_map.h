// The DriveGround map (build index 1): an open proving ground of about 900 x 900 m of grass
// with an asphalt loop, a start apron with a car park, a dirt field, ramps and obstacles,
// closed by walls. Built by the scene's builder with the game scene around the player's car.
#pragma once

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

namespace drive_ground {
inline constexpr vel::Vec3 kSpawn{-220.0f, 1.0f, -100.0f};  // on the loop's west straight, facing +Z
inline constexpr float kHalfSize = 450.0f;                   // the walls stand this far from the centre, m
inline constexpr float kLoopHalfX = 220.0f;                  // the loop's straights, m from the centre
inline constexpr float kLoopHalfZ = 320.0f;
inline constexpr float kLoopWidth = 16.0f;
inline constexpr float kFloorY = -10.0f;                     // m: a car below this is put back on the road
} // namespace drive_ground

// The map's own scenery; buildMap (maps.h) adds what every map carries.
void buildDriveGroundScenery(vel::World& world);

} // namespace game
