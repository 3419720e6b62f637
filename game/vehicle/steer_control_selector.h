// Which steer control the map HUD shows: the steer buttons or the steering wheel, by the
// player's "ControlType" (0 buttons, 1 wheel; chosen at first run and in the settings). Both
// write the car's intent (its steer), so only the shown one drives it: the hidden one is let go and
// hidden. Read every frame, so a change in the settings takes effect at once.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace game {

class CarControlButton;
class UISteerController;

class SteerControlSelector : public vel::Component {
public:
    static constexpr int32_t kButtons = 0;
    static constexpr int32_t kWheel = 1;

    vel::Ref<UISteerController> wheel;
    vel::Ref<CarControlButton> steerLeft, steerRight;

    // The control shown now (kButtons or kWheel), -1 before the first frame.
    int32_t shown() const { return shown_; }
    void show(int32_t controlType);

protected:
    void onStart() override;
    void onFrame() override;

private:
    int32_t shown_ = -1;
};

} // namespace game
