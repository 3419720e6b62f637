/*
 * Registers itself as the world's follower and copies the target car's position and heading in
 * onStep. A car given to takeCar reaches MainPlayer only after the next step.
 */
#include "game/social/transform_follower.h"

#include "platform/core/scene_object.h"
#include "platform/core/world.h"

namespace game {

vel::SceneObject* TransformFollower::MainPlayer(vel::World& world) {
    const TransformFollower* f = world.instance<TransformFollower>().get();
    return f ? f->mainPlayer_.get() : nullptr;
}

void TransformFollower::onCreate() { world().instance<TransformFollower>() = this; }

void TransformFollower::onStart() {
    world().instance<TransformFollower>() = this;
    if (GameCenter* gc = GameCenter::Instance(world())) gc->attachMiniMapFollower(*this, *this);
}

void TransformFollower::onStep() {
    vel::SceneObject* car = target.get();
    if (!car) return;
    // Without a target this is not reached, so the last car followed stays the reference.
    mainPlayer_ = car;
    object().setPosition(car->position());
    object().setRotation(vel::Quat::euler(0.0f, car->localEulerAngles().y, 0.0f));
}

} // namespace game
