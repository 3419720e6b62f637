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

// Finite and no larger than `limit` on any axis: a copy is never put or sped where the physics
// world loses its precision.
bool within(vel::Vec3 v, float limit) {
    return finite(v) && std::fabs(v.x) <= limit && std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}
constexpr float kMaxCoordinate = 1e6f;  // m
constexpr float kMaxSpeed = 1e4f;       // m/s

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
    pull(*b, s);
    // Only now the target moves on to where the owner is one step later: the physics step that
    // follows carries the body there. Pulled toward that later place first, the copy would
    // settle a step's travel ahead of its owner.
    if (hasPosition_ && moveTarget && s > 0.0f && targetAge_ < kMaxTargetLead) {
        const float lead = std::min(s, kMaxTargetLead - targetAge_);
        const vel::Vec3 moved = networkPosition + velocityAt(targetAge_ + 0.5f * lead) * lead;
        if (within(moved, kMaxCoordinate)) networkPosition = moved;
        // A copy has no engine or brakes: it speeds up and slows down as its owner did.
        const vel::Vec3 change = velocityAt(targetAge_ + lead) - velocityAt(targetAge_);
        b->setVelocity(b->velocity() + change);
        targetAge_ += lead;
    }
}

void CarLagCompensation::pull(vel::RigidBody& b, float s) {
    if (hasPosition_ && jumpWhenFar && (!placed_ || vel::Vec3::distance(networkPosition, b.position()) > kJumpDistance)) {
        placed_ = true;
        b.teleport(networkPosition, hasRotation_ ? networkRotation : b.rotation());
        return;
    }

    if (hasPosition_) {
        const vel::Vec3 p = b.position();
        const vel::Vec3 d = networkPosition - p;
        const float gap = d.length();
        if (gap == 0.0f || (s >= 0.0f && gap <= s * kPositionPullSpeed))
            b.setPosition(networkPosition);
        else
            b.setPosition(p + d * (s * kPositionPullSpeed / gap));
    }

    if (hasRotation_) {
        const vel::Quat q = b.rotation();
        const float k = std::min(std::fabs(vel::Quat::dot(q, networkRotation)), 1.0f);
        const float angle = k > kEqualRotation ? 0.0f : 2.0f * std::acos(k) * vel::kRad2Deg;
        if (angle == 0.0f)
            b.setRotation(networkRotation);
        else
            b.setRotation(vel::Quat::slerpUnclamped(q, networkRotation, std::min(1.0f, s * kRotationPullSpeed / angle)));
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
    // The moment this frame stands for, not the later one at which the frame got round to
    // reading (after its steps); less the part of the frame no step has used yet: the copy
    // stands where the last physics step left it, and its target is meant for that moment.
    double now = c ? c->frameServerTime() : info.sentTime;
    const vel::Time& t = world().time();
    if (moveTarget && c && t.timeScale > 0.0f) now -= std::clamp(t.stepAccumulator / t.timeScale, 0.0, 1.0);
    readState(stream, info.sentTime, now);
}

void CarLagCompensation::readState(vel::NetStream& stream, double sentTime, double now) {
    // A type error ends the read (the view logs it); what was read before it stays.
    vel::Vec3 position;
    if (!stream.read(position)) return;
    if (!within(position, kMaxCoordinate)) {
        world().log().warn("car stream: a position that is not a number or out of range; message ignored");
        return;
    }
    networkPosition = position;
    hasPosition_ = true;
    // Until this message's velocity is read, the new target holds still.
    velocity_ = {};
    targetAge_ = kMaxTargetLead;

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
    if (!within(velocity, kMaxSpeed)) {
        world().log().warn("car stream: a velocity that is not a number or out of range; rest of the message ignored");
        return;
    }
    // How the owner's velocity changed since the message before: its speeding up, braking and
    // turning carry on for the age of the state and while the next one is on its way.
    acceleration_ = {};
    const double interval = sentTime - lastSentTime_;
    if (moveTarget && hasVelocity_ && interval >= kMinTrendInterval && interval <= kMaxTargetLead) {
        acceleration_ = (velocity - lastVelocity_) / static_cast<float>(interval);
        const float a = acceleration_.length();
        if (a > kMaxAcceleration) acceleration_ = acceleration_ * (kMaxAcceleration / a);
    }
    hasVelocity_ = true;
    lastVelocity_ = velocity;
    lastSentTime_ = sentTime;
    velocity_ = velocity;

    float lag = static_cast<float>(now - sentTime);
    lag = std::fabs(lag);
    if (!std::isfinite(lag)) lag = 0.0f;
    vel::RigidBody* b = body.get();
    if (b) b->setVelocity(moveTarget ? velocityAt(lag) : velocity);

    vel::Vec3 target;
    if (moveTarget) {
        const float trended = std::min(lag, kMaxTargetLead);
        target = networkPosition + travel(0.0f, trended) + velocityAt(trended) * (lag - trended);
    } else {
        const vel::Vec3 v = b ? b->velocity() : velocity;
        target = networkPosition + v * lag;
    }
    if (within(target, kMaxCoordinate)) networkPosition = target;
    targetAge_ = std::min(lag, kMaxTargetLead);
}

vel::Vec3 CarLagCompensation::velocityAt(float age) const {
    const vel::Vec3 v = velocity_ + acceleration_ * std::clamp(age, 0.0f, kMaxTargetLead);
    // A car braking to a stop stays stopped; it does not back away.
    if (vel::Vec3::dot(acceleration_, velocity_) < 0.0f && vel::Vec3::dot(v, velocity_) < 0.0f) return {};
    return v;
}

vel::Vec3 CarLagCompensation::travel(float from, float to) const {
    vel::Vec3 d{};
    // Midpoint steps of at most one physics step: exact while the velocity changes evenly.
    const int n = std::max(1, static_cast<int>(std::ceil((to - from) / vel::Time::kFixedStep)));
    const float h = (to - from) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) d += velocityAt(from + h * (static_cast<float>(i) + 0.5f)) * h;
    return d;
}

} // namespace game
