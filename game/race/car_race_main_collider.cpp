/*
 * Offers the local car a race start or a join as it enters the zone, and withdraws the offer when
 * it leaves or the race state changes. The overlap handlers react to the car and remember it in
 * inside_; onFrame then checks the panels against the race manager's status and the room. The zone
 * also sets the manager's playerStarter, without which PrepareRace does nothing.
 */
#include "game/race/car_race_main_collider.h"

#include "game/entry/network_manager.h"
#include "game/race/car_race_manager.h"
#include "game/race/race_car.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/room_client.h"
#include "platform/ui/label.h"

namespace game {

// Filters both overlap handlers: offline play, colliders that belong to no race car and cars this
// device does not drive all give null.
vel::SceneObject* CarRaceMainCollider::visitor(vel::Collider& other, bool entering) {
    const NetworkManager* nm = NetworkManager::Instance(world());
    if (!nm || !nm->isMultiplayer) return nullptr;
    world().log().debug(entering ? "CarRaceMainColider Trigger Enter" : "CarRaceMainColider Trigger Exit");
    vel::SceneObject* car = raceCarOf(other);
    if (!car) return nullptr;
    if (entering) world().log().debug("Player Trigger Enter");
    const VehicleControl* vc = car->get<VehicleControl>();
    return vc && vc->activeControl() ? car : nullptr;
}

void CarRaceMainCollider::onOverlapBegin(vel::Collider& other) {
    vel::SceneObject* car = visitor(other, true);
    CarRaceManager* race = CarRaceManager::Instance(world());
    if (!car || !race) return;
    // Stored whatever the race status, so a car that enters during a race gets the start offer
    // from onFrame once the status is None.
    inside_ = car;
    if (race->status == CarRaceManageStatus::None) {
        if (objStartRacePanel) objStartRacePanel->setActive(true);
        race->playerStarter = car;
    } else if (race->status == CarRaceManageStatus::WaitingForPlayers && !race->isJoinedRace) {
        if (vel::Label* l = txtReport.get()) {
            l->text = kZoneText;
            l->color.a = CarRaceManager::kNewsOpacity;
        }
        if (objJoinRacePanel) objJoinRacePanel->setActive(true);
    }
}

void CarRaceMainCollider::onOverlapEnd(vel::Collider& other) {
    vel::SceneObject* car = visitor(other, false);
    CarRaceManager* race = CarRaceManager::Instance(world());
    // Done before the Racing exit below; otherwise a car that left during a race would still count
    // as inside when it ends.
    if (car && car == inside_.get()) inside_ = nullptr;
    if (!car || !race || race->status == CarRaceManageStatus::Racing) return;
    if (objStartRacePanel) objStartRacePanel->setActive(false);
    // With no starter set, PrepareRace refuses, so a car that has left cannot be placed on the
    // grid.
    race->playerStarter = nullptr;
    if (race->status == CarRaceManageStatus::WaitingForPlayers) {
        if (vel::Label* l = txtReport.get()) l->text.clear();
        if (objJoinRacePanel) objJoinRacePanel->setActive(false);
    }
}

void CarRaceMainCollider::hideJoin() {
    if (!objJoinRacePanel || !objJoinRacePanel->activeSelf()) return;
    objJoinRacePanel->setActive(false);
    // The label may be shared with the race reports, so only this zone's own message is cleared.
    if (vel::Label* l = txtReport.get())
        if (l->text == kZoneText) l->text.clear();
}

void CarRaceMainCollider::onFrame() {
    CarRaceManager* race = CarRaceManager::Instance(world());
    if (!race) return;
    const vel::RoomClient* rc = world().findSystem<vel::RoomClient>();
    const bool inRoom = rc && rc->inRoom();
    const CarRaceManageStatus s = race->status;
    // Starting is for a device with no race; with the car still inside when a race ends here,
    // the offer is back.
    if (objStartRacePanel) {
        const bool offer = inRoom && inside_ && s == CarRaceManageStatus::None;
        // Set only as the panel goes from hidden to shown, so its button has a starter again after
        // an earlier exit or race.
        if (offer && !objStartRacePanel->activeSelf()) race->playerStarter = inside_.get();
        objStartRacePanel->setActive(offer);
    }
    // Joining needs a waiting race whose host this device can ask.
    const bool canJoin = inRoom && s == CarRaceManageStatus::WaitingForPlayers && !race->isJoinedRace &&
                         race->playerHost && race->playerHost->inRoom();
    // Only hides: showing the join panel is left to onOverlapBegin. A device that learned of the
    // waiting race from the room property alone has no playerHost, so its panel goes here.
    if (!canJoin) hideJoin();
}

} // namespace game
