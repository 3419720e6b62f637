/*
 * Tests cars against a floor and a rectangle on each step and moves those that left. onStep picks
 * the cars to check, isOutside judges the position, and putBack asks safePlaceNear for a spot
 * before it resets pose, speeds and wheels. Where a car has a physics body, its position counts
 * rather than the object's.
 */
#include "game/content/map_bounds.h"

#include <cmath>
#include <limits>
#include <string>

#include "game/netsync/car_lag_compensation.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace game {
namespace {

// Squared and without height: the limit is squared too, 5.5 m becoming 30.25, and a car raised
// above a place still counts as standing on it.
float groundDistance2(vel::Vec3 a, vel::Vec3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

std::string text(vel::Vec3 p) {
    return "(" + std::to_string(static_cast<int>(std::lround(p.x))) + ", " +
           std::to_string(static_cast<int>(std::lround(p.y))) + ", " +
           std::to_string(static_cast<int>(std::lround(p.z))) + ")";
}

} // namespace

bool MapBounds::isOutside(vel::Vec3 p) const {
    // NaN makes each comparison below false, so without this test a car with a broken position
    // would count as inside.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return true;
    return p.y < floorY || p.x < boundsMin.x || p.x > boundsMax.x || p.z < boundsMin.y || p.z > boundsMax.y;
}

vel::Vec3 MapBounds::safePlaceNear(vel::Vec3 p, const vel::SceneObject* except) const {
    if (safePlaces.empty()) return p;
    vel::Vec3 from = p;
    // A position that is not finite cannot be measured from, so a default vector stands in. A car
    // far out is then drawn to the edge: with the default bounds x = 900 becomes 500.
    if (!std::isfinite(from.x) || !std::isfinite(from.z)) from = {};
    from.x = vel::math::clamp(from.x, boundsMin.x, boundsMax.x);
    from.z = vel::math::clamp(from.z, boundsMin.y, boundsMax.y);
    std::vector<const vel::SceneObject*> others;
    for (const VehicleControl* vc : world().findAll<VehicleControl>())
        if (&vc->object() != except && !vc->object().pendingDestroy()) others.push_back(&vc->object());

    const vel::Vec3* nearest = nullptr;
    const vel::Vec3* nearestFree = nullptr;
    float best = std::numeric_limits<float>::max(), bestFree = best;
    for (const vel::Vec3& place : safePlaces) {
        const float d = groundDistance2(place, from);
        if (d < best) {
            best = d;
            nearest = &place;
        }
        // Only a place nearer than the best free one needs the check against other cars. With
        // places at 10 m (taken) and 14 m (free), nearest ends on the first and nearestFree on the
        // second, which is returned.
        if (d >= bestFree) continue;
        bool taken = false;
        for (const vel::SceneObject* o : others) taken = taken || groundDistance2(o->position(), place) < kClearance * kClearance;
        if (!taken) {
            bestFree = d;
            nearestFree = &place;
        }
    }
    return nearestFree ? *nearestFree : *nearest;
}

void MapBounds::putBack(vel::SceneObject& car) {
    vel::RigidBody* body = car.get<vel::RigidBody>();
    const vel::Vec3 was = body ? body->position() : car.position();
    const vel::Vec3 at = safePlaceNear(was, &car) + vel::Vec3{0.0f, kLift, 0.0f};
    // Keeps the heading but drops pitch and roll, so a car that rolled over comes down on its
    // wheels.
    const vel::Quat upright = vel::Quat::euler(0.0f, car.eulerAngles().y, 0.0f);
    if (body) {
        body->teleport(at, upright);
        body->setVelocity({});
        body->setAngularVelocity({});
    } else {
        car.setPose(at, upright);
    }
    // A wheel spun up in the air would drive the car off again: switched off and on it stops.
    for (vel::WheelCollider* w : car.getAllInChildren<vel::WheelCollider>(false)) {
        w->setEnabled(false);
        w->setEnabled(true);
    }
    world().log().info("map: \"" + car.name() + "\" left the map at " + text(was) + "; put back on the road at " +
                       text(at));
}

void MapBounds::onStep() {
    for (VehicleControl* vc : world().findAll<VehicleControl>()) {
        vel::SceneObject& car = vc->object();
        if (car.pendingDestroy()) continue;
        const CarLagCompensation* rep = car.get<CarLagCompensation>();
        if (rep && rep->isRemoteCopy()) continue;
        const vel::RigidBody* body = car.get<vel::RigidBody>();
        if (isOutside(body ? body->position() : car.position())) putBack(car);
    }
}

} // namespace game
