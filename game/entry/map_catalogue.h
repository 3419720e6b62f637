// The scenes' build indices and the catalogue of maps: one entry per map players drive in,
// holding everything the game wires by map (its scene, names, application, the menu's button,
// and, for the builders above, the map's content). Entry sits at the bottom of the game's
// modules: the connection manager, the configuration, the menu, the bots and the tests all read
// the same entries. content/maps.cpp holds the shipped catalogue; a new map is one entry there
// plus its builder file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace vel {
class World;
}

namespace game {

inline constexpr int kMenuScene = 0;
inline constexpr int kDriveGroundScene = 1;
inline constexpr int kCyberTownScene = 2;
inline constexpr int kTestTrackScene = 3;

// What the map builders need of an entry (content/maps.h); opaque down here.
struct MapContent;

struct MapEntry {
    int scene = -1;            // build index
    std::string name;          // the scene's name and the room its menu button joins
    std::string appIdKey;      // key under "network" in config/velmora.json naming its application
    std::string botName;       // the word --bot-map takes for it
    std::string button;        // the menu's button that starts it
    std::string customButton;  // its choice in the custom-room panel
    std::string note;          // the line under the menu's button
    vel::Color color;          // the menu button's colour
    std::shared_ptr<const MapContent> content;
};

class MapCatalogue {
public:
    MapCatalogue() = default;
    explicit MapCatalogue(std::vector<MapEntry> maps) : maps_(std::move(maps)) {}

    const std::vector<MapEntry>& maps() const { return maps_; }
    // nullptr when no entry has that scene (or bot name).
    const MapEntry* find(int scene) const;
    const MapEntry* findByBotName(std::string_view botName) const;
    // The first entry: where a choice that names no map goes.
    const MapEntry* first() const { return maps_.empty() ? nullptr : &maps_.front(); }

private:
    std::vector<MapEntry> maps_;
};

// The world's catalogue (empty until registerContent stores one).
const MapCatalogue& mapCatalogue(vel::World& world);
void setMapCatalogue(vel::World& world, MapCatalogue catalogue);

} // namespace game
