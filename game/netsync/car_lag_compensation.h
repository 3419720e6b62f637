// Replication of a networked car: on the owner it writes the body's position, rotation and
// velocity into the car's observed stream (one packed body state); on every other client it reads them and, each physics
// step, moves the target on to where the owner is expected to be and drives the copy there.
// A copy follows (the default): it is its owner's car as streamed, never a second simulation that
// could disagree with it. Its body follows a pose (RigidBody::followsPose: no gravity, no contact
// with the ground, walls or other copies, wheels that only report) and is given, each step, the
// velocity and spin that carry it onto the target in that step, closing any gap over a tenth of a
// second; so it tips, climbs or sinks only as its owner does, while a local car that meets it is
// pushed as by a car of its mass. A silent owner's copy carries on along its last motion for a
// short while, then slows to rest where that motion took it. Not following, a copy is a simulated
// body pulled toward the target at a bounded speed (the held rule). A copy takes the first state
// it receives, and jumps to a fresh state it is far from, instead of crawling there. The room service calls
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
    // s: the time over which a following copy closes a gap to its target (a fresh state that
    // moved the target, a push by a local car); its rotation closes faster, so that it never
    // stands tilted where its owner does not.
    static constexpr float kFollowTime = 0.25f;
    static constexpr float kTurnFollowTime = 0.1f;
    // The largest speed a following copy closes a gap with, on top of its owner's motion:
    // kMinCloseSpeed m/s plus kCloseRate per second of the gap. A fresh state's target is off
    // by a share of a metre when the shared clock's estimate moved; closed slowly, that is no
    // visible jerk, while a gap of metres (a stall of this device's frames, whose lost physics
    // time the target did not move on by) closes within half a second.
    static constexpr float kMinCloseSpeed = 2.0f;
    static constexpr float kCloseRate = 2.0f;
    // degrees/s: the largest turn rate a following copy closes a rotation gap with.
    static constexpr float kMaxCloseTurn = 360.0f;
    // m/s: while a following copy touches a body of this world (a local car), the speed it
    // closes a gap with; what the contacts gave it across the ground stays with it meanwhile.
    // It gives way to the body it pushes, as a car would, and goes back onto its owner's path
    // once they part; held on its path it rolled a car it caught by the side. Its height and
    // rotation are held as ever.
    static constexpr float kTouchCloseSpeed = 1.0f;
    // m across the ground: the most a following copy gives way from its owner's place; giving
    // way without end, a copy at rest was shoved 17-46 m by the local car that ran into it.
    // A moving copy gives way further, what its owner covers in kGiveWayTime: one that caught a
    // parked car by the side and held its path within 0.5 m pushed it over onto two wheels.
    static constexpr float kMaxGiveWay = 0.5f;
    static constexpr float kGiveWayTime = 0.15f;
    // s after its message was sent: a following copy's target goes on along the last motion
    // until its coasting horizon, then slows evenly and is at rest at kRestTime: an owner gone
    // silent leaves a copy at rest within a second of its last state. The horizon is the age at
    // which this copy's states arrive plus kCoastIntervals of the stream's interval between them
    // (both as measured, lost messages lengthening the interval), within kCoastTime and
    // kMaxCoastTime: two lost messages in a row do not slow it. At 5 states a second and a
    // quarter of a second's age a fixed 0.6 s horizon ran out in every second lost message and
    // the copy stopped short by up to 2 m, then sprinted after its owner.
    static constexpr float kCoastTime = 0.6f;
    static constexpr float kMaxCoastTime = 0.8f;
    static constexpr float kRestTime = 0.95f;
    static constexpr float kCoastIntervals = 3.0f;
    // s of age over which a following copy's target carries on the change of velocity between
    // the last two messages; later it keeps the velocity reached (a launch or a braking that
    // carried on for a lost message's while overshot by a metre).
    static constexpr float kTrendTime = 0.35f;
    // degrees/s: the largest rate of turn carried on from two messages.
    static constexpr float kMaxTurnRate = 240.0f;
    // m/s: slower across the ground, a car's direction of travel gives no rate of turn.
    static constexpr float kMinTurnSpeed = 2.0f;
    // The weight of each new message in the running means of the link's delay and interval.
    static constexpr float kStatsWeight = 0.1f;
    // m: a target carried on downward stops this much below the height at which the car stands
    // on its springs above the ground beneath it (a car that was landing when its state was sent).
    static constexpr float kGroundMargin = 0.02f;
    // m: a target this much or less under that height is a car pressed into its springs, which
    // stands at that height once they spring back; further under, it stays (a kerb the cast hit).
    static constexpr float kSpringTravel = 0.15f;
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
    // Whether a remote copy follows its target (see above). Off: the held rule, a simulated body
    // pulled toward the target at kPositionPullSpeed and kRotationPullSpeed.
    bool follow = true;

    // True once a stream message gave this copy its target position (rotation).
    bool hasTargetPosition() const { return hasPosition_; }
    bool hasTargetRotation() const { return hasRotation_; }
    // The velocity of the last message, world units per second, and the owner's velocity
    // expected `age` seconds after that message was sent.
    vel::Vec3 networkVelocity() const { return velocity_; }
    vel::Vec3 velocityAt(float age) const;
    // A following copy's expected velocity (m/s) and rate of turn about the vertical (degrees/s,
    // positive turning right) `age` seconds after the last message was sent: the trend until
    // the coasting horizon, then slowing to nothing at kRestTime; the velocity along the car's
    // floor, its direction turning on along the arc its last two messages' velocities drew.
    vel::Vec3 followVelocityAt(float age) const;
    float turnRateAt(float age) const;
    // s of age after which a following copy's target slows (see kCoastTime).
    float coastHorizon() const { return coastEnd_; }
    // s since the last message was sent, at the moment the copy's body stands at.
    float targetAge() const { return targetAge_; }
    // The car is driven by another player: a network view that is enabled, in a room and not ours.
    bool isRemoteCopy() const;

    // The correction of one physics step of `stepSeconds` (public for tests and the benchmark).
    void correct(float stepSeconds);
    // Reads one received message: the targets and the velocity (public for tests). `now` is the
    // room's shared clock, s.
    void readState(vel::NetStream& stream, double sentTime, double now);

    void onNetStream(vel::NetStream& stream, const vel::NetMessageInfo& info) override;

    // The body follows a pose (and has no gravity), or is a simulated body again. A remote
    // copy that follows is switched over in its first step; public for a copy outside a room.
    void startFollowing();
    void stopFollowing();

protected:
    void onStart() override;
    void onStep() override;
    void onDestroy() override;
    void onContactBegin(const vel::Collision& c) override;
    void onContactStay(const vel::Collision& c) override;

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
    // The same for a following copy, and how far it turns about the vertical (degrees).
    vel::Vec3 followTravel(float from, float to) const;
    float followTurn(float from, float to) const;
    // A following copy's target for a state `lag` s old; the next step puts the copy there when
    // it is far.
    void place(vel::RigidBody* b, float lag);
    // One step of a following copy: the velocity and spin that carry it onto the target.
    void drive(vel::RigidBody& b, float stepSeconds);
    // `p` no lower than the car stands on the ground beneath it: carried down, never raised
    // above the height last streamed; pressed into its springs, at that standing height.
    vel::Vec3 onGround(vel::Vec3 p, vel::Quat q);
    // m: the height of the car's origin over flat ground when it stands on its springs (from its
    // wheel colliders); negative when the car has none.
    float standingHeight();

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
    float turnRate_ = 0.0f;   // degrees/s about the vertical, from the last two messages' rotations
    float pathTurn_ = 0.0f;   // degrees/s about the vertical, from the last two messages' velocities
    bool hasPathTurn_ = false;
    // The share of its speed a following copy's target keeps `age` s after the message (1 until
    // the coasting horizon, 0 from kRestTime), and that share's integral from 0 to `age`.
    float keep(float age) const;
    float keptTime(float age) const;
    float coastEnd_ = kCoastTime;
    float arrivalAge_ = -1.0f;    // s, the running mean age of a state when it arrives (none yet)
    float streamInterval_ = -1.0f;  // s, the running mean send interval between states received
    vel::Vec3 up_{};          // the up axis of the last message's rotation (none without one)
    vel::Quat lastRotation_{};
    bool hasLastRotation_ = false;
    double lastRotationTime_ = 0.0;
    vel::Vec3 streamed_{};    // the position of the last message as received
    bool following_ = false;
    bool followedAsCopy_ = false;  // switched over as a remote copy, so switched back when it is none
    bool fresh_ = false;      // a state arrived since the last step
    int64_t touchStep_ = -10;  // the physics step in which a following copy last touched a body
    vel::Vec3 setVelocity_{};  // the velocity the last step gave the body
    bool hasSetVelocity_ = false;
    vel::Vec3 yield_{};        // m/s the contacts have given the copy since it began to touch
    bool followerGravity_ = true;  // the body's gravity before it followed
    float standing_ = 0.0f;
    bool standingKnown_ = false;
};

} // namespace game
