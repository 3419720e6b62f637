// The mini-map marker of a car. Each frame it follows its car; a car outside the mini-map's view
// gets its marker on the view's rim, on the line toward the local car. The rim is a solid
// collider tagged "MiniMapCamera" around the view, lying across the cast's height on the
// mini-map layer, which no other query or trigger of the game sees. The icon of the local car
// stops once that car has become the reference; nothing moves before the local car is spawned.
// The engine calls onStart and onFrame. Main thread only.
#pragma once

#include <optional>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
}

namespace game {

class PlayerMiniMapIcon : public vel::Component {
public:
    static constexpr const char* kRimTag = "MiniMapCamera";
    // The rim and the icons' own layer: out of the default query mask, colliding with nothing.
    static constexpr int kMiniMapLayer = 2;
    static constexpr float kCastHeight = -100.0f;   // m, where the rim lies, below the map
    static constexpr float kCastLength = 1000.0f;   // scale of the cast's direction (the cast is unlimited)
    static constexpr float kSameSpot = 0.00001f;    // m: closer than this, the direction is zero

    vel::Ref<vel::SceneObject> mainPlayer;  // the reference car, copied from TransformFollower::MainPlayer
    vel::Ref<vel::SceneObject> ThisPlayer;  // the car this icon marks; set by the car template
    vel::Ref<vel::SceneObject> marker;      // what is drawn; hidden in a scene without a mini-map

    // Where the icon of a car at `p` goes for a reference car at `reference`: on the rim, on the
    // car, or nothing (stay) when the cast meets something else on the mini-map layer.
    std::optional<vel::Vec3> placeFor(vel::Vec3 p, vel::Vec3 reference) const;

protected:
    void onStart() override;
    void onFrame() override;
};

} // namespace game
