#include "game/netsync/car_lag_compensation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace game {
namespace {

bool finite(vel::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A rotation fit for the interpolation: finite and not (near) zero. Small drift from unit length
// on the wire is normalised away; a unit quaternion is kept exactly.
bool usableRotation(vel::Quat& q) {
    const float n2 = vel::Quat::dot(q, q);
    if (!std::isfinite(n2) || n2 < 1e-8f) return false;
    if (std::fabs(n2 - 1.0f) > 1e-4f) q = q.normalized();
    return true;
}

} // namespace

void CarLagCompensation::onStart() {
    if (!body) body = object().get<vel::RigidBody>();
    view_ = object().get<vel::NetworkView>();
    rememberOwner();
}

void CarLagCompensation::rememberOwner() {
    if (!remoteOwner_ && isRemoteCopy()) remoteOwner_ = view_->owner();
}

void CarLagCompensation::onDestroy() {
    if (remoteOwner_) world().log().info("removed the car of remote player \"" + remoteOwner_->nickname() + "\"");
}

bool CarLagCompensation::isRemoteCopy() const {
    vel::NetworkView* v = view_.get();
    if (!v || !v->isActiveAndEnabled() || v->viewId() == 0) return false;
    vel::RoomClient* c = world().findSystem<vel::RoomClient>();
    return c && c->inRoom() && !v->isMine();
}

void CarLagCompensation::onStep() {
    if (!isRemoteCopy()) return;
    rememberOwner();
    if (!wheelsFreed_) freeWheels();
    correct(world().time().delta());
}

void CarLagCompensation::freeWheels() {
    wheelsFreed_ = true;
    for (vel::WheelCollider* w : object().getAllInChildren<vel::WheelCollider>(true)) {
        w->mass = kRemoteWheelMass;
        w->motorTorque = 0.0f;
        w->brakeTorque = 0.0f;
    }
}

void CarLagCompensation::correct(float s) {
    vel::RigidBody* b = body.get();
    if (!b) return;

    if (hasPosition_) {
        const vel::Vec3 p = b->position();
        const vel::Vec3 d = networkPosition - p;
        const float gap = d.length();
        if (gap == 0.0f || (s >= 0.0f && gap <= s * kPositionPullSpeed))
            b->setPosition(networkPosition);
        else
            b->setPosition(p + d * (s * kPositionPullSpeed / gap));
    }

    if (hasRotation_) {
        const vel::Quat q = b->rotation();
        const float k = std::min(std::fabs(vel::Quat::dot(q, networkRotation)), 1.0f);
        const float angle = k > kEqualRotation ? 0.0f : 2.0f * std::acos(k) * vel::kRad2Deg;
        if (angle == 0.0f)
            b->setRotation(networkRotation);
        else
            b->setRotation(vel::Quat::slerpUnclamped(q, networkRotation, std::min(1.0f, s * kRotationPullSpeed / angle)));
    }
}

void CarLagCompensation::onNetStream(vel::NetStream& stream, const vel::NetMessageInfo& info) {
    if (stream.isWriting()) {
        vel::RigidBody* b = body.get();
        if (!b) return;
        stream.write(vel::NetValue(b->position()));
        stream.write(vel::NetValue(b->rotation()));
        stream.write(vel::NetValue(b->velocity()));
        return;
    }
    vel::RoomClient* c = world().findSystem<vel::RoomClient>();
    readState(stream, info.sentTime, c ? c->serverTime() : info.sentTime);
}

void CarLagCompensation::readState(vel::NetStream& stream, double sentTime, double now) {
    // A type error ends the read (the view logs it); what was read before it stays.
    vel::Vec3 position;
    if (!stream.read(position)) return;
    if (!finite(position)) {
        world().log().warn("car stream: a position that is not a number; message ignored");
        return;
    }
    networkPosition = position;
    hasPosition_ = true;

    vel::Quat rotation;
    if (!stream.read(rotation)) return;
    if (!usableRotation(rotation)) {
        world().log().warn("car stream: a rotation that is zero or not a number; rest of the message ignored");
        return;
    }
    networkRotation = rotation;
    hasRotation_ = true;

    vel::Vec3 velocity;
    if (!stream.read(velocity)) return;
    if (!finite(velocity)) {
        world().log().warn("car stream: a velocity that is not a number; rest of the message ignored");
        return;
    }
    vel::RigidBody* b = body.get();
    if (b) b->setVelocity(velocity);

    float lag = static_cast<float>(now - sentTime);
    lag = std::fabs(lag);
    if (!std::isfinite(lag)) lag = 0.0f;
    const vel::Vec3 v = b ? b->velocity() : velocity;
    const vel::Vec3 target = networkPosition + v * lag;
    if (finite(target)) networkPosition = target;
}

} // namespace game
