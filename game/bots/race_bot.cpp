#include "game/bots/race_bot.h"

#include "game/bots/bot_client.h"
#include "game/bots/route_driver.h"
#include "game/content/race_content.h"
#include "game/gamescene/game_center.h"
#include "game/race/car_race_manager.h"
#include "game/race/race_route.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace game {

void RaceBot::onFrame() {
    BotClient* bot = BotClient::Instance(world());
    CarRaceManager* race = CarRaceManager::Instance(world());
    if (RouteDriver* d = driver.get()) {
        const bool joined = race && race->isJoinedRace;
        const bool racing = joined && race->status == CarRaceManageStatus::Racing;
        // A race driver only races: off the start grid when the race is on, standing still
        // otherwise, so a player (or a script) can start or join a race in the zone. A bot
        // player also drives round the map while no race holds its car.
        const bool drive = racing || (bot && !joined);
        // The race put the car on the grid, or let it go again: go on from the line's point
        // nearest to it.
        if (drive && (!d->driving || racing != wasRacing_)) d->pickNearest();
        d->driving = drive;
        wasRacing_ = racing;
        if (joined && !wasJoined_ && bot) bot->joinedRace();
        wasJoined_ = joined;
        // An invitation: join as a player would, with the invitation panel's button; again
        // after a moment while the host's answer has not come (a repeated request is harmless).
        joinWait_ -= world().time().delta();
        if (bot && bot->settings.joinRaces && race && !joined && !race->isHost &&
            race->status == CarRaceManageStatus::WaitingForPlayers && joinWait_ <= 0.0f) {
            vel::SceneObject* panel = race->uIElements.objPaneljoin.get();
            vel::SceneObject* join = world().find(race::kBtnJoin);
            if (panel && panel->activeInHierarchy() && join && join->activeInHierarchy()) {
                world().system<vel::UiSystem>().click(*join);
                joinWait_ = kJoinRetry;
            }
        }
        return;
    }
    GameCenter* gc = GameCenter::Instance(world());
    const RaceRoute* route = world().findFirst<RaceRoute>();
    if (!gc || !gc->playerCar() || !gc->driver || !route) return;
    RouteDriver& d = object().add<RouteDriver>();
    d.controls = gc->driver;
    d.resetButton = gc->camera;
    d.line = route->centreLine;
    d.settings.cruiseSpeed = bot ? bot->settings.cruiseSpeed : cruiseSpeed;
    if (bot) d.settings.laneOffset = bot->settings.laneOffset;
    d.driving = false;
    driver = &d;
}

void addRaceBot(vel::SceneObject& coordinator) { coordinator.add<RaceBot>(); }

} // namespace game
