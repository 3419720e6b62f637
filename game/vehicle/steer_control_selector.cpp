/*
 * Keeps one of two steer controls active according to a stored preference, which is read at start
 * and on every frame; show does work only when the choice changes.
 */
#include "game/vehicle/steer_control_selector.h"

#include "game/entry/player_prefs.h"
#include "game/vehicle/car_control_button.h"
#include "game/vehicle/ui_steer_controller.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"

namespace game {

void SteerControlSelector::show(int32_t controlType) {
    // Any value other than kWheel, or a missing wheel, falls back to the buttons, so the player is
    // not left without steering.
    const int32_t want = controlType == kWheel && wheel ? kWheel : kButtons;
    if (want == shown_) return;
    shown_ = want;
    for (CarControlButton* b : {steerLeft.get(), steerRight.get()}) {
        if (!b) continue;
        // Let go before hiding, so a finger or key still on the button does not keep it held.
        if (want == kWheel) b->releaseAll();
        b->object().setActive(want == kButtons);
    }
    if (UISteerController* w = wheel.get()) w->object().setActive(want == kWheel);
}

void SteerControlSelector::onStart() { show(world().prefs().getInt(keys::ControlType, kButtons)); }

void SteerControlSelector::onFrame() { show(world().prefs().getInt(keys::ControlType, kButtons)); }

} // namespace game
