// Puts a route driver on the car this device drives in a map with a race route, once the car
// is there (the game's --race-driver and --bot: demos, screenshots, load and soak runs). The
// driver follows the route's centre line through the on-screen controls while this device
// races. Otherwise it stands still, unless the world runs a bot player (BotClient): then it
// drives round the route while no race holds the car, and joins a race it is invited to.
// The engine calls onFrame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class SceneObject;
}

namespace game {

class RouteDriver;

class RaceBot : public vel::Component {
public:
    float cruiseSpeed = 20.0f;  // m/s on the straight
    vel::Ref<RouteDriver> driver;  // made with the first car

private:
    static constexpr float kJoinRetry = 1.0f;  // s between join requests while unanswered
    bool wasRacing_ = false;
    bool wasJoined_ = false;
    float joinWait_ = 0.0f;

protected:
    void onFrame() override;
};

// Adds the driver to a race coordinator: what a front end sets as LaunchOptions::raceDriver.
void addRaceBot(vel::SceneObject& coordinator);

} // namespace game
