#include "game/progression/vehicle_on_car_score_taker.h"

#include <cmath>

#include "game/progression/levels.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"

namespace game {

namespace {
constexpr int kLevelScoreShare = 4;  // level score = credit / 4
}

int VehicleOnCarScoreTaker::credit(float speed, float multiply) {
    const double d = std::trunc(static_cast<double>(speed) * multiply);
    // A NaN or an overflowing product must not reach an integer conversion.
    if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) return 0;
    return static_cast<int>(d);
}

void VehicleOnCarScoreTaker::onStart() {
    if (!vehicleControl) vehicleControl = object().get<VehicleControl>();
}

void VehicleOnCarScoreTaker::onFrame() {
    _timeS += world().time().delta();
    if (!(_timeS > timeS)) return;
    _timeS = 0.0f;
    const VehicleControl* vc = vehicleControl.get();
    // Copies of other players' cars report their replicated speed too: only the car this device
    // drives earns this device anything.
    if (!vc || !vc->activeControl()) return;
    const int d = credit(vc->speed, multiplyXPSpeed);
    addXP(world(), d);
    addLevelScore(world(), d / kLevelScoreShare);
}

} // namespace game
