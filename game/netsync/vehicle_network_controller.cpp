/*
 * Keeps copies of a pushable vehicle near their owner's by freezing and releasing the body's
 * constraints. A frame timer leads to SyncLocation, whose broadcast arrives in ResetCarLocation on
 * each client, while contacts take their own path through contact. Both paths end in a delayed
 * routine that changes the same constraints, with no record of who set them.
 */
#include "game/netsync/vehicle_network_controller.h"

#include <string>

#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/collision.h"
#include "platform/physics/rigid_body.h"

namespace game {

void VehicleNetworkController::onCreate() {
    if (!networkView) networkView = object().get<vel::NetworkView>();
    if (!body) body = object().get<vel::RigidBody>();
}

void VehicleNetworkController::onStart() {
    if (vel::NetworkView* view = networkView.get())
        view->onRpc<vel::Vec3, vel::Vec3>(
            std::string(kResetCarLocation),
            [this](vel::Vec3 v, vel::Vec3 p, const vel::NetMessageInfo& info) { ResetCarLocation(v, p, info); }, this);
}

void VehicleNetworkController::onFrame() {
    _resetTime += world().time().delta();
    // The timer runs on every client; SyncLocation decides whether this one sends. Setting it to
    // zero drops the overshoot, so intervals run slightly longer than ResetTime.
    if (_resetTime > ResetTime) {
        _resetTime = 0.0f;
        SyncLocation();
    }
}

void VehicleNetworkController::SyncLocation() {
    vel::NetworkView* view = networkView.get();
    vel::RigidBody* b = body.get();
    if (!view || !view->isActiveAndEnabled() || !view->isMine() || !b) return;
    world().log().debug("Call To Reset Location RPC");
    view->rpc(kResetCarLocation, vel::RpcTargets::All, b->velocity(), object().position());
}

void VehicleNetworkController::ResetCarLocation(vel::Vec3, vel::Vec3 reportedPosition, const vel::NetMessageInfo& info) {
    vel::NetworkView* view = networkView.get();
    const vel::NetPlayerPtr owner = view ? view->owner() : nullptr;
    // A missing view leaves owner null, so this return also protects the view-> call below.
    if (!info.sender || !owner || info.sender->actorNumber() != owner->actorNumber()) {
        world().log().debug("VehicleNetworkController: a location check from a player who does not own the object, ignored");
        return;
    }
    const float gap = vel::Vec3::distance(object().position(), reportedPosition);
    // The reported position serves only to measure the gap: with the defaults, 12 m freezes a copy
    // for a second and exactly 10 m does not.
    if (gap > ResetDistance && !view->isMine()) {
        world().log().debug("Reseting Location RPC");
        freeze();
        startRoutine(DisableKinematic());
    }
}

void VehicleNetworkController::onContactBegin(const vel::Collision& c) { contact(c); }

void VehicleNetworkController::contact(const vel::Collision& c) {
    const vel::Vec3 v = c.relativeVelocity;
    // Written as a negation so that a NaN speed is turned away too.
    if (!(v.length() > kContactSpeed)) return;
    vel::RigidBody* b = body.get();
    if (!b) return;
    // The release must come first, because a body frozen in all axes would not answer the force.
    release();
    b->addForce(v, vel::ForceMode::Force);
    startRoutine(FreezeAll());
}

void VehicleNetworkController::freeze() {
    if (vel::RigidBody* b = body.get()) b->setConstraints(vel::kFreezeAll);
}

void VehicleNetworkController::release() {
    if (vel::RigidBody* b = body.get()) b->setConstraints(vel::kConstraintsNone);
}

bool VehicleNetworkController::frozen() const {
    const vel::RigidBody* b = body.get();
    return b && b->constraints() == vel::kFreezeAll;
}

vel::Routine VehicleNetworkController::DisableKinematic() {
    co_await vel::wait(waitSecond);
    release();
}

vel::Routine VehicleNetworkController::FreezeAll() {
    co_await vel::wait(kRefreezeDelay);
    freeze();
}

} // namespace game
