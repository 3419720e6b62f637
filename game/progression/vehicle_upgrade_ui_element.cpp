/*
 * Fills one upgrade row from the stored XP balance and the car the selector shows, and sells one
 * step of that upgrade. LoadDataForSelectedCar only reads and displays; Upgrade only takes the XP
 * and passes the step to the painter, so the row shows the new state after the next load.
 */
#include "game/progression/vehicle_upgrade_ui_element.h"

#include <string>

#include "game/entry/player_prefs.h"
#include "game/progression/levels.h"
#include "game/progression/player_selector.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"

namespace game {

namespace {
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

void VehicleUpgradeUIElement::LoadDataForSelectedCar() {
    VehicleColorPainter* painter = shownPainter();
    // Step and price belong to the row, not to the car, so they are filled in before the check for
    // a car.
    setText(txtLvlAdd, "+" + vel::formatFloat(probAddAmount));
    setText(txtXPReq, std::to_string(requiredXP) + " XP");
    show(objButton, world().prefs().getInt(keys::XP, 0) >= requiredXP);
    if (!painter || !VehicleColorPainter::isUpgradeKind(static_cast<int32_t>(vehicleProp))) return;

    const float v = painter->storedUpgrade(vehicleProp);
    const float m = painter->maxUpgrade(vehicleProp);
    if (vel::Slider* s = sliderLvl.get()) {
        s->setMaxValue(m);
        s->setValue(v);
    }
    // The ceiling overrides the price check above: at v = 5 and m = 5 the button is hidden however
    // large the balance is.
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
    if (balance < requiredXP) return;
    // The car is looked up before XP is taken, so a press with no car shown costs nothing.
    VehicleColorPainter* painter = shownPainter();
    if (!painter) {
        world().log().warn("VehicleUpgradeUIElement: no car shown; nothing bought");
        return;
    }
    prefs.setInt(keys::XP, saturatingAdd(balance, -requiredXP));
    painter->SetUpgradeVehicleMechanics(vehicleProp, probAddAmount);
}

} // namespace game
