#include "game/race/car_race_road_collider.h"

#include "game/race/car_race_manager.h"
#include "game/race/race_car.h"
#include "platform/core/world.h"

namespace game {

void CarRaceRoadCollider::onOverlapBegin(vel::Collider& other) {
    if (!localRaceCar(other)) return;
    CarRaceManager* race = CarRaceManager::Instance(world());
    if (!race || race->status != CarRaceManageStatus::Racing) return;
    if (!isFinal) {
        // Whatever came before: driving back through an earlier checkpoint undoes the progress.
        race->thisPlayerRoadLocation = ID;
    } else if (race->thisPlayerRoadLocation >= ID) {
        race->ThisPlayerReachesTheFinal();
    }
}

} // namespace game
