// Puts a route driver on the car this device drives in a map with a race route, once the car
// is there (the game's --bot: demos, screenshots, soak runs). The driver follows the route's
// centre line through the on-screen controls while this device races, and stands still
// otherwise.
// The engine calls onFrame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace game {

class RouteDriver;

class RaceBot : public vel::Component {
public:
    float cruiseSpeed = 20.0f;  // m/s on the straight
    vel::Ref<RouteDriver> driver;  // made with the first car

protected:
    void onFrame() override;
};

} // namespace game
