/*
 * Keeps one map catalogue per world and looks entries up by scan, the first match winning when two
 * share a scene or bot name. Returned pointers lead into the stored vector, so do not hold them
 * across setMapCatalogue.
 */
#include "game/entry/map_catalogue.h"

#include "platform/core/world.h"

namespace game {
namespace {
struct CatalogueState : vel::Subsystem {
    explicit CatalogueState(vel::World&) {}
    MapCatalogue catalogue;
};
} // namespace

const MapEntry* MapCatalogue::find(int scene) const {
    for (const MapEntry& m : maps_)
        if (m.scene == scene) return &m;
    return nullptr;
}

const MapEntry* MapCatalogue::findByBotName(std::string_view botName) const {
    for (const MapEntry& m : maps_)
        if (m.botName == botName) return &m;
    return nullptr;
}

const MapCatalogue& mapCatalogue(vel::World& world) { return world.system<CatalogueState>().catalogue; }

void setMapCatalogue(vel::World& world, MapCatalogue catalogue) {
    world.system<CatalogueState>().catalogue = std::move(catalogue);
}

} // namespace game
