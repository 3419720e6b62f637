// A car's head lights. The lights button toggles them; online the new state goes to every copy
// of the car in the room, the presser's included, through "ChangeLightsByNetwork", so all
// players see the same lights. Only a call whose server-stamped sender owns the car is acted on.
// Their range is the player's "RealTimeLightsRange" setting. They also switch by themselves:
// on when the map's clock enters the lamps' hours (dusk) and off when it leaves them (dawn),
// on every device for every car, by its own clock; the button still toggles them in between.
#pragma once

#include <string_view>
#include <vector>

#include "game/vehicle/car_light_switches.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/net/net_stream.h"

namespace vel {
class Light;
class NetworkView;
} // namespace vel

namespace game {

class DayNightController;

inline constexpr std::string_view kChangeLightsByNetwork = "ChangeLightsByNetwork";

class PlayerFrontLights : public vel::Component, public FrontLightsSwitch {
public:
    static constexpr float kDefaultRange = 50.0f;

    vel::Ref<vel::NetworkView> networkView;     // the car's view; found on the car when left empty
    std::vector<vel::Ref<vel::Light>> lights;   // the head lights
    bool isEnabled = false;                     // on, as last toggled on this device

    void ChangeLights() override;
    // Handler of the call: switches the lights, leaves isEnabled alone.
    void ChangeLightsByNetwork(bool _enabled, const vel::NetMessageInfo& info);
    // Every light on or off.
    void setLights(bool on);

protected:
    void onStart() override;
    void onFrame() override;

private:
    vel::Ref<DayNightController> clock_;
    bool lookedForClock_ = false;
    bool sawHour_ = false;  // the clock's lamp hours were seen once
    bool wasDark_ = false;  // in the lamps' hours at the last look
};

} // namespace game
