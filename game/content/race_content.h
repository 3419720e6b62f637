// The race of a map scene: the coordinator with its network view and widgets, the start zone
// with its panels, the start grid and the route's checkpoints and finish, marked on the road
// by arches. Each map builder calls its own function once, after its game scene.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

// Names of the race's scene objects, for the buttons' wiring, tests and scripts.
namespace race {
inline constexpr std::string_view kCoordinator = "CarRaceManager";
inline constexpr std::string_view kCanvas = "RaceHud";
inline constexpr std::string_view kStartZone = "RaceStartZone";
inline constexpr std::string_view kRoute = "RaceRoute";
inline constexpr std::string_view kTxtReport = "txtRaceReport";
inline constexpr std::string_view kTxtZoneReport = "txtZoneReport";
inline constexpr std::string_view kTxtBigTimeStart = "txtBigTimeStart";
inline constexpr std::string_view kPanelJoin = "objPaneljoin";
inline constexpr std::string_view kBtnJoin = "btnJoinRace";
inline constexpr std::string_view kPanelStartTheRace = "objPanelStartTheRace";
inline constexpr std::string_view kBtnStartTheRace = "btnStartTheRace";
inline constexpr std::string_view kZoneStartPanel = "objStartRacePanel";
inline constexpr std::string_view kBtnPrepareRace = "btnPrepareRace";
inline constexpr std::string_view kZoneJoinPanel = "objJoinRacePanel";
inline constexpr std::string_view kBtnZoneJoin = "btnZoneJoinRace";
inline constexpr std::string_view kPanelWinners = "objPanelWinners";
inline constexpr std::string_view kBtnCloseWinners = "btnCloseWinners";
inline constexpr std::string_view kBtnLeaveTheRace = "btnLeaveTheRace";
inline constexpr std::string_view kBtnCancelRace = "btnCancelRace";
inline constexpr std::string_view kStartPosition = "RaceStartPosition";  // followed by its index
inline constexpr std::string_view kCheckpoint = "RaceCheckpoint";        // followed by its ID
inline constexpr std::string_view kFinish = "RaceFinish";
inline constexpr int kStartPositions = 10;  // index 0 the host, 1 left empty, 2..9 joiners
} // namespace race

// Where a map's race lies: a closed rounded rectangle of road driven clockwise seen from above,
// the start line on its west side heading +Z, the zone over the spawn area.
struct RaceCourse {
    vel::Vec3 centre;        // m, the rectangle's centre on the ground
    float halfX = 0;         // m, centre line's half extents
    float halfZ = 0;
    float cornerRadius = 0;  // m
    float roadWidth = 0;     // m
    float startZ = 0;        // m, the start and finish line on the west side
    float lastCheckpointZ = 0;  // m, the checkpoint before the finish on the west side
    vel::Vec3 zoneCentre;    // m, the start zone's box
    vel::Vec3 zoneSize;
};

RaceCourse driveGroundRaceCourse();
RaceCourse cyberTownRaceCourse();

// The closed centre line of a course, from the start line, a point every `step` metres or so.
std::vector<vel::Vec3> raceCentreLine(const RaceCourse& course, float step = 6.0f);

void buildRace(vel::World& world, const RaceCourse& course);

} // namespace game
