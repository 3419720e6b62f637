#include "game/progression/score_box.h"

#include <cmath>

#include "game/entry/network_manager.h"
#include "game/progression/levels.h"
#include "game/progression/score_banner.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/prefs/prefs.h"

namespace game {

namespace {
constexpr const char* kPlayerTag = "Player";

// The car a trigger's visitor belongs to: its colliders sit on parts below the root that
// carries the rigid body and the tag.
vel::SceneObject& visitorOf(vel::Collider& part) {
    vel::RigidBody* body = part.attachedBody();
    return body ? body->object() : part.object();
}
} // namespace

std::string ScoreBox::bannerText() const {
    if (!showGrantedScore) return message;
    // A plus, not the dashes round the amount, which read as minus the amount.
    return "Score Granted +<color=yellow>" + std::to_string(scoreAmount) + "</color> | " + message;
}

void ScoreBox::onOverlapBegin(vel::Collider& other) {
    world().log().debug("ScoreBox Triggier Enter");
    vel::SceneObject& car = visitorOf(other);
    if (car.tag() != kPlayerTag) return;
    const VehicleControl* vc = car.get<VehicleControl>();
    if (!vc) return;
    if (!std::isfinite(vc->speed) || !(vc->speed > static_cast<float>(minimumSpeed))) return;
    const NetworkManager* nm = NetworkManager::Instance(world());
    // Online only the car this device owns; a car without a view cannot be told apart.
    if (nm && nm->isMultiplayer) {
        const vel::NetworkView* view = car.get<vel::NetworkView>();
        if (!view || !view->isMine()) return;
    }
    addLevelScore(world(), scoreAmount);
    world().prefs().save();
    world().log().debug("Score Added " + std::to_string(scoreAmount));
    if (ScoreBanner* banner = ScoreBanner::of(world())) banner->UIScoreGet(bannerText());
}

} // namespace game
