#include "game/social/player_mini_map_icon.h"

#include "game/social/transform_follower.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/physics_world.h"

namespace game {

std::optional<vel::Vec3> PlayerMiniMapIcon::placeFor(vel::Vec3 p, vel::Vec3 reference) const {
    // Flat: the rim is a wall around the view, and a car on a hill or a ramp must still meet it
    // on the line toward the reference car instead of passing over or under it.
    vel::Vec3 d{p.x - reference.x, 0.0f, p.z - reference.z};
    const float len = d.length();
    d = len < kSameSpot ? vel::Vec3{} : d / len;
    const auto hit = world().system<vel::PhysicsWorld>().raycast({p.x, kCastHeight, p.z}, d * -kCastLength,
                                                                 vel::kUnlimitedDistance, 1u << kMiniMapLayer,
                                                                 vel::TriggerQuery::Collide);
    if (!hit) return p;
    if (hit->object && hit->object->tag() == kRimTag) return hit->point;
    return std::nullopt;
}

void PlayerMiniMapIcon::onStart() {
    // A garage or a test track has no mini-map: its cameras would show the icon as a giant arrow.
    if (marker && !world().instance<TransformFollower>()) marker->setActive(false);
}

void PlayerMiniMapIcon::onFrame() {
    vel::SceneObject* car = ThisPlayer.get();
    if (!car || car == mainPlayer.get()) return;
    mainPlayer = TransformFollower::MainPlayer(world());
    const vel::SceneObject* reference = mainPlayer.get();
    if (!reference) return;  // the local car is not spawned yet
    const auto at = placeFor(car->position(), reference->position());
    if (!at) return;
    object().setPosition(*at);
    object().setRotation(vel::Quat::euler(0.0f, car->localEulerAngles().y - 180.0f, 0.0f));
}

} // namespace game
