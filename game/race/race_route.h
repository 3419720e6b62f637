// The centre line of a map's race route, from the start line round to the finish, as the
// scene lays it out: what a driver follows (bots) and what a map line can draw. Plain data on
// the route's root object; the checkpoints are its children.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"

namespace game {

class RaceRoute : public vel::Component {
public:
    std::vector<vel::Vec3> centreLine;  // m, world points in driving order; closed (the last leads to the first)
    float roadWidth = 16.0f;            // m, the road the line runs along
};

} // namespace game
