// Registers the game's scenes (by build index) and templates (cars, particles, UI rows) in a
// world. Each scene or template family lives in its own file and adds one call to content.cpp.
#pragma once

namespace vel {
class World;
}

namespace game {

// Build indices of the scenes.
inline constexpr int kMenuScene = 0;
inline constexpr int kDriveGroundScene = 1;
inline constexpr int kCyberTownScene = 2;
inline constexpr int kTestTrackScene = 3;

void registerContent(vel::World& world);

} // namespace game
