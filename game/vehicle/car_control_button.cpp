/*
 * Turns presses from several sources into one value for the driver seat or one call on the camera.
 * Pointer events and outside callers end up in hold or release, which edit the list of holders and
 * call send only when the combined result changes. The control counts as held while that list is
 * not empty, and its strength is the largest amount in it. Each frame a held control also checks
 * whether the driver has a new car that still needs the value.
 */
#include "game/vehicle/car_control_button.h"

#include <algorithm>

#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_rect.h"

namespace game {

// The sign gives the direction. Zero also tells hold and release that the control has no partial
// strength, so a changed amount is not sent again.
float CarControlButton::heldAmount(CarControl c) {
    switch (c) {
    case CarControl::AccelForward: return 1.0f;
    case CarControl::AccelBack: return -1.0f;
    case CarControl::SteerLeft: return -1.0f;
    case CarControl::SteerRight: return 1.0f;
    default: return 0.0f;
    }
}

void CarControlButton::onStart() { tint(); }

// A key or finger already down when the car appears (spawn, respawn, rejoin) drives it at once:
// the press went to the driver seat while it had no car, and no new press will come.
void CarControlButton::onFrame() {
    if (!held() || !holdsValue()) return;
    const CarDriver* d = driver.get();
    VehicleControl* car = d ? d->vehicle() : nullptr;
    // send records the car in sentTo_, so this fires once for each new car and not on every frame.
    if (car && car != sentTo_) send(true);
}

bool CarControlButton::holdsValue() const {
    switch (control) {
    case CarControl::Lights:
    case CarControl::Reset:
    case CarControl::CameraView: return false;
    default: return true;
    }
}

float CarControlButton::amount() const {
    float most = 0.0f;
    for (const Holder& h : holders_) most = std::max(most, h.amount);
    return most;
}

// With a trigger at 0.4 on the forward pedal, a key at 1 raises the value sent from 0.4 to 1; when
// the key goes, release sends 0.4 again.
void CarControlButton::hold(int source, float amount) {
    // Written as a negation so that NaN also lets go instead of being stored.
    if (!(amount > 0.0f)) {
        release(source);
        return;
    }
    amount = std::min(amount, 1.0f);
    auto it = std::find_if(holders_.begin(), holders_.end(), [source](const Holder& h) { return h.source == source; });
    const float before = this->amount();
    if (it == holders_.end()) {
        holders_.push_back({source, amount});
        // Only the first holder triggers an action button; a second source joining while it is
        // held does not switch the lights or camera again.
        if (holders_.size() == 1) {
            send(true);
            tint();
            return;
        }
    } else {
        it->amount = amount;
    }
    // Only a pedal or a steer button carries how far it is held.
    if (this->amount() != before && heldAmount(control) != 0.0f) send(true);
}

void CarControlButton::release(int source) {
    auto it = std::find_if(holders_.begin(), holders_.end(), [source](const Holder& h) { return h.source == source; });
    // A source that holds nothing is ignored, so a pointer up after sliding off, or after
    // releaseAll, sends no second release.
    if (it == holders_.end()) return;
    const float before = amount();
    holders_.erase(it);
    if (holders_.empty())
        send(false);
    else if (amount() != before && heldAmount(control) != 0.0f)
        send(true);
    tint();
}

void CarControlButton::releaseAll() {
    if (holders_.empty()) return;
    holders_.clear();
    send(false);
    tint();
}

void CarControlButton::onPointerDown(const vel::PointerEvent& e) { press(sourceOfPointer(e.pointer)); }

// A thumb rolled off the gas onto the road must not keep the car accelerating.
void CarControlButton::onPointerDrag(const vel::PointerEvent& e) {
    const vel::UiRect* r = object().get<vel::UiRect>();
    // Action buttons ignore drags; otherwise sliding off and back on would fire them again.
    if (!r || !holdsValue()) return;
    if (r->containsScreenPoint(e.position))
        press(sourceOfPointer(e.pointer));
    else
        release(sourceOfPointer(e.pointer));
}

void CarControlButton::onPointerUp(const vel::PointerEvent& e) { release(sourceOfPointer(e.pointer)); }

// A hidden or switched-off control must not leave the car accelerating or steering.
void CarControlButton::onDisable() { releaseAll(); }

void CarControlButton::send(bool down) {
    const float value = down ? heldAmount(control) * amount() : 0.0f;
    if (holdsValue()) {
        CarDriver* d = driver.get();
        if (!d) return;
        // Stays null while the driver has no car, which lets onFrame send the value as soon as one
        // appears.
        sentTo_ = d->vehicle();
        switch (control) {
        case CarControl::AccelForward: d->accelForward(value); break;
        case CarControl::AccelBack: d->accelBack(value); break;
        case CarControl::SteerLeft:
        case CarControl::SteerRight:
            // With left held at 0.5 and right at 1, the later press steers 1; when right lets go,
            // -1 * 0.5 = -0.5 is sent instead of 0.
            d->steer(!down && opposite && opposite->held() ? heldAmount(opposite->control) * opposite->amount() : value);
            break;
        case CarControl::HandBrake: d->handBrake(down); break;
        case CarControl::Boost: d->boost(down); break;
        default: break;
        }
        return;
    }
    // Action buttons act on the press alone; their release passes through here without effect.
    VehicleCamera* cam = vehicleCamera.get();
    if (!cam) return;
    switch (control) {
    case CarControl::Lights:
        if (down) cam->CarFrontLights();
        break;
    case CarControl::Reset:
        if (down) cam->RestCar();
        break;
    case CarControl::CameraView:
        if (down) cam->CameraSwitch();
        break;
    default: break;
    }
}

void CarControlButton::tint() {
    if (auto* img = object().get<vel::Image>()) img->color = held() ? heldColor : normalColor;
}

} // namespace game
