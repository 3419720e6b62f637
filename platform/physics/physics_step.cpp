// The step: sync, wheels, one fixed Bullet step, write-back, then contacts and triggers.
#include "platform/physics/physics_impl.h"

namespace vel {

using namespace physics_detail;

void PhysicsWorld::Impl::step(float dt) {
    pendingSync = false;
    resolveAttachments();
    syncColliders();
    for (BodyEntry* b : bodies) syncBody(*b);
    // Wheels push first, so that the step's gravity and contacts act on the result: a car at
    // rest then reads a velocity of zero after the step.
    for (BodyEntry* b : bodies)
        if (b->inWorld && !b->wheels.empty()) runWheels(*b, dt);
    dyn.stepSimulation(dt, 0, dt);
    for (BodyEntry* b : bodies) writeBack(*b);
    // The bodies moved: their bounds for the queries until the next step. Nothing else that
    // Bullet would refresh here moved (riding triggers were placed with their own bounds), and
    // a map's many awake triggers made the whole refresh cost more than a car's wheels.
    for (BodyEntry* b : bodies)
        if (b->inWorld && b->body->isActive()) dyn.updateSingleAabb(b->body);
    stepped = true;
    gatherPairs();
    buildContactEvents();
    buildTriggerEvents();
    deliver();
}

} // namespace vel
