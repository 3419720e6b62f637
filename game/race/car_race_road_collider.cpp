#include "game/race/car_race_road_collider.h"

#include <algorithm>
#include <cmath>

#include "game/race/car_race_manager.h"
#include "game/race/race_car.h"
#include "game/race/race_clock.h"
#include "platform/core/scene_object.h"
#include "platform/core/time.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"

namespace game {
namespace {

// m/s along the gate below which a car is taken as standing: it crossed when it was seen inside.
constexpr float kStandingSpeed = 0.5f;

} // namespace

void CarRaceRoadCollider::onOverlapBegin(vel::Collider& other) { track(other, true); }
void CarRaceRoadCollider::onOverlapStay(vel::Collider& other) { track(other, false); }

void CarRaceRoadCollider::onOverlapEnd(vel::Collider& other) {
    if (raceCarOf(other) == inside_.get()) {
        inside_ = nullptr;
        crossed_ = false;
    }
}

void CarRaceRoadCollider::track(vel::Collider& other, bool entering) {
    vel::SceneObject* car = localRaceCar(other);
    if (!car) return;
    if (entering || inside_.get() != car) {
        inside_ = car;
        crossed_ = false;
    }
    if (crossed_) return;
    CarRaceManager* race = CarRaceManager::Instance(world());
    if (!race || race->status != CarRaceManageStatus::Racing) return;

    // Where the centre stands against the middle plane, along the gate's heading.
    const vel::RigidBody* body = car->get<vel::RigidBody>();
    const vel::Vec3 pos = body ? body->position() : car->position();
    const vel::Vec3 vel = body ? body->velocity() : vel::Vec3{};
    const vel::Vec3 along = object().rotation() * vel::Vec3{0, 0, 1};
    const float past = vel::Vec3::dot(pos - object().position(), along);
    const float speed = vel::Vec3::dot(vel, along);
    float overshoot = 0.0f;  // s since the centre crossed, within this step
    if (std::fabs(speed) >= kStandingSpeed) {
        // Heading for the plane and not there yet: a later step sees it cross (or the car turns
        // back and never does).
        if ((speed > 0.0f) != (past >= 0.0f) && past != 0.0f) return;
        overshoot = std::clamp(std::fabs(past) / std::fabs(speed), 0.0f, vel::Time::kFixedStep);
    }
    crossed_ = true;
    const double at = raceClock(world()) - overshoot;
    if (!isFinal) {
        // Whatever came before: driving back through an earlier checkpoint undoes the progress.
        race->thisPlayerRoadLocation = ID;
        race->thisPlayerRoadTime = at;
    } else if (race->thisPlayerRoadLocation >= ID) {
        race->ThisPlayerReachesTheFinal(at);
    }
}

} // namespace game
