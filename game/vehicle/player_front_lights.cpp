#include "game/vehicle/player_front_lights.h"

#include <string>

#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/world/day_night_controller.h"
#include "game/world/settings_ranges.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/prefs/prefs.h"
#include "platform/render/light.h"

namespace game {

void PlayerFrontLights::setLights(bool on) {
    for (auto& l : lights)
        if (vel::Light* light = l.get()) light->setEnabled(on);
}

void PlayerFrontLights::onStart() {
    if (!networkView) networkView = object().get<vel::NetworkView>();
    const float range = storedSetting(world().prefs(), keys::RealTimeLightsRange, kLightsRangeRange);
    for (auto& l : lights)
        if (vel::Light* light = l.get()) light->range = range;
    // Brings the lamps in line with isEnabled, whatever state the scene gave them.
    setLights(isEnabled);
    if (vel::NetworkView* view = networkView.get())
        view->onRpc<bool>(
            std::string(kChangeLightsByNetwork),
            [this](bool on, const vel::NetMessageInfo& info) { ChangeLightsByNetwork(on, info); }, this);
}

void PlayerFrontLights::onFrame() {
    if (!lookedForClock_) {
        lookedForClock_ = true;
        clock_ = world().findFirst<DayNightController>();
    }
    const DayNightController* clock = clock_.get();
    if (!clock || !clock->started()) return;
    const bool dark = clock->lampsLit();
    // Only a change of the hours switches: a press in between holds until the next dusk or dawn.
    if (sawHour_ && dark == wasDark_) return;
    const bool first = !sawHour_;
    sawHour_ = true;
    wasDark_ = dark;
    if (first && !dark) return;  // a car that starts by day keeps the lights its template gave it
    isEnabled = dark;
    setLights(dark);
}

void PlayerFrontLights::ChangeLights() {
    // The call carries the resulting state, not a request to toggle, so a copy that missed one
    // call is right again after the next.
    isEnabled = !isEnabled;
    NetworkManager* nm = NetworkManager::Instance(world());
    vel::NetworkView* view = networkView.get();
    // A call that cannot go out (the view switched off, the room just lost) still switches the
    // presser's own lights.
    if (nm && nm->isMultiplayer && view && view->rpc(kChangeLightsByNetwork, vel::RpcTargets::All, isEnabled))
        return;
    setLights(isEnabled);
}

void PlayerFrontLights::ChangeLightsByNetwork(bool _enabled, const vel::NetMessageInfo& info) {
    vel::NetworkView* view = networkView.get();
    const vel::NetPlayerPtr owner = view ? view->owner() : nullptr;
    // A missing view, owner or sender counts as a mismatch. Actor numbers are compared rather than
    // pointers, so two objects for the same player still match.
    if (!info.sender || !owner || info.sender->actorNumber() != owner->actorNumber()) {
        world().log().debug("PlayerFrontLights: a lights call from a player who does not own the car, ignored");
        return;
    }
    setLights(_enabled);
}

} // namespace game
