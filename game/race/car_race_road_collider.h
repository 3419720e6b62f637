// A checkpoint of the race route, or its finish line: a trigger volume that records the last
// checkpoint the car this device drives passed while racing, and at the finish announces its
// arrival when that checkpoint was far enough along. The engine calls onOverlapBegin after
// each physics step.
#pragma once

#include <cstdint>

#include "platform/core/component.h"

namespace game {

class CarRaceRoadCollider : public vel::Component {
public:
    bool isFinal = false;  // this trigger is the finish line; default false
    int32_t ID = 0;        // number along the route; for the finish, the number the last checkpoint has

protected:
    void onOverlapBegin(vel::Collider& other) override;
};

} // namespace game
