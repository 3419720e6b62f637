// What the chase camera's light controls reach on a car. The car-lights components derive
// from these next to vel::Component, so the camera finds them on the car with get<>() without
// depending on their headers. Called on the main thread, from button handlers and keys.
#pragma once

namespace game {

// The head lights of a car: the lights button toggles them.
class FrontLightsSwitch {
public:
    virtual ~FrontLightsSwitch() = default;
    virtual void ChangeLights() = 0;
};

// The flashing lights of a police car: the police-light key switches them on and off.
class PoliceLightsSwitch {
public:
    virtual ~PoliceLightsSwitch() = default;
    virtual void setActiveLight(bool on) = 0;
};

} // namespace game
