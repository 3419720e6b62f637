// What both map scenes share: the ground pieces (static triangle meshes, so the wheels keep
// their contact), scenery blocks, the sun and sky, and the game scene around the player's car
// (chase camera with the car HUD, the game HUD, the connection-error panel, the online-only
// group and the game scene controller). Called by the map builders only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class World;
class SceneObject;
} // namespace vel

namespace game {

class GameCenter;
class MapBounds;

// Names and numbers of the map scenes' objects, for tests and scripts.
namespace map {
// Scenery that stops the chase camera's line of sight: buildings, walls, ramps, obstacles.
inline constexpr int kSceneryLayer = 9;
inline constexpr std::string_view kGameCenter = "GameCenter";
inline constexpr std::string_view kSpawnPoint = "SpawnPoint";
inline constexpr std::string_view kOnlineObjs = "onlineObjs";
inline constexpr std::string_view kErrorPanel = "internetConnectionErrorPanel";
inline constexpr std::string_view kBtnReconnect = "btnReconnect";
inline constexpr std::string_view kHudCanvas = "GameHud";
inline constexpr std::string_view kTxtPing = "txtPing";
inline constexpr std::string_view kTxtFPS = "txtFPS";
inline constexpr std::string_view kTxtOnlinePlayers = "txtOnlinePlayers";
inline constexpr std::string_view kTxtUserJoined = "txtUserJoined";
inline constexpr std::string_view kScoreGet = "uiScoreGet";
inline constexpr std::string_view kMapBounds = "MapBounds";
// m: the boundary walls' unseen part reaches this high.
inline constexpr float kBarrierTop = 120.0f;
} // namespace map

// A flat ground piece: a triangle mesh of width x depth metres centred on `centre` (its top at
// centre.y), with `cells` quads a side, a surface tag and a colour. With `tiles` above 1 it is
// drawn as tiles x tiles pieces (children of the same name) over its one collider: a draw gets
// only a few lamps, so a street lit by many lamps needs many draws.
vel::SceneObject& mapGround(vel::World& w, std::string name, std::string_view tag, vel::Vec3 centre, float width,
                            float depth, int cells, vel::Color color, int tiles = 1);

// A road of `width` metres along a closed path of points in the ground plane (x, z), lying at
// height y: one triangle mesh with its collider.
vel::SceneObject& mapRoadLoop(vel::World& w, std::string name, std::string_view tag, const std::vector<vel::Vec2>& path,
                              float width, float y, vel::Color color);

// A static box standing on the ground (`foot` is the middle of its bottom), turned by `yaw`
// degrees, on the scenery layer.
vel::SceneObject& mapBlock(vel::World& w, std::string name, vel::Vec3 foot, vel::Vec3 size, float yaw,
                           vel::Color color, std::string_view tag = "wall");

// Four walls round a square map of half size `half` ("<prefix>North", ...), `thickness` deep,
// `height` high to the eye and, unseen, up to map::kBarrierTop ("<prefix>NorthBarrier", ...).
void mapBoundaryWalls(vel::World& w, std::string_view prefix, float half, float height, float thickness,
                      vel::Color color);
// The same round the rectangle from `min` to `max` (x, z).
void mapBoundaryWalls(vel::World& w, std::string_view prefix, vel::Vec2 min, vel::Vec2 max, float height,
                      float thickness, vel::Color color);

// The map's bounds keeper (object map::kMapBounds): a car below `floorY` or outside `min`..`max`
// (x, z) is put back at the nearest of `safePlaces` (ground points on the road).
MapBounds& mapBounds(vel::World& w, vel::Vec2 min, vel::Vec2 max, float floorY, std::vector<vel::Vec3> safePlaces);
// Appends ground points from `from` to `to`, both included, at most `spacing` m apart.
void mapRoadLine(std::vector<vel::Vec3>& out, vel::Vec3 from, vel::Vec3 to, float spacing);

// A ramp rising along its forward from `foot` (its low edge's middle), turned by `yaw` degrees.
vel::SceneObject& mapRamp(vel::World& w, std::string name, vel::Vec3 foot, float yaw, float width, float height,
                          float length, vel::Color color);

// The sun (a directional light turned by `sunEuler` degrees) and the sky.
void mapSunAndSky(vel::World& w, vel::Vec3 sunEuler, float intensity, vel::Color sunColor);

// The game scene around the car: the spawn point at `spawn`, the main camera with the chase
// camera and the car HUD, the game HUD, the connection-error panel, `onlineObjs` (its children
// are the caller's), the controller with every car template and the scene's ads manager.
// Returns the controller.
GameCenter& buildMapGameScene(vel::World& w, vel::Vec3 spawn);

} // namespace game
