// A simulated body on its object. Its colliders (on the object and on child objects without a
// body of their own) form one compound shape. The physics world steps it every physics step,
// writes its pose back to the object after the step and gives the object an interpolated pose
// to draw. Every setter may be called at any time, also inside contact callbacks.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {

class PhysicsWorld;
namespace physics_detail { struct BodyEntry; }

enum class ForceMode {
    Force,           // N, acts over the next step (mass-dependent)
    Acceleration,    // m/s², acts over the next step (mass-independent)
    Impulse,         // N·s, changes the velocity at once (mass-dependent)
    VelocityChange,  // m/s, changes the velocity at once (mass-independent)
};

// Axes the simulation may not move, a bit set.
enum BodyConstraints : uint32_t {
    kConstraintsNone = 0,
    kFreezePositionX = 1u << 0,
    kFreezePositionY = 1u << 1,
    kFreezePositionZ = 1u << 2,
    kFreezeRotationX = 1u << 3,
    kFreezeRotationY = 1u << 4,
    kFreezeRotationZ = 1u << 5,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

class RigidBody : public Component {
public:
    RigidBody();
    ~RigidBody() override;

    // --- settings
    float mass() const { return mass_; }                 // kg, > 0; default 1
    void setMass(float kg);
    float drag() const { return drag_; }                 // 1/s, >= 0: exponential decay rate of velocity; default 0
    void setDrag(float d);
    float angularDrag() const { return angularDrag_; }   // 1/s, >= 0; default 0.05
    void setAngularDrag(float d);
    bool useGravity() const { return useGravity_; }      // default true
    void setUseGravity(bool g);
    // Moved only by its object's pose (and movePosition/moveRotation); pushes dynamic bodies. Default false.
    bool isKinematic() const { return kinematic_; }
    void setKinematic(bool k);
    uint32_t constraints() const { return constraints_; }  // BodyConstraints bits; default none
    void setConstraints(uint32_t c);
    // A body whose pose is worked out elsewhere and driven here through its velocity each step
    // (another device's car): it collides only with dynamic bodies that do not follow a pose,
    // and pushes them with its mass, but not with static colliders, kinematic bodies or other
    // followers, which could only make it disagree with the pose it follows; its wheels cast and
    // report their ground contact and spin, but put no force on it or on the ground. Default false.
    bool followsPose() const { return follows_; }
    void setFollowsPose(bool f);
    // Swept collision against static colliders so a fast body cannot pass through thin walls. Default true.
    bool continuousCollision() const { return ccd_; }
    void setContinuousCollision(bool on);

    // Centre of mass in the object's space, m. Automatic (the middle of the colliders' bounds)
    // until set; setting it every step costs nothing when the value does not change.
    Vec3 centerOfMass() const;
    void setCenterOfMass(Vec3 local);
    void resetCenterOfMass();
    Vec3 worldCenterOfMass() const;
    // Principal moments about the centre of mass in the object's axes, kg·m² (from the colliders).
    Vec3 inertiaTensor() const;

    // --- state (world space)
    Vec3 velocity() const;                 // m/s
    void setVelocity(Vec3 v);
    Vec3 angularVelocity() const;          // rad/s about the world axes
    void setAngularVelocity(Vec3 w);
    Vec3 pointVelocity(Vec3 worldPoint) const;  // m/s of the body at a world point

    // Pose of the body (its object's pose as of the last step, or as last set).
    Vec3 position() const;
    Quat rotation() const;
    // Direct set of the pose; velocity is kept. Takes effect at once for queries and drawing.
    void setPosition(Vec3 p);
    void setRotation(Quat q);
    // Direct set of the pose without blending the drawn pose across the jump; velocity is kept.
    void teleport(Vec3 p, Quat q);
    // Moves in the next step: a kinematic body sweeps there (pushing what is in the way), a dynamic
    // one is placed there.
    void movePosition(Vec3 p);
    void moveRotation(Quat q);

    // --- forces (Force and Acceleration are gathered and act in the next step, then cleared)
    void addForce(Vec3 f, ForceMode mode = ForceMode::Force);
    void addRelativeForce(Vec3 localF, ForceMode mode = ForceMode::Force);
    void addForceAtPosition(Vec3 f, Vec3 worldPoint, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 t, ForceMode mode = ForceMode::Force);  // N·m (or the mode's unit) about world axes

    // --- sleep: a body at rest for a while stops being simulated until something touches or moves it.
    // A body with wheels stays awake while any wheel is off the ground or has motor torque.
    bool isSleeping() const;
    void wakeUp();
    void sleep();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class PhysicsWorld;
    friend class WheelCollider;

    float mass_ = 1.0f;
    float drag_ = 0.0f;
    float angularDrag_ = 0.05f;
    bool useGravity_ = true;
    bool kinematic_ = false;
    bool ccd_ = true;
    bool follows_ = false;
    uint32_t constraints_ = kConstraintsNone;
    bool customCom_ = false;
    Vec3 com_{};
    // State held while the body is not in the simulation (before its first step or while disabled).
    Vec3 velocity_{};
    Vec3 angularVelocity_{};
    Vec3 pendingForce_{};
    Vec3 pendingTorque_{};
    uint32_t settingsVersion_ = 1;
    physics_detail::BodyEntry* entry_ = nullptr;  // owned by the physics world
};

} // namespace vel
