// A checkpoint of the race route, or its finish line: a trigger volume that records the last
// checkpoint the car this device drives passed while racing, and at the finish announces its
// arrival when that checkpoint was far enough along. A car passes a gate when its centre crosses
// the gate's middle plane; the moment is taken on the room's shared clock and interpolated
// within the physics step, so that close finishes on different devices can be ordered. The
// engine calls the overlap handlers after each physics step.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
} // namespace vel

namespace game {

class CarRaceRoadCollider : public vel::Component {
public:
    bool isFinal = false;  // this trigger is the finish line; default false
    int32_t ID = 0;        // number along the route; for the finish, the number the last checkpoint has

protected:
    void onOverlapBegin(vel::Collider& other) override;
    void onOverlapStay(vel::Collider& other) override;
    void onOverlapEnd(vel::Collider& other) override;

private:
    void track(vel::Collider& other, bool entering);

    vel::Ref<vel::SceneObject> inside_;  // the local car in the trigger that has not crossed yet
    bool crossed_ = false;
};

} // namespace game
