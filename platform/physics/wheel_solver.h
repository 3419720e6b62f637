// Internal to the physics layer: the per-body wheel step (suspension, spin, tyre forces) that the
// physics world runs after each simulation step. See docs/physics.md for the model.
#pragma once

#include <vector>

#include "platform/core/math.h"
#include "platform/physics/wheel_friction_curve.h"

class btRigidBody;

namespace vel {
class Collider;
class WheelCollider;
namespace physics_detail { struct WheelEntry; }

class WheelSolver {
public:
    struct Contact {
        // in: the wheel and its suspension cast
        WheelCollider* wheel = nullptr;
        physics_detail::WheelEntry* entry = nullptr;
        Vec3 mount, up, forward;
        float radius = 0, travel = 0;
        bool grounded = false;
        Vec3 point, normal;
        float distance = 0;
        Collider* ground = nullptr;
        btRigidBody* groundBody = nullptr;       // a dynamic ground body takes the reaction
        btRigidBody* groundKinematic = nullptr;  // a kinematic ground body only lends its velocity
        // out
        float compression = 0;  // 0..1
        float load = 0;         // N
        float forwardSlip = 0;  // m/s
        float sidewaysSlip = 0; // ratio
        Vec3 groundForward, groundSide;
        // working values
        Vec3 arm;               // contact point minus centre of mass
        float massLong = 0, massLat = 0, spinInertia = 1, rollingScale = 1, limit = 0;
        float accLong = 0, accLat = 0;
        WheelFrictionCurve::Shape forwardCurve{}, sidewaysCurve{};  // checked once per step
        float forwardStiffness = 0, sidewaysStiffness = 0;
        bool hasFrame = false;
    };

    // Applies one step of every wheel of `body` to its velocity; `sprungWeight` (N) is the share
    // of the body's weight each wheel's spring carries at its rest point. Without `push` the
    // wheels' compression, spin and slips are worked out as if they did, but neither the body
    // nor a ground body is changed.
    void solve(btRigidBody& body, std::vector<Contact>& contacts, float sprungWeight, float dt, bool push = true);

    // The impulse (>= 0, at most `cap`) of one tyre direction over a step of `dt` for a slip `a`
    // (>= 0) that falls by `c` per unit impulse, measured in units of `scale`: the one that
    // matches the curve at the slip it leaves behind (see docs/physics.md, Tyre).
    static float tyreImpulse(float a, float c, float scale, const WheelFrictionCurve::Shape& curve, float stiffness,
                             float dt, float cap);
};

} // namespace vel
