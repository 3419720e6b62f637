#include "game/bots/race_bot.h"

#include "game/bots/route_driver.h"
#include "game/entry/game_center.h"
#include "game/race/car_race_manager.h"
#include "game/race/race_route.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace game {

void RaceBot::onFrame() {
    if (RouteDriver* d = driver.get()) {
        // Off the start grid only when the race is on; standing still otherwise, so a player (or
        // a script) can start or join a race in the zone.
        const CarRaceManager* race = CarRaceManager::Instance(world());
        const bool racing = race && race->isJoinedRace && race->status == CarRaceManageStatus::Racing;
        // The race put the car on the grid: go on from the line's point nearest to it.
        if (racing && !d->driving) d->pickNearest();
        d->driving = racing;
        return;
    }
    GameCenter* gc = GameCenter::Instance(world());
    const RaceRoute* route = world().findFirst<RaceRoute>();
    if (!gc || !gc->playerCar() || !gc->camera || !route) return;
    RouteDriver& d = object().add<RouteDriver>();
    d.controls = gc->camera;
    d.line = route->centreLine;
    d.settings.cruiseSpeed = cruiseSpeed;
    d.driving = false;
    driver = &d;
}

} // namespace game
