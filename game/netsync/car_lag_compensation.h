// Replication of a networked car: on the owner it writes the body's position, rotation and
// velocity into the car's observed stream; on every other client it reads them, sets the
// velocity at once and, each physics step, pulls the copy toward the received pose at a
// bounded speed. The room service calls onNetStream (write at the end of the frame, read in its
// dispatch step); the engine calls onStart, onStep and onDestroy. Owned and offline cars are
// never moved. A remote copy that goes (its owner left or removed it) says so in the log, with
// the owner's nickname, so a room can be followed from the log.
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
    // kg, spin mass of a remote copy's wheels. The cars' heavy wheels (1000 kg) would need the
    // tyres to brake the body each time a message raises its speed; a copy has no engine to spin
    // them, so it would fall further behind its owner with every message.
    static constexpr float kRemoteWheelMass = 20.0f;

    vel::Vec3 networkPosition{};        // target position, world units; last received, extrapolated by its age
    vel::Quat networkRotation{0, 0, 0, 0};  // target rotation; last received; (0,0,0,0) until the first message
    vel::Ref<vel::RigidBody> body;      // found on this object when the car starts

    // True once a stream message gave this copy its target position (rotation).
    bool hasTargetPosition() const { return hasPosition_; }
    bool hasTargetRotation() const { return hasRotation_; }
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

    vel::Ref<vel::NetworkView> view_;
    // Until a message sets them the targets are not a pose: no pull toward the origin, and no
    // zero quaternion into the interpolation.
    bool hasPosition_ = false;
    bool hasRotation_ = false;
    bool wheelsFreed_ = false;
    vel::NetPlayerPtr remoteOwner_;
};

} // namespace game
