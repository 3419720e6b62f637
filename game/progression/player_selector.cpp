/*
 * Steps through the garage cars by changing one index, selectedCar, and redrawing from it. The
 * buttons move the index and call refresh, which switches the car objects and the arrows. Stepping
 * leaves the store alone; only SelectCar writes the index there. Painting goes from the index to
 * the car object and on to the painter found on it or its children.
 */
#include "game/progression/player_selector.h"

#include <string>

#include "game/entry/player_prefs.h"
#include "game/progression/vehicle_color_painter.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"

namespace game {

namespace {
void show(const vel::Ref<vel::SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}
} // namespace

void PlayerSelector::onStart() {
    selectedCar = world().prefs().getInt(keys::SelectedCar, 0);
    const int count = static_cast<int>(cars.size());
    // With three cars a stored 3 or -1 becomes 0. An empty garage also lands here and still has no
    // car 0, so the later lookups check the range again.
    if (selectedCar < 0 || selectedCar >= count) {
        // The map scenes spawn car 0 for such a value; the garage shows the same car.
        world().log().warn("PlayerSelector: stored SelectedCar " + std::to_string(selectedCar) +
                           " is not a garage car (there are " + std::to_string(count) + "); showing car 0");
        selectedCar = 0;
    }
    refresh();
}

void PlayerSelector::refresh() {
    // Hiding every car first makes the result independent of which ones were active before.
    for (auto& car : cars) show(car, false);
    if (selectedCar >= 0 && selectedCar < static_cast<int>(cars.size())) show(cars[static_cast<size_t>(selectedCar)], true);

    // With three cars, index 0 shows only next, 1 shows both and 2 only previous.
    if (selectedCar <= 0) {
        show(btnPrevious, false);
        show(btnNext, true);
    } else {
        show(btnPrevious, true);
        show(btnNext, selectedCar < static_cast<int>(cars.size()) - 1);
    }
}

void PlayerSelector::BTNNextCar() {
    // The cast to int matters for an empty list: the limit becomes -1 and the index stays put,
    // where an unsigned size minus one would wrap to a huge number.
    if (selectedCar < static_cast<int>(cars.size()) - 1) ++selectedCar;
    refresh();
}

void PlayerSelector::BTNPreviousCar() {
    if (selectedCar > 0) --selectedCar;
    refresh();
}

void PlayerSelector::SelectCar() { world().prefs().setInt(keys::SelectedCar, selectedCar); }

vel::SceneObject* PlayerSelector::shownCar() const {
    if (selectedCar < 0 || selectedCar >= static_cast<int>(cars.size())) return nullptr;
    return cars[static_cast<size_t>(selectedCar)].get();
}

VehicleColorPainter* PlayerSelector::shownPainter() const {
    vel::SceneObject* car = shownCar();
    return car ? car->getInChildren<VehicleColorPainter>(true) : nullptr;
}

void PlayerSelector::SetActiveCarsColor(const vel::Image& image) {
    VehicleColorPainter* painter = shownPainter();
    if (!painter) {
        world().log().warn("PlayerSelector: car " + std::to_string(selectedCar) + " has no painter; paint not applied");
        return;
    }
    // The painter also stores the colour for this car and flushes it, so the paint is kept even if
    // the car is never confirmed with SelectCar.
    painter->SetBodyColor(image.color);
}

} // namespace game
