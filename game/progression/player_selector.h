// The garage carousel: shows one car of the garage at a time, steps through them with the next
// and previous buttons, stores the confirmed choice and paints the shown car. Reloads the stored
// choice when the garage starts; every operation is bound to a button and runs on its click.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Image;
class SceneObject;
} // namespace vel

namespace game {

class VehicleColorPainter;

class PlayerSelector : public vel::Component {
public:
    std::vector<vel::Ref<vel::SceneObject>> cars;  // garage car objects; index = "SelectedCar"; filled by the scene
    int selectedCar = 0;                           // index of the car shown, 0..cars-1; loaded at start
    vel::Ref<vel::SceneObject> btnNext;            // shown while a next car exists (and with a single car)
    vel::Ref<vel::SceneObject> btnPrevious;        // shown while selectedCar > 0

    void BTNNextCar();
    void BTNPreviousCar();
    // Stores the shown car as the car to drive (written, not flushed).
    void SelectCar();
    // Paints the shown car with the colour of the given image.
    void SetActiveCarsColor(const vel::Image& image);

    // The car shown and its painter; null when there is none.
    vel::SceneObject* shownCar() const;
    VehicleColorPainter* shownPainter() const;

protected:
    void onStart() override;

private:
    void refresh();
};

} // namespace game
