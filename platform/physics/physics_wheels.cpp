// Wheels: each wheel collider's suspension cast, then the wheel solver over one body's wheels.
#include "platform/physics/physics_impl.h"

#include "platform/physics/bullet_convert.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace vel {

using namespace physics_detail;

// Works in three passes over this body's wheels: build one contact per wheel from the body's
// current pose, fill in the ground by ray casts, then let the solver work on them and copy the
// results to the components. wheelContacts and wheelRays outlive the call and are refilled here;
// entry i of one belongs to entry i of the other, so neither may be reordered between the passes.
void PhysicsWorld::Impl::runWheels(BodyEntry& b, float dt) {
    btRigidBody& body = *b.body;
    // Kinematic and static bodies count as asleep too, so they skip both the casts and the solver.
    bool asleep = !body.isActive() || b.mobility != Mobility::Dynamic;
    btTransform bodyT = body.getWorldTransform();
    Quat bodyRot = fromBt(bodyT.getRotation());
    // Equal share of the mass per wheel: 1200 kg on four wheels gives 300 kg each, which at 9.81
    // m/s² becomes a load of 2943 N in the solve call below.
    float sprungMass = b.component->mass_ / static_cast<float>(b.wheels.size());
    float gravity = self.gravity_.length();
    wheelContacts.clear();

    for (WheelEntry* w : b.wheels) {
        WheelCollider& wc = *w->component;
        WheelSolver::Contact ct;
        ct.wheel = &wc;
        ct.entry = w;
        Vec3 mount = fromBt(bodyT * toBt(w->mountPos));
        Quat mountRot = bodyRot * w->mountRot;
        Vec3 up = mountRot * Vec3::up();
        float radius = std::isfinite(wc.radius) && wc.radius > 0 ? wc.radius : kMinShapeExtent;
        float travel = std::isfinite(wc.suspensionDistance) && wc.suspensionDistance > 0 ? wc.suspensionDistance : 0.0f;
        float steer = std::isfinite(wc.steerAngle) ? wc.steerAngle : 0.0f;
        // Steering turns about the mount's own up axis, so it changes the wheel's forward
        // direction but leaves the suspension direction alone.
        Quat steered = mountRot * Quat::angleAxis(steer, Vec3::up());
        ct.mount = mount;
        ct.up = up;
        ct.forward = steered * Vec3::forward();
        ct.radius = radius;
        ct.travel = travel;
        ct.grounded = false;
        if (asleep) ct.grounded = wc.grounded_;
        wheelContacts.push_back(ct);
    }
    if (!asleep) {
        // The suspension casts ignore the own body and triggers, and honour the layer matrix;
        // the four of a car share one broadphase query.
        wheelRays.resize(wheelContacts.size());
        for (size_t i = 0; i < wheelContacts.size(); ++i) {
            const auto& ct = wheelContacts[i];
            wheelRays[i].origin = ct.mount;
            wheelRays[i].direction = -ct.up;
            // Long enough to reach the tyre's lowest point at full droop: 0.3 m travel and 0.35 m
            // radius give a 0.65 m ray from the mount.
            wheelRays[i].maxDistance = ct.travel + ct.radius;
        }
        castRays(wheelRays.data(), static_cast<int>(wheelRays.size()), layerMatrix[b.owner.layer], &body);
        for (size_t i = 0; i < wheelContacts.size(); ++i) {
            auto& ct = wheelContacts[i];
            std::optional<RaycastHit>& hit = wheelRays[i].hit;
            // Ground steeper than this against the suspension is not ground for the tyre (a car on
            // its side, or a cast that starts inside a mesh and sees its back face).
            if (hit && Vec3::dot(hit->normal, ct.up) < kMinGroundCos) hit.reset();
            if (!hit) continue;
            ct.grounded = true;
            ct.point = hit->point;
            ct.normal = hit->normal;
            ct.distance = hit->distance;
            ct.ground = hit->collider;
            // At most one of groundBody and groundKinematic is set; both stay null on static
            // ground.
            ct.groundBody = hit->body && hit->body->entry_ && hit->body->entry_->body &&
                                    hit->body->entry_->mobility == Mobility::Dynamic
                                ? hit->body->entry_->body
                                : nullptr;
            ct.groundKinematic = hit->body && hit->body->entry_ && hit->body->entry_->body &&
                                         hit->body->entry_->mobility == Mobility::Kinematic
                                     ? hit->body->entry_->body
                                     : nullptr;
        }
    }
    // Only the spin is cleared at rest. Grounded state, compression, hit, spin angle and wheel
    // pose keep the values of the last solved step.
    if (asleep) {
        for (auto& ct : wheelContacts) ct.entry->omega = 0;
        for (auto& ct : wheelContacts) {
            WheelCollider& wc = *ct.wheel;
            wc.rpm_ = 0;
        }
        return;
    }
    wheelSolver.solve(body, wheelContacts, sprungMass * gravity, dt, !b.component->follows_);
    for (auto& ct : wheelContacts) {
        WheelCollider& wc = *ct.wheel;
        wc.grounded_ = ct.grounded;
        wc.compression_ = ct.compression;
        wc.rpm_ = ct.entry->omega * 60.0f / (2.0f * kPi);
        // 10 rad/s over a 0.02 s step adds 0.2 rad, about 11.5 degrees; wrapping keeps the angle
        // from growing without bound and losing float precision.
        wc.spinAngle_ = math::wrap360(wc.spinAngle_ + ct.entry->omega * dt * kRad2Deg);
        if (ct.grounded) {
            wc.hit_.point = ct.point;
            wc.hit_.normal = ct.normal;
            wc.hit_.forwardDir = ct.groundForward;
            wc.hit_.sidewaysDir = ct.groundSide;
            wc.hit_.force = ct.load;
            wc.hit_.forwardSlip = ct.forwardSlip;
            wc.hit_.sidewaysSlip = ct.sidewaysSlip;
            wc.hit_.collider = ct.ground;
        } else {
            // An airborne wheel must not keep a pointer to the collider it last touched.
            wc.hit_ = {};
        }
        wc.stepped_ = true;
        // Compression 1 puts the centre at the mount, 0 a full travel below it; 0.3 m travel at
        // 0.25 compression gives 0.225 m below.
        wc.wheelCenter_ = ct.mount - ct.up * (ct.travel * (1.0f - ct.compression));
        // Holds steering but not rolling, which is kept apart in spinAngle_.
        wc.wheelRot_ = bodyRot * ct.entry->mountRot * Quat::angleAxis(std::isfinite(wc.steerAngle) ? wc.steerAngle : 0.0f, Vec3::up());
    }
}

} // namespace vel
