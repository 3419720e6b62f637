/*
 * Pulls current values into the upgrade panel: the rows reload themselves in order, then the
 * stored XP balance is read and formatted once for all the texts.
 */
#include "game/progression/vehicle_mech_prop_updater.h"

#include <string>

#include "game/entry/player_prefs.h"
#include "game/progression/vehicle_upgrade_ui_element.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/label.h"

namespace game {

void VehicleMechPropUpdater::UpdateProps() {
    for (auto& row : vehicleUpgradeUIElements)
        if (row) row->LoadDataForSelectedCar();
    const std::string xp = std::to_string(world().prefs().getInt(keys::XP, 0));
    for (auto& t : XPtxts)
        if (t) t->text = xp;
}

} // namespace game
