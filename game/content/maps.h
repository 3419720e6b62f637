// The shipped map catalogue and the one builder every map's scene runs: the map's own scenery
// (its builder file), then what every map carries, fed by its catalogue entry: the parked vans,
// the game scene around the player's car at the spawn point, the map's clock and pause panel,
// its race, the chat, player list and mini-map, and its score boxes.
#pragma once

#include <optional>
#include <span>

#include "game/content/parked_vehicles.h"
#include "game/content/race_content.h"
#include "game/content/score_boxes.h"
#include "game/content/social_content.h"
#include "game/entry/map_catalogue.h"
#include "game/gamescene/game_center.h"

namespace game {

struct MapContent {
    void (*buildScenery)(vel::World&) = nullptr;  // sun, ground, roads, props, walls, bounds
    vel::Vec3 spawn;                              // the spawn point; the spawn rows spread round it
    std::optional<RaceCourse> race;               // none: the map holds no race
    std::span<const ScoreBoxPlace> scoreBoxes;
    std::span<const ParkedSpot> parked;
    float miniMapHalfView = social::kMiniMapHalfView;  // m, half the side of the mini-map's view
    SpawnRows spawnRows;                               // round the spawn point
};

// The maps the game ships, DriveGround first.
MapCatalogue shippedMaps();
// An entry's content made shareable, for a catalogue's table.
std::shared_ptr<const MapContent> mapContent(MapContent content);

// Builds the map of `entry` into the world's current scene.
void buildMap(vel::World& world, const MapEntry& entry);

} // namespace game
