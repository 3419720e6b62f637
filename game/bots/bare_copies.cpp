#include "game/bots/bare_copies.h"

#include <cmath>
#include <optional>
#include <vector>

#include "game/gamescene/game_center.h"
#include "game/netsync/car_lag_compensation.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_observer.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"

namespace game {
namespace {

bool kept(vel::Component& c) {
    return dynamic_cast<vel::RigidBody*>(&c) || dynamic_cast<vel::Collider*>(&c) ||
           dynamic_cast<vel::NetworkView*>(&c) || dynamic_cast<vel::NetObserver*>(&c);
}

// True when `o` keeps something; what it does not keep goes.
bool trim(vel::World& w, vel::SceneObject& o) {
    bool keeps = false;
    for (const auto& c : o.components()) {
        if (c->destroyed()) continue;
        if (kept(*c)) keeps = true;
        else w.destroy(*c);
    }
    // A copy of the list: destroying a child leaves it in place until the frame ends, but the
    // walk must not depend on that.
    const std::vector<vel::SceneObject*> children = o.children();
    for (vel::SceneObject* child : children) {
        if (trim(w, *child)) keeps = true;
        else w.destroy(*child);
    }
    return keeps;
}

// Switches what moves and stops a copy: its body, its colliders and its replication.
void setPhysical(vel::SceneObject& copy, game::CarLagCompensation& replication, bool on) {
    for (vel::RigidBody* b : copy.getAllInChildren<vel::RigidBody>(true)) b->setEnabled(on);
    for (vel::Collider* c : copy.getAllInChildren<vel::Collider>(true)) c->setEnabled(on);
    replication.setEnabled(on);
}

// Where the copy's owner stands as last streamed.
void putAtTarget(vel::SceneObject& copy, const game::CarLagCompensation& replication) {
    if (!replication.hasTargetPosition()) return;
    copy.setPose(replication.networkPosition,
                 replication.hasTargetRotation() ? replication.networkRotation : copy.rotation());
}

} // namespace

void trimToBareCopy(vel::SceneObject& copy) { trim(copy.world(), copy); }

void makeRemoteCopiesBare(vel::World& world) { world.system<vel::RoomClient>().trimCopy = trimToBareCopy; }

void DistantCopies::onFrame() {
    const GameCenter* gc = GameCenter::Instance(world());
    std::optional<vel::Vec3> centre;
    if (gc && gc->playerCar()) centre = gc->playerCar()->position();
    else if (gc && gc->spwanLocation) centre = gc->spwanLocation->position();
    resting_ = 0;
    for (CarLagCompensation* replication : world().findAll<CarLagCompensation>(true)) {
        vel::SceneObject& copy = replication->object();
        if (copy.pendingDestroy() || !replication->isRemoteCopy()) continue;
        const bool resting = !replication->enabled();
        // Nothing to measure from (not in a map): as they are.
        if (!centre) {
            resting_ += resting;
            continue;
        }
        if (resting) putAtTarget(copy, *replication);
        const float d = std::hypot(copy.position().x - centre->x, copy.position().z - centre->z);
        if (!resting && d > kRestDistance) {
            setPhysical(copy, *replication, false);
            ++resting_;
        } else if (resting && d < kWakeDistance) {
            setPhysical(copy, *replication, true);
        } else {
            resting_ += resting;
        }
    }
}

} // namespace game
