// The scenes' build indices. Entry sits at the bottom of the game's modules, so every module
// that names a scene takes the numbers from here.
#pragma once

namespace game {

inline constexpr int kMenuScene = 0;
inline constexpr int kDriveGroundScene = 1;
inline constexpr int kCyberTownScene = 2;
inline constexpr int kTestTrackScene = 3;

} // namespace game
