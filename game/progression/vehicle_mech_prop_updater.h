// The upgrade panel's refresher: refreshes every row for the car shown and every text that
// shows the XP balance. UpdateProps is called by the garage's widgets (after each purchase and
// each carousel step).
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
}

namespace game {

class VehicleUpgradeUIElement;

class VehicleMechPropUpdater : public vel::Component {
public:
    std::vector<vel::Ref<VehicleUpgradeUIElement>> vehicleUpgradeUIElements;  // the rows, refreshed in order
    std::vector<vel::Ref<vel::Label>> XPtxts;  // texts that show the XP balance

    void UpdateProps();
};

} // namespace game
