// The test track (build index 3, reached with --scene 3): flat asphalt with a long straight, a
// grass and a dirt patch, a ramp and a wall, and one car that this device drives. Used to drive
// and tune the cars by hand, by the driving tests, and as the car demo.
#pragma once

#include <string_view>

#include "platform/core/math.h"

namespace vel {
class World;
class SceneObject;
} // namespace vel

namespace game {

// Where things are on the track (world metres), for tests and the demo.
namespace test_track {
inline constexpr vel::Vec3 kStart{0.0f, 0.9f, 0.0f};       // car spawn, facing +Z down the straight
inline constexpr float kStraightLength = 2400.0f;          // the straight runs from z = -kRunBack to here
inline constexpr float kRunBack = 600.0f;                  // asphalt behind the start, for reversing
inline constexpr float kHalfWidth = 200.0f;                // the asphalt reaches this far either side, m
inline constexpr float kFloorY = -10.0f;                   // m: a car below this is put back on the road
inline constexpr vel::Vec3 kGrassCentre{-60.0f, 0.0f, 60.0f};
inline constexpr vel::Vec3 kDirtCentre{60.0f, 0.0f, 60.0f};
inline constexpr vel::Vec3 kRampFoot{-80.0f, 0.0f, 180.0f};  // the ramp rises along +Z from here
inline constexpr float kRampHeight = 2.0f;
inline constexpr float kRampLength = 12.0f;
inline constexpr vel::Vec3 kWallCentre{80.0f, 1.0f, 220.0f};
} // namespace test_track

// Name of the car on the test track.
inline constexpr std::string_view kTestTrackCar = "TestTrackCar";

void registerTestTrackScene(vel::World& world);

// Builds the ground, patches, ramp, wall and lighting (no car): shared by the scene, the
// driving tests and the benchmark.
void buildTestTrackGround(vel::World& world);
// The scene's edges: walls round the asphalt and the bounds keeper that puts a car that left it
// back on the straight.
void buildTestTrackEdges(vel::World& world);

} // namespace game
