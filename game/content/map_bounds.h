// Keeps the cars driven here on the map. Each physics step, a car below the map's floor or outside
// its bounds (it went over or through an edge, or fell off the world) is put back on the road at
// the nearest safe place that no other car stands on, upright with its heading kept, at rest,
// its wheels stopped; the chase camera follows it there. Remote copies are left to their owners'
// streams. One per map scene, filled by the map's builder; the engine calls onStep.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace vel {
class SceneObject;
}

namespace game {

class MapBounds : public vel::Component {
public:
    // m above a safe place's ground point at which a car is put (it settles on its wheels).
    static constexpr float kLift = 1.0f;
    // m across the ground between two cars' origins below which their bodies may touch.
    static constexpr float kClearance = 5.5f;

    float floorY = -20.0f;            // m: a car below this is put back
    vel::Vec2 boundsMin{-500, -500};  // x, z, m: a car outside these is put back
    vel::Vec2 boundsMax{500, 500};
    std::vector<vel::Vec3> safePlaces;  // ground points on the road

    bool isOutside(vel::Vec3 p) const;
    // The safe place nearest to `p` (taken into the bounds) that no car but `except` stands on;
    // the nearest of all when every one is taken; `p` itself when there is none.
    vel::Vec3 safePlaceNear(vel::Vec3 p, const vel::SceneObject* except) const;
    // Puts `car` back at the safe place nearest to it, upright and at rest.
    void putBack(vel::SceneObject& car);

protected:
    void onStep() override;
};

} // namespace game
