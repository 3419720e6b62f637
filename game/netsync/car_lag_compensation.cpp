#include "game/netsync/car_lag_compensation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/body_state.h"
#include "platform/net/net_stream.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/collision.h"
#include "platform/physics/physics_world.h"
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

// The rotation taking `from` to `to` as a rotation vector (axis times angle, radians), the
// shorter way round.
vel::Vec3 turnBetween(vel::Quat from, vel::Quat to) {
    vel::Quat d = to * from.inverse();
    if (d.w < 0.0f) d = {-d.x, -d.y, -d.z, -d.w};
    const vel::Vec3 axis{d.x, d.y, d.z};
    const float s = axis.length();
    if (!(s > 1e-7f)) return {};
    const float angle = 2.0f * std::atan2(s, d.w);
    return axis * (angle / s);
}

// Compass heading of a rotation's nose, degrees; false when the car is far from upright.
bool heading(vel::Quat q, float& deg) {
    if ((q * vel::Vec3::up()).y < 0.5f) return false;
    const vel::Vec3 f = q * vel::Vec3::forward();
    if (f.x * f.x + f.z * f.z < 1e-6f) return false;
    deg = std::atan2(f.x, f.z) * vel::kRad2Deg;
    return true;
}

vel::Vec3 capped(vel::Vec3 v, float limit) {
    const float n = v.length();
    return n > limit ? v * (limit / n) : v;
}

constexpr float kMaxAge = 1e4f;  // s: a target this old has long been at rest

} // namespace

void CarLagCompensation::onStart() {
    if (!body) body = object().get<vel::RigidBody>();
    view_ = object().get<vel::NetworkView>();
    rememberOwner();
}

void CarLagCompensation::rememberOwner() {
    if (!remoteOwner_ && isRemoteCopy()) remoteOwner_ = view_->owner();
}

void CarLagCompensation::onContactBegin(const vel::Collision& c) { onContactStay(c); }

void CarLagCompensation::onContactStay(const vel::Collision& c) {
    if (following_ && c.body) touchStep_ = world().time().stepCount;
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
    if (!isRemoteCopy()) {
        if (following_ && followedAsCopy_) stopFollowing();
        return;
    }
    rememberOwner();
    if (!wheelsFreed_) freeWheels();
    if (follow != following_) {
        follow ? startFollowing() : stopFollowing();
        followedAsCopy_ = following_;
    }
    correct(world().time().delta());
}

void CarLagCompensation::startFollowing() {
    if (!body) body = object().get<vel::RigidBody>();
    vel::RigidBody* b = body.get();
    if (!b) return;
    following_ = true;
    followerGravity_ = b->useGravity();
    b->setUseGravity(false);
    b->setFollowsPose(true);
    // Until its first state it holds where it was made.
    if (!hasPosition_) {
        b->setVelocity({});
        b->setAngularVelocity({});
    }
}

void CarLagCompensation::stopFollowing() {
    following_ = false;
    if (vel::RigidBody* b = body.get()) {
        b->setFollowsPose(false);
        b->setUseGravity(followerGravity_);
    }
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
    if (follow) {
        drive(*b, s);
        return;
    }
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

void CarLagCompensation::drive(vel::RigidBody& b, float s) {
    if (!hasPosition_ || !(s > 0.0f)) return;
    // Only a fresh state can find the copy far off: once, it is put there rather than sent
    // across at speed; a target that has come to rest never draws it on.
    if (fresh_ && jumpWhenFar && (!placed_ || vel::Vec3::distance(networkPosition, b.position()) > kJumpDistance)) {
        placed_ = true;
        b.teleport(networkPosition, hasRotation_ ? networkRotation : b.rotation());
    }
    fresh_ = false;
    const float age = targetAge_;
    const vel::Quat q = b.rotation();
    const vel::Quat nowRot = hasRotation_ ? networkRotation : q;
    vel::Quat nextRot = nowRot;
    if (hasRotation_) nextRot = (vel::Quat::angleAxis(followTurn(age, age + s), vel::Vec3::up()) * nowRot).normalized();
    vel::Vec3 next = networkPosition + followTravel(age, age + s);
    next = onGround(next, nextRot);
    if (!within(next, kMaxCoordinate)) next = networkPosition;

    // A fraction of the gap per step, so that it shrinks over kFollowTime whatever the step.
    const float gain = std::min(1.0f, s / kFollowTime) / s;
    const float turnGain = std::min(1.0f, s / kTurnFollowTime) / s;
    const vel::Vec3 spin = turnBetween(nowRot, nextRot) / s +
                           capped(turnBetween(q, nowRot) * turnGain, kMaxCloseTurn * vel::kDeg2Rad);
    // The body turns about its centre of mass, so that point is what is carried along.
    const vel::Vec3 com = b.worldCenterOfMass();
    const vel::Vec3 local = q.inverse() * (com - b.position());
    const vel::Vec3 comNow = networkPosition + nowRot * local;
    const vel::Vec3 comNext = next + nextRot * local;
    const bool touching = world().time().stepCount - touchStep_ <= 1;
    const vel::Vec3 gap = comNow - com;
    const float closeSpeed = touching ? kTouchCloseSpeed : kMinCloseSpeed + kCloseRate * gap.length();
    vel::Vec3 velocity = (comNext - comNow) / s + capped(gap * gain, closeSpeed);
    // What a contact took off or gave, across the ground, stays with the copy while it touches.
    if (touching && hasSetVelocity_) {
        vel::Vec3 given = b.velocity() - setVelocity_;
        given.y = 0.0f;
        yield_ += given;
        // Only so far: past kMaxGiveWay (plus its owner's travel in kGiveWayTime) from its
        // owner's place it gives no more way, so a local car that keeps pushing does not drive it
        // off the pose its owner streams.
        vel::Vec3 off = com - comNow;
        off.y = 0.0f;
        const float d = off.length();
        const vel::Vec3 ahead = comNext - comNow;
        const float most = kMaxGiveWay + kGiveWayTime * std::hypot(ahead.x, ahead.z) / s;
        if (d > most) {
            const vel::Vec3 n = off / d;
            const float away = vel::Vec3::dot(yield_, n);
            if (away > 0.0f) yield_ -= n * away;
        }
    } else {
        yield_ = {};
    }
    velocity += yield_;
    if (within(velocity, kMaxSpeed)) {
        b.setVelocity(velocity);
        setVelocity_ = velocity;
        hasSetVelocity_ = true;
    }
    if (finite(spin)) b.setAngularVelocity(spin);

    networkPosition = next;
    networkRotation = nextRot;
    targetAge_ = std::min(age + s, kMaxAge);
}

vel::Vec3 CarLagCompensation::onGround(vel::Vec3 p, vel::Quat q) {
    const float standing = standingHeight();
    if (standing < 0.0f || (q * vel::Vec3::up()).y < 0.7f) return p;
    vel::PhysicsWorld* physics = world().findSystem<vel::PhysicsWorld>();
    if (!physics) return p;
    constexpr float kAbove = 0.5f;  // m: the cast starts over the streamed height, inside the car
    const float top = std::max(streamed_.y, p.y) + kAbove;
    const auto hit = physics->raycastStatic({p.x, top, p.z}, vel::Vec3::down(), top - p.y + standing + 1.0f);
    if (!hit || hit->normal.y < 0.5f) return p;
    const float floor = hit->point.y + standing - kGroundMargin;
    // Carried on downward, never under the floor nor above the height streamed.
    if (p.y < streamed_.y) p.y = std::max(p.y, std::min(streamed_.y, floor));
    // Pressed into its springs (a landing, a car just spawned dropping onto the road), a car
    // springs back to where it stands: held at the low point of its bounce, a late joiner's
    // first copy stood 0.16 m under its owner for the state's age.
    if (p.y < floor && p.y > floor - kSpringTravel) p.y = floor;
    return p;
}

float CarLagCompensation::standingHeight() {
    if (standingKnown_) return standing_;
    standingKnown_ = true;
    standing_ = -1.0f;
    for (vel::WheelCollider* w : object().getAllInChildren<vel::WheelCollider>(true)) {
        const float mount = object().inverseTransformPoint(w->object().position()).y;
        const float rest = std::clamp(w->suspensionSpring.targetPosition, 0.0f, 1.0f);
        const float h = w->radius + w->suspensionDistance * (1.0f - rest) - mount;
        // The lowest wheel's height, so that the car is never held above its owner.
        if (h > 0.0f && (standing_ < 0.0f || h < standing_)) standing_ = h;
    }
    return standing_;
}

void CarLagCompensation::onNetStream(vel::NetStream& stream, const vel::NetMessageInfo& info) {
    if (stream.isWriting()) {
        vel::RigidBody* b = body.get();
        if (!b) return;
        // Packed: 18 bytes instead of 40 as three math values.
        stream.write(vel::NetValue(vel::packBodyState({b->position(), b->rotation(), b->velocity()})));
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
    // The wire carries one packed body state, whose fields the decoder checked: its values go
    // the way of three math values, each checked again here.
    if (const vel::NetValue* next = stream.peek(); next && next->is<vel::PackedBodyState>()) {
        vel::PackedBodyState packed;
        stream.read(packed);
        const vel::BodyState s = vel::unpackBodyState(packed);
        vel::NetStream values({vel::NetValue(s.position), vel::NetValue(s.rotation), vel::NetValue(s.velocity)});
        readState(values, sentTime, now);
        return;
    }
    // A type error ends the read (the view logs it); what was read before it stays.
    vel::Vec3 position;
    if (!stream.read(position)) return;
    if (!within(position, kMaxCoordinate)) {
        world().log().warn("car stream: a position that is not a number or out of range; message ignored");
        return;
    }
    networkPosition = position;
    streamed_ = position;
    hasPosition_ = true;
    // Until this message's velocity is read, the new target holds still.
    velocity_ = {};
    acceleration_ = {};
    turnRate_ = 0.0f;
    pathTurn_ = 0.0f;
    hasPathTurn_ = false;
    up_ = {};
    targetAge_ = follow ? 0.0f : kMaxTargetLead;
    if (follow) {
        const double age = std::fabs(now - sentTime);
        if (std::isfinite(age)) targetAge_ = static_cast<float>(std::min(age, static_cast<double>(kMaxAge)));
        // Ages past the stream's silence say nothing about the link's usual delay.
        if (targetAge_ < kMaxTargetLead)
            arrivalAge_ = arrivalAge_ < 0.0f ? targetAge_ : arrivalAge_ + kStatsWeight * (targetAge_ - arrivalAge_);
    }

    vel::Quat rotation;
    if (!stream.read(rotation)) return;
    if (!usableRotation(rotation)) {
        world().log().warn("car stream: a rotation that is zero or not a number; rest of the message ignored");
        return;
    }
    networkRotation = rotation;
    hasRotation_ = true;
    up_ = rotation * vel::Vec3::up();
    // The rate of turn about the vertical since the message before.
    {
        const double interval = sentTime - lastRotationTime_;
        float from = 0.0f, to = 0.0f;
        if (hasLastRotation_ && interval >= kMinTrendInterval && interval <= kMaxTargetLead &&
            heading(lastRotation_, from) && heading(rotation, to)) {
            float d = to - from;
            while (d > 180.0f) d -= 360.0f;
            while (d < -180.0f) d += 360.0f;
            turnRate_ = std::clamp(d / static_cast<float>(interval), -kMaxTurnRate, kMaxTurnRate);
        }
        hasLastRotation_ = true;
        lastRotation_ = rotation;
        lastRotationTime_ = sentTime;
    }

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
    if ((moveTarget || follow) && hasVelocity_ && interval >= kMinTrendInterval && interval <= kMaxTargetLead) {
        const float dt = static_cast<float>(interval);
        acceleration_ = (velocity - lastVelocity_) / dt;
        const float a = acceleration_.length();
        if (a > kMaxAcceleration) acceleration_ = acceleration_ * (kMaxAcceleration / a);
        // The path's rate of turn: how the direction of travel across the ground turned.
        const float before = std::hypot(lastVelocity_.x, lastVelocity_.z), after = std::hypot(velocity.x, velocity.z);
        if (before > kMinTurnSpeed && after > kMinTurnSpeed) {
            float d = (std::atan2(velocity.x, velocity.z) - std::atan2(lastVelocity_.x, lastVelocity_.z)) * vel::kRad2Deg;
            while (d > 180.0f) d -= 360.0f;
            while (d < -180.0f) d += 360.0f;
            pathTurn_ = std::clamp(d / dt, -kMaxTurnRate, kMaxTurnRate);
            hasPathTurn_ = true;
        }
        if (follow) {
            streamInterval_ = streamInterval_ < 0.0f ? dt : streamInterval_ + kStatsWeight * (dt - streamInterval_);
            coastEnd_ = std::clamp(std::max(arrivalAge_, 0.0f) + kCoastIntervals * streamInterval_, kCoastTime,
                                   kMaxCoastTime);
        }
    }
    hasVelocity_ = true;
    lastVelocity_ = velocity;
    lastSentTime_ = sentTime;
    velocity_ = velocity;

    float lag = static_cast<float>(now - sentTime);
    lag = std::fabs(lag);
    if (!std::isfinite(lag)) lag = 0.0f;
    vel::RigidBody* b = body.get();
    if (follow) {
        place(b, lag);
        return;
    }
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

void CarLagCompensation::place(vel::RigidBody* b, float lag) {
    lag = std::min(lag, kMaxAge);
    const vel::Vec3 target = networkPosition + followTravel(0.0f, lag);
    if (within(target, kMaxCoordinate)) networkPosition = target;
    if (hasRotation_)
        networkRotation = (vel::Quat::angleAxis(followTurn(0.0f, lag), vel::Vec3::up()) * networkRotation).normalized();
    networkPosition = onGround(networkPosition, networkRotation);
    targetAge_ = lag;
    if (!b) return;
    fresh_ = true;
    const vel::Vec3 v = followVelocityAt(lag);
    if (within(v, kMaxSpeed)) b->setVelocity(v);
}

float CarLagCompensation::keep(float age) const {
    if (!(age > coastEnd_)) return 1.0f;
    if (!(age < kRestTime)) return 0.0f;
    return (kRestTime - age) / (kRestTime - coastEnd_);
}

float CarLagCompensation::keptTime(float age) const {
    const float a = std::clamp(age, 0.0f, kRestTime);
    if (a <= coastEnd_) return a;
    const float slow = kRestTime - coastEnd_, left = kRestTime - a;
    return coastEnd_ + (slow * slow - left * left) / (2.0f * slow);
}

vel::Vec3 CarLagCompensation::followVelocityAt(float age) const {
    const float k = keep(age);
    if (!(k > 0.0f)) return {};
    const float trendAge = std::min(age, kTrendTime);
    // Along the car's own floor only: motion along its up axis is its springs working, a landing
    // or a bump, which turns round within a fraction of a second; carried on it threw a
    // bouncing copy into the air or under the road.
    vel::Vec3 v = velocity_ - up_ * vel::Vec3::dot(velocity_, up_);
    const float speed = v.length();
    if (hasPathTurn_ && speed > kMinTurnSpeed) {
        // Round the bend: carried on in a straight line, the change of velocity of a car in a
        // bend points its copy off the road's outer edge within half a second of silence.
        const vel::Vec3 dir = v / speed;
        const float s = std::max(0.0f, speed + vel::Vec3::dot(acceleration_, dir) * trendAge);
        return vel::Quat::angleAxis(pathTurn_ * keptTime(age), vel::Vec3::up()) * dir * (s * k);
    }
    v = velocityAt(trendAge);
    v -= up_ * vel::Vec3::dot(v, up_);
    return v * k;
}

float CarLagCompensation::turnRateAt(float age) const { return turnRate_ * keep(age); }

vel::Vec3 CarLagCompensation::followTravel(float from, float to) const {
    // Nothing moves after kRestTime: the sum stops there however old the state.
    from = std::clamp(from, 0.0f, kRestTime);
    to = std::clamp(to, 0.0f, kRestTime);
    vel::Vec3 d{};
    if (!(to > from)) return d;
    const int n = std::max(1, static_cast<int>(std::ceil((to - from) / vel::Time::kFixedStep)));
    const float h = (to - from) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) d += followVelocityAt(from + h * (static_cast<float>(i) + 0.5f)) * h;
    return d;
}

float CarLagCompensation::followTurn(float from, float to) const {
    from = std::clamp(from, 0.0f, kRestTime);
    to = std::clamp(to, 0.0f, kRestTime);
    float d = 0.0f;
    if (!(to > from)) return d;
    const int n = std::max(1, static_cast<int>(std::ceil((to - from) / vel::Time::kFixedStep)));
    const float h = (to - from) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) d += turnRateAt(from + h * (static_cast<float>(i) + 0.5f)) * h;
    return d;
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
