/*
 * Lists the shipped maps as data and builds any of them with one routine: buildMap runs the
 * entry's scenery function, then adds the common parts from the entry's content. Some later steps
 * search the world for what earlier ones left there, so the call order matters.
 */
#include "game/content/maps.h"

#include "game/content/cyber_town_map.h"
#include "game/content/drive_ground_map.h"
#include "game/content/map_common.h"
#include "game/content/map_world.h"
#include "platform/core/world.h"

namespace game {

std::shared_ptr<const MapContent> mapContent(MapContent content) {
    return std::make_shared<const MapContent>(std::move(content));
}

MapCatalogue shippedMaps() {
    return MapCatalogue({
        {kDriveGroundScene, "DriveGround", "appIdDriveGround", "driveground", "btnDriveGround", "btnCustomDriveGround",
         "open roads and hills", {0.93f, 0.50f, 0.12f, 1},
         mapContent({buildDriveGroundScenery, drive_ground::kSpawn, driveGroundRaceCourse(), driveGroundScoreBoxes(),
                     driveGroundParkedSpots()})},
        {kCyberTownScene, "CyberTown", "appIdCyberTown", "cybertown", "btnCyberTown", "btnCustomCyberTown",
         "neon streets", {0.20f, 0.45f, 0.92f, 1},
         mapContent({buildCyberTownScenery, cyber_town::kSpawn, cyberTownRaceCourse(), cyberTownScoreBoxes(),
                     cyberTownParkedSpots()})},
    });
}

void buildMap(vel::World& w, const MapEntry& entry) {
    w.create(entry.name);
    if (!entry.content) return;
    const MapContent& c = *entry.content;
    if (c.buildScenery) c.buildScenery(w);
    buildParkedVehicles(w, c.parked);
    buildMapGameScene(w, c.spawn).spawnRows = c.spawnRows;
    // Comes after the scenery and the game scene because it gathers the street lamps, sun and sky
    // and searches for steer controls already in the world.
    buildMapWorld(w, {});
    if (c.race) buildRace(w, *c.race);
    buildSocial(w, c.miniMapHalfView);
    buildScoreBoxes(w, c.scoreBoxes);
}

} // namespace game
