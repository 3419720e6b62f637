// One row of the garage's upgrade panel: the shown car's stored value of one kind against its
// ceiling, the step one purchase adds and its price in XP, and the buy button. The price rises
// with each step the car already has of this kind; a step the balance does not cover shows its
// price with what is missing and a greyed button. At the ceiling the row reads "MAX" and the
// button goes. Upgrade is bound to the buy button; the panel refresher calls
// LoadDataForSelectedCar.
#pragma once

#include <cstdint>

#include "game/progression/vehicle_color_painter.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class SceneObject;
class Slider;
} // namespace vel

namespace game {

class PlayerSelector;

class VehicleUpgradeUIElement : public vel::Component {
public:
    using VehicleUpgradeProps = VehicleColorPainter::VehicleUpgradeProps;

    vel::Ref<PlayerSelector> playerSelector;  // tells which car is shown
    VehicleUpgradeProps vehicleProp = VehicleUpgradeProps::CarPower;  // the kind this row upgrades
    vel::Ref<vel::Label> txtLvl;     // current stored value, or "MAX"
    vel::Ref<vel::Label> txtLvlAdd;  // "+" and the step
    vel::Ref<vel::Label> txtXPReq;   // the price and " XP"
    vel::Ref<vel::Slider> sliderLvl; // stored value against the ceiling
    vel::Ref<vel::SceneObject> objButton;  // buy button: hidden at the ceiling, greyed while unaffordable
    float probAddAmount = 0.0f;      // step added by one purchase, stored units
    int32_t requiredXP = 0;          // price of the first step, XP balance
    float priceGrowth = 1.0f;        // each further step costs this many times the one before

    // Buys one step for the shown car when the XP balance covers the price; no refresh.
    void Upgrade();
    // The price of the shown car's next step: requiredXP x priceGrowth ^ steps it already has
    // (counted from its first value), rounded to tens; requiredXP without a car.
    int32_t nextPrice() const;
    // Refreshes the row for the car shown.
    void LoadDataForSelectedCar();

private:
    VehicleColorPainter* shownPainter() const;
};

} // namespace game
