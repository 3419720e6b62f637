// Replication of a networked car: on the owner it writes the body's position, rotation and
// velocity into the car's observed stream; on every other client it reads them, sets the
// velocity at once and, each physics step, moves the target on with the received velocity and
// pulls the copy toward it at a bounded speed. A copy takes the first state it receives, and
// jumps to a target it is far from, instead of crawling there. The room service calls
// onNetStream (write at the end of the frame, read in its dispatch step); the engine calls
// onStart, onStep and onDestroy. Owned and offline cars are never moved. A remote copy that goes
// (its owner left or removed it) says so in the log, with the owner's nickname, so a room can be
// followed from the log.
#pragma once

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/net/net_observer.h"
#include "platform/net/net_player.h"

namespace vel {
class NetworkView;
class RigidBody;
} // namespace vel

namespace game {

class CarLagCompensation : public vel::Component, public vel::NetObserver {
public:
    // Largest position correction, world units per second of physics step.
    static constexpr float kPositionPullSpeed = 1.0f;
    // Largest rotation correction, degrees per second of physics step.
    static constexpr float kRotationPullSpeed = 100.0f;
    // A clamped |dot| of the two rotations above this counts as no angle.
    static constexpr float kEqualRotation = 0.999999f;
    // m: a copy further than this from its target (a late join, a reset or respawn, a stretch of
    // lost messages) is put there; the pull would need as many seconds as metres.
    static constexpr float kJumpDistance = 10.0f;
    // s: how long after its message was sent the target keeps moving on; a stream that stopped
    // (an owner gone quiet) must not carry the copy away.
    static constexpr float kMaxTargetLead = 1.0f;
    // m/s²: the largest change of velocity carried on from two messages (a crash is not a trend).
    static constexpr float kMaxAcceleration = 15.0f;
    // s: two messages closer than this in send time give no trend.
    static constexpr double kMinTrendInterval = 0.02;
    // kg, spin mass of a remote copy's wheels. The cars' heavy wheels (1000 kg) would need the
    // tyres to brake the body each time a message raises its speed; a copy has no engine to spin
    // them, so it would fall further behind its owner with every message.
    static constexpr float kRemoteWheelMass = 20.0f;

    vel::Vec3 networkPosition{};        // target position, world units; last received, extrapolated by its age
    vel::Quat networkRotation{0, 0, 0, 0};  // target rotation; last received; (0,0,0,0) until the first message
    vel::Ref<vel::RigidBody> body;      // found on this object when the car starts
    // Between messages the target moves on with the received velocity, changing as it changed
    // between the last two messages; the copy is given the velocity its owner has by now and
    // speeds up or slows down with it: the copy sits on its owner's path rather than a message's
    // travel behind it. Off: the target holds still between messages and the copy gets the
    // received velocity as it is.
    bool moveTarget = true;
    // Whether a copy far from its target (or without a state yet) is put there. Off: it crawls.
    bool jumpWhenFar = true;

    // True once a stream message gave this copy its target position (rotation).
    bool hasTargetPosition() const { return hasPosition_; }
    bool hasTargetRotation() const { return hasRotation_; }
    // The velocity of the last message, world units per second, and the owner's velocity
    // expected `age` seconds after that message was sent.
    vel::Vec3 networkVelocity() const { return velocity_; }
    vel::Vec3 velocityAt(float age) const;
    // The car is driven by another player: a network view that is enabled, in a room and not ours.
    bool isRemoteCopy() const;

    // The correction of one physics step of `stepSeconds` (public for tests and the benchmark).
    void correct(float stepSeconds);
    // Reads one received message: the targets and the velocity (public for tests). `now` is the
    // room's shared clock, s.
    void readState(vel::NetStream& stream, double sentTime, double now);

    void onNetStream(vel::NetStream& stream, const vel::NetMessageInfo& info) override;

protected:
    void onStart() override;
    void onStep() override;
    void onDestroy() override;

private:
    // Keeps the owner of a remote copy: when the copy goes the player may have left the room.
    void rememberOwner();
    // Once, when the car is first seen as a remote copy: its wheels roll freely.
    void freeWheels();
    // The pull (or the jump) toward the target, which stands where the owner is at the moment
    // the body stands at.
    void pull(vel::RigidBody& b, float stepSeconds);
    // How far the owner is expected to move between `from` and `to` s after the last message.
    vel::Vec3 travel(float from, float to) const;

    vel::Ref<vel::NetworkView> view_;
    // Until a message sets them the targets are not a pose: no pull toward the origin, and no
    // zero quaternion into the interpolation.
    bool hasPosition_ = false;
    bool hasRotation_ = false;
    bool wheelsFreed_ = false;
    vel::NetPlayerPtr remoteOwner_;
    // The copy has not been put at a received state yet.
    bool placed_ = false;
    vel::Vec3 velocity_{};
    vel::Vec3 acceleration_{};    // m/s², from the last two messages' velocities
    vel::Vec3 lastVelocity_{};    // the velocity of the last message that had one
    double lastSentTime_ = 0.0;
    bool hasVelocity_ = false;
    float targetAge_ = 0.0f;  // s since the last message was sent, as far as the target moved on
};

} // namespace game
