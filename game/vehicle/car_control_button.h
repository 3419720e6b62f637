// One on-screen car control: a pedal, a steer button, the hand brake, the boost, or an action
// button (lights, reset, camera switch). The UI raises pointer down, drag and up on its widget,
// each finger on its own: every finger is a source that holds the control, and a finger that
// slides off lets go of it (sliding back on takes hold again). The keyboard mapping presses the
// same control, so a key and a touch drive the car alike and the button shows as held either
// way. Pedals, steering, hand brake and boost go to the driver seat; the action buttons to the
// chase camera's operations.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace game {

class CarDriver;
class VehicleCamera;
class VehicleControl;

enum class CarControl : int32_t {
    AccelForward,  // held: accelForward(1), released: accelForward(0)
    AccelBack,     // held: accelBack(-1), released: accelBack(0)
    SteerLeft,     // held: steer(-1), released: steer(0)
    SteerRight,    // held: steer(1), released: steer(0)
    HandBrake,     // held: handBrake(true), released: handBrake(false)
    Boost,         // held: boost(true), released: boost(false)
    Lights,        // pressed: CarFrontLights()
    Reset,         // pressed: RestCar()
    CameraView,    // pressed: CameraSwitch()
};

class CarControlButton : public vel::Component {
public:
    // The source id of the mouse; each finger is the source below it (sourceOfPointer); keys
    // use their Key value.
    static constexpr int kPointerSource = -1;
    static constexpr int sourceOfPointer(int pointer) { return kPointerSource - pointer; }

    CarControl control = CarControl::AccelForward;  // what the button does
    vel::Ref<CarDriver> driver;                      // receiver of the pedal, steer, brake and boost values
    vel::Ref<VehicleCamera> vehicleCamera;           // receiver of the lights, reset and view presses
    vel::Color normalColor{1, 1, 1, 0.55f};          // widget tint while released (Image on this object)
    vel::Color heldColor{1, 1, 1, 0.95f};            // widget tint while held
    // The other steer button: letting go of one while the other is held steers the other way
    // instead of straight (rolling from one key or thumb to the other).
    vel::Ref<CarControlButton> opposite;

    // A source (the pointer, a key) takes or lets go of the control. The press value is sent
    // when the first source takes hold, the release value when the last one lets go, so a key
    // released while a finger still holds the button does not cut the throttle.
    void press(int source) { hold(source, 1.0f); }
    void release(int source);
    void releaseAll();
    // A source that holds the control part way (a pad's trigger or stick): 0..1 of the held
    // value, 0 lets go. The pedals and steer buttons send the most any holder asks for.
    void hold(int source, float amount);
    bool held() const { return !holders_.empty(); }
    // The most any holder asks for now, 0..1 (0 when none holds it).
    float amount() const;

    // The value a pedal or steer button sends while held (1, -1, or 0 for the others).
    static float heldAmount(CarControl c);

protected:
    void onStart() override;
    void onFrame() override;
    void onPointerDown(const vel::PointerEvent&) override;
    void onPointerDrag(const vel::PointerEvent&) override;
    void onPointerUp(const vel::PointerEvent&) override;
    void onDisable() override;

private:
    void send(bool down);
    void tint();
    // The pedals, steer buttons, hand brake and boost: their value lasts as long as they are held.
    bool holdsValue() const;

    struct Holder {
        int source = 0;
        float amount = 1.0f;
    };
    std::vector<Holder> holders_;
    // The car that got the last value; a held control sends again to a car that came since.
    vel::Ref<VehicleControl> sentTo_;
};

} // namespace game
