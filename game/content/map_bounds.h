// Keeps the cars driven here on the map. Each physics step, a car below the map's floor or outside
// its bounds (it went over or through an edge, or fell off the world) is put back on the road at
// the nearest safe place that no other car stands on, upright with its heading kept, at rest,
// its wheels stopped; the chase camera follows it there. Remote copies are left to their owners'
// streams. The chase camera's reset (G, RESET) asks it too: a car wedged in a barrier or lying
// against one goes back on the road the same way, turned along it. One per map scene, filled by
// the map's builder; the engine calls onStep.
#pragma once

#include <vector>

#include "game/vehicle/car_rescue.h"
#include "platform/core/math.h"

namespace vel {
class SceneObject;
}

namespace game {

class MapBounds : public CarRescue {
public:
    // m above a safe place's ground point at which a car is put (it settles on its wheels).
    static constexpr float kLift = 1.0f;
    // m across the ground between two cars' origins below which their bodies may touch.
    static constexpr float kClearance = 5.5f;
    // m from a car's body centre within which a barrier (scenery) or another body counts as
    // holding it: the longest car reaches 2.35 m from its centre, so its whole outline and a
    // hand's breadth around it.
    static constexpr float kStuckReach = 2.8f;
    // m between two neighbouring safe places of one road line, at most (they are 10 m apart).
    static constexpr float kRoadStep = 15.0f;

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
    // Whether a barrier or another body is within kStuckReach of the car's body centre.
    bool heldByBarrier(const vel::SceneObject& car) const;
    // A held car goes to the nearest free safe place, upright, at rest, turned along the road
    // in the direction nearer to `yaw`; a car standing clear is left to the plain reset.
    bool rescueStuckCar(vel::SceneObject& car, float yaw) override;

protected:
    void onStep() override;

private:
    // Index into safePlaces of safePlaceNear's answer; -1 when there is none.
    int safePlaceIndexNear(vel::Vec3 p, const vel::SceneObject* except) const;
    // The road's heading (degrees) at safe place i nearest to `yaw`, from its neighbours on
    // the same road line; `yaw` itself when it has none.
    float roadHeadingAt(int i, float yaw) const;
    void placeAt(vel::SceneObject& car, vel::Vec3 at, float yaw);
};

} // namespace game
