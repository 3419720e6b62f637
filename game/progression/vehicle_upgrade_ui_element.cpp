/*
 * Shows one upgrade kind of the car the selector has in view and sells steps of it for XP. The
 * balance and the stored upgrade are read again on each call, so the row keeps no copy that could
 * go stale. Refresh and purchase both take their price from nextPrice, which keeps the charge in
 * line with the text. A purchase changes only stored values; the row shows them once
 * LoadDataForSelectedCar runs again.
 */
#include "game/progression/vehicle_upgrade_ui_element.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/entry/player_prefs.h"
#include "game/progression/levels.h"
#include "game/progression/player_selector.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"

namespace game {

namespace {
constexpr vel::Color kAffordable{0.70f, 0.74f, 0.82f, 1};
constexpr vel::Color kShort{0.95f, 0.45f, 0.40f, 1};
void show(const vel::Ref<vel::SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}
void setText(const vel::Ref<vel::Label>& l, std::string text) {
    if (l) l->text = std::move(text);
}
} // namespace

VehicleColorPainter* VehicleUpgradeUIElement::shownPainter() const {
    return playerSelector ? playerSelector->shownPainter() : nullptr;
}

// Derives the steps owned from the stored value, so no purchase counter is needed. With requiredXP
// 250, priceGrowth 1.5 and a step of 10, a car at 60 whose first value is 50 has one step: 250 x
// 1.5 = 375, rounded to 380.
int32_t VehicleUpgradeUIElement::nextPrice() const {
    const VehicleColorPainter* painter = shownPainter();
    // The step is a divisor below and must be above zero; the negated test also turns away a NaN
    // growth. The base price returned here is not rounded to tens.
    if (!painter || !VehicleColorPainter::isUpgradeKind(static_cast<int32_t>(vehicleProp)) || probAddAmount <= 0.0f ||
        !(priceGrowth > 0.0f))
        return requiredXP;
    const float bought = (painter->storedUpgrade(vehicleProp) - painter->firstUpgrade(vehicleProp)) / probAddAmount;
    // A value edited below the first one, or a huge one, prices as the first or the last step.
    const double steps = std::clamp(std::floor(static_cast<double>(bought) + 0.5), 0.0, 60.0);
    const double price = static_cast<double>(requiredXP) * std::pow(static_cast<double>(priceGrowth), steps);
    // Capped before the cast, because up to 60 steps of growth can exceed the int32_t range.
    return static_cast<int32_t>(std::min(2.0e9, std::round(price / 10.0) * 10.0));
}

void VehicleUpgradeUIElement::LoadDataForSelectedCar() {
    VehicleColorPainter* painter = shownPainter();
    const int32_t price = nextPrice();
    const int balance = world().prefs().getInt(keys::XP, 0);
    const bool affordable = balance >= price;
    setText(txtLvlAdd, "+" + vel::formatFloat(probAddAmount));
    setText(txtXPReq, std::to_string(price) + " XP" +
                          (affordable ? std::string() : " (" + std::to_string(price - balance) + " more)"));
    // Short of XP the button stays in view, greyed, so the row still says what the step costs.
    show(objButton, true);
    if (vel::SceneObject* b = objButton.get())
        if (auto* button = b->get<vel::Button>()) button->interactable = affordable;
    if (vel::Label* req = txtXPReq.get()) req->color = affordable ? kAffordable : kShort;
    // Without a car the step and base price are already shown; the slider and level text keep
    // their last contents.
    if (!painter || !VehicleColorPainter::isUpgradeKind(static_cast<int32_t>(vehicleProp))) return;

    const float v = painter->storedUpgrade(vehicleProp);
    const float m = painter->maxUpgrade(vehicleProp);
    if (vel::Slider* s = sliderLvl.get()) {
        s->setMaxValue(m);
        s->setValue(v);
    }
    // A step may carry the value past the ceiling, so equality alone would miss it. This undoes
    // the show above.
    if (v >= m) {
        setText(txtLvl, "MAX");
        show(objButton, false);
    } else {
        setText(txtLvl, vel::formatFloat(v));
    }
}

void VehicleUpgradeUIElement::Upgrade() {
    vel::Prefs& prefs = world().prefs();
    const int balance = prefs.getInt(keys::XP, 0);
    // Must be read before the purchase, which raises the stored value and with it the price.
    const int32_t price = nextPrice();
    if (balance < price) return;
    VehicleColorPainter* painter = shownPainter();
    if (!painter) {
        world().log().warn("VehicleUpgradeUIElement: no car shown; nothing bought");
        return;
    }
    prefs.setInt(keys::XP, saturatingAdd(balance, -price));
    painter->SetUpgradeVehicleMechanics(vehicleProp, probAddAmount);
}

} // namespace game
