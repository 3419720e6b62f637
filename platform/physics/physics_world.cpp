// The world's settings, engine phases and figures; the implementation's lifetime.
#include "platform/physics/physics_impl.h"

#include <cstring>

#include "platform/physics/bullet_convert.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace vel {

using namespace physics_detail;

// Runs while the PhysicsWorld is still being constructed. It may read gravity_ because that member
// is declared before impl_ and so is already initialised.
PhysicsWorld::Impl::Impl(PhysicsWorld& s, World& w) : self(s), world(w) {
    for (auto& row : layerMatrix) row = kAllLayers;
    filter.matrix = layerMatrix;
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    // Bullet then refreshes bounds only for active objects in a step, so a static or sleeping
    // object that is moved needs its bounds updated explicitly.
    dyn.setForceUpdateAllAabbs(false);
    dyn.setGravity(toBt(s.gravity_));
    dyn.getSolverInfo().m_numIterations = 10;
}

// Each component's entry_ is cleared before its entry is deleted, so a component that outlives the
// world finds null and not a dangling pointer. Wheels and colliders go before the bodies.
PhysicsWorld::Impl::~Impl() {
    for (auto* w : wheels) {
        w->component->entry_ = nullptr;
        delete w;
    }
    for (auto* c : colliders) {
        c->component->entry_ = nullptr;
        destroyColliderObjects(*c);
        delete c;
    }
    for (auto* b : bodies) {
        b->component->entry_ = nullptr;
        destroyBodyObjects(*b);
        delete b;
    }
}

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>(*this, world)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::setGravity(Vec3 g) {
    if (!finite(g)) {
        world_.log().warn("physics: ignored a non-finite gravity");
        return;
    }
    gravity_ = g;
    // Bullet's world call also overwrites the gravity of the bodies it holds, so those with
    // useGravity_ off must be set back to zero afterwards.
    impl_->dyn.setGravity(toBt(g));
    for (BodyEntry* b : impl_->bodies)
        if (b->body && !b->component->useGravity_) b->body->setGravity(btVector3(0, 0, 0));
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        world_.log().warn("physics: layer collision for a layer outside 0..31 ignored");
        return;
    }
    // Both directions are written to keep the matrix symmetric: switching off 3 and 5 clears bit 5
    // in row 3 and bit 3 in row 5.
    auto set = [&](int x, int y) {
        if (collide) impl_->layerMatrix[x] |= 1u << y;
        else impl_->layerMatrix[x] &= ~(1u << y);
    };
    set(a, b);
    set(b, a);
    // Existing pairs are made again under the new matrix.
    auto& objs = impl_->dyn.getCollisionObjectArray();
    for (int i = 0; i < objs.size(); ++i) impl_->dyn.refreshProxy(objs[i]);
}

bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->layerMatrix[a] & (1u << b)) != 0;
}

void PhysicsWorld::step(float dt) {
    // Written as !(dt > 0) so that NaN is refused along with zero and negative steps.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    impl_->step(dt);
}

void PhysicsWorld::preDraw() {
    // The share of a fixed step already accumulated: a quarter of a step draws the body a quarter
    // of the way from prevPos to currPos. Drawing therefore trails the simulation by up to one
    // step.
    float alpha = static_cast<float>(world_.time().stepAccumulator / Time::kFixedStep);
    alpha = math::clamp01(alpha);
    for (BodyEntry* b : impl_->bodies) {
        if (!b->inWorld) continue;
        if (b->object->poseVersion() != b->writtenPoseVersion) {
            b->object->clearDrawPose();  // moved by the game since the step: draw where it is
            continue;
        }
        // A body that isn't dynamic and hasn't moved needs no blending, so it is drawn at its
        // object's own pose.
        if (b->mobility != Mobility::Dynamic && b->prevPos == b->currPos && b->prevRot == b->currRot) {
            b->object->clearDrawPose();
            continue;
        }
        b->object->setDrawPose(Vec3::blend(b->prevPos, b->currPos, alpha), Quat::nlerp(b->prevRot, b->currRot, alpha));
    }
}

int PhysicsWorld::bodyCount() const { return static_cast<int>(impl_->bodies.size()); }
int PhysicsWorld::colliderCount() const { return static_cast<int>(impl_->colliders.size()); }
int PhysicsWorld::wheelCount() const { return static_cast<int>(impl_->wheels.size()); }

// Compares exact bits, so the smallest drift changes the result, and even 0 and -0 hash
// differently. The order of bodies and of their wheels matters too; entries without a Bullet body
// are skipped.
uint64_t PhysicsWorld::stateHash() const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the raw bits
    auto mix = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        for (int i = 0; i < 4; ++i) {
            // Shifting takes the low byte first whatever the machine's byte order.
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    for (BodyEntry* b : impl_->bodies) {
        if (!b->body) continue;
        const btTransform& t = b->body->getWorldTransform();
        for (int i = 0; i < 3; ++i) mix(t.getOrigin()[i]);
        btQuaternion q = t.getRotation();
        mix(q.x()); mix(q.y()); mix(q.z()); mix(q.w());
        for (int i = 0; i < 3; ++i) mix(b->body->getLinearVelocity()[i]);
        for (int i = 0; i < 3; ++i) mix(b->body->getAngularVelocity()[i]);
        for (WheelEntry* w : b->wheels) mix(w->omega);
    }
    return h;
}

} // namespace vel
