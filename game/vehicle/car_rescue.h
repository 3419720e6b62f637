// A map's way of freeing a car that a reset cannot free where it stands (wedged in a barrier,
// lying against a wall): the chase camera's reset asks it first. One per map scene at most; a
// scene without one (a test rig) keeps the plain reset. Main thread, from a frame handler or a
// button's listener.
#pragma once

#include "platform/core/component.h"

namespace vel {
class SceneObject;
}

namespace game {

class CarRescue : public vel::Component {
public:
    // Puts `car` back on the road, upright and at rest, heading as near to `yaw` (degrees) as
    // the road allows, when it is stuck; returns false, changing nothing, when it stands clear.
    virtual bool rescueStuckCar(vel::SceneObject& car, float yaw) = 0;
};

} // namespace game
