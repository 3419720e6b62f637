// After the step: the bodies' poses go back to their objects.
#include "platform/physics/physics_impl.h"

#include "platform/core/scene_object.h"
#include "platform/physics/bullet_convert.h"

namespace vel {

using namespace physics_detail;

void PhysicsWorld::Impl::writeBack(BodyEntry& b) {
    if (!b.inWorld) return;
    // Shifted even for a sleeping body, so that preDraw stops blending once it has come to rest.
    b.prevPos = b.currPos;
    b.prevRot = b.currRot;
    if (b.snap) {
        b.prevPos = b.currPos;
        b.prevRot = b.currRot;
    }
    if (b.body->isActive() || b.mobility == Mobility::Kinematic) {
        // Undoes the offset between the object's origin and the Bullet body's frame.
        btTransform objT = b.body->getWorldTransform() * objectToBody(b).inverse();
        Vec3 p = fromBt(objT.getOrigin());
        Quat q = fromBt(objT.getRotation()).normalized();
        if (b.mobility == Mobility::Dynamic || !(p == b.currPos && q == b.currRot)) {
            b.object->setPose(p, q);
        }
        // Read back from the object, so the next comparison uses the pose it really holds.
        b.currPos = b.object->position();
        b.currRot = b.object->rotation();
    }
    if (b.snap) {
        b.prevPos = b.currPos;
        b.prevRot = b.currRot;
        b.snap = false;
    }
    // Must follow setPose: preDraw takes any other version as a move made by the game.
    b.writtenPoseVersion = b.object->poseVersion();
    // Triggers riding on the body follow it.
    for (ColliderEntry* r : b.riders) {
        if (!r->object3) continue;
        placeOwnObject(*r);
    }
}

} // namespace vel
