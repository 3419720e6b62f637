// The driving credit: on the car object, every `timeS` seconds it turns the car's speed into
// XP and a quarter of that into level score. Only the car this device drives credits this
// device. The engine calls onStart and onFrame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace game {

class VehicleControl;

class VehicleOnCarScoreTaker : public vel::Component {
public:
    vel::Ref<VehicleControl> vehicleControl;  // the car's controller, found on this object at start
    float timeS = 2.0f;             // crediting interval, s
    float _timeS = 0.0f;            // s since the last credit
    float multiplyXPSpeed = 0.1f;   // XP per speed unit

    // The credit of one interval at `speed`: speed x multiplyXPSpeed truncated toward zero;
    // 0 for a speed that is not a finite number or a product beyond the int range.
    static int credit(float speed, float multiplyXPSpeed);

protected:
    void onStart() override;
    void onFrame() override;
};

} // namespace game
