/*
 * Once per physics step each car driven here is tested against the map's box, and one found
 * outside is moved to a road point. A reset request takes a second path, which first asks whether
 * something solid is close enough to hold the car. Both paths pick the point through
 * safePlaceIndexNear and finish in placeAt, where pose, speeds and wheels change together. They
 * differ in heading: the step path keeps the car's yaw, the request path asks roadHeadingAt. The
 * floor, bounds and point list are read afresh on each call and not changed here. The order of the
 * list matters, because neighbours in it are taken as neighbours on the road.
 */
#include "game/content/map_bounds.h"

#include <cmath>
#include <limits>
#include <string>

#include "game/content/map_common.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"

namespace game {
namespace {

// Squared, so callers compare it with a squared limit and need no root. Height is left out: a car
// far below a place still counts as standing on it.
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
    // Comparisons with NaN are false, so without this test a car whose position has become NaN
    // would pass for one inside the map.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return true;
    // The bounds are Vec2, so their y holds the world's z. A point exactly on an edge is still
    // inside, and there is no upper limit on height.
    return p.y < floorY || p.x < boundsMin.x || p.x > boundsMax.x || p.z < boundsMin.y || p.z > boundsMax.y;
}

vel::Vec3 MapBounds::safePlaceNear(vel::Vec3 p, const vel::SceneObject* except) const {
    const int i = safePlaceIndexNear(p, except);
    return i < 0 ? p : safePlaces[static_cast<size_t>(i)];
}

int MapBounds::safePlaceIndexNear(vel::Vec3 p, const vel::SceneObject* except) const {
    if (safePlaces.empty()) return -1;
    vel::Vec3 from = p;
    // A NaN would make each distance below NaN, no comparison would succeed and nearest would stay
    // null. The search starts from the origin instead; y needs no test because it is not used.
    if (!std::isfinite(from.x) || !std::isfinite(from.z)) from = {};
    // A car far outside is measured from the edge it passed: at x = 900 with bounds up to 500, the
    // search starts from x = 500.
    from.x = vel::math::clamp(from.x, boundsMin.x, boundsMax.x);
    from.z = vel::math::clamp(from.z, boundsMin.y, boundsMax.y);
    std::vector<const vel::SceneObject*> others;
    for (const VehicleControl* vc : world().findAll<VehicleControl>())
        if (&vc->object() != except && !vc->object().pendingDestroy()) others.push_back(&vc->object());

    // One pass keeps two answers: the nearest place of all, and the nearest with no other car on
    // it. The first is the fallback for a map whose places are all taken.
    const vel::Vec3* nearest = nullptr;
    const vel::Vec3* nearestFree = nullptr;
    float best = std::numeric_limits<float>::max(), bestFree = best;
    for (const vel::Vec3& place : safePlaces) {
        const float d = groundDistance2(place, from);
        if (d < best) {
            best = d;
            nearest = &place;
        }
        // A place no nearer than the best free one cannot win, so the walk over the other cars is
        // spared.
        if (d >= bestFree) continue;
        bool taken = false;
        // With a clearance of 5.5 m the limit is 30.25: a car 5 m away (25) takes the place, one 6
        // m away (36) leaves it free.
        for (const vel::SceneObject* o : others) taken = taken || groundDistance2(o->position(), place) < kClearance * kClearance;
        if (!taken) {
            bestFree = d;
            nearestFree = &place;
        }
    }
    // Both pointers point into safePlaces, so subtracting its start gives the index.
    return static_cast<int>((nearestFree ? nearestFree : nearest) - safePlaces.data());
}

float MapBounds::roadHeadingAt(int i, float yaw) const {
    const size_t n = safePlaces.size();
    if (i < 0 || static_cast<size_t>(i) >= n) return yaw;
    const size_t k = static_cast<size_t>(i);
    // Places 10 m apart give 100, within the limit of 225, and count as one line. A gap above 15 m
    // between list neighbours separates two lines, so no heading is taken across it.
    auto onSameLine = [&](size_t a, size_t b) { return groundDistance2(safePlaces[a], safePlaces[b]) <= kRoadStep * kRoadStep; };
    // In the middle of a line the heading runs from the place before to the place after, which
    // evens out a bend; at an end the place itself stands in for the absent neighbour.
    const size_t from = k > 0 && onSameLine(k - 1, k) ? k - 1 : k;
    const size_t to = k + 1 < n && onSameLine(k, k + 1) ? k + 1 : k;
    const float dx = safePlaces[to].x - safePlaces[from].x, dz = safePlaces[to].z - safePlaces[from].z;
    if (from == to || dx * dx + dz * dz < 1e-6f) return yaw;
    // Yaw 0 looks along +z and 90 along +x, hence x as the first argument.
    const float along = std::atan2(dx, dz) * vel::kRad2Deg;
    const float back = along + 180.0f;
    // A road can be driven both ways. With along = 90 and back = 270, a car at yaw 200 is 110
    // degrees from the first and 70 from the second, so it gets 270. A tie goes to along.
    return std::fabs(vel::math::deltaAngle(yaw, along)) <= std::fabs(vel::math::deltaAngle(yaw, back)) ? along : back;
}

bool MapBounds::heldByBarrier(const vel::SceneObject& car) const {
    const vel::RigidBody* body = car.get<vel::RigidBody>();
    const vel::Vec3 centre = body ? body->worldCenterOfMass() : car.position();
    std::vector<vel::Collider*> near;
    world().system<vel::PhysicsWorld>().overlapSphere(centre, kStuckReach, near, vel::kDefaultQueryLayers,
                                                        vel::TriggerQuery::Ignore);
    for (const vel::Collider* c : near) {
        const vel::RigidBody* other = c->attachedBody();
        if (other && &other->object() == &car) continue;  // its own body
        // Another body counts on whatever layer it is, but a collider without a body counts only
        // as scenery. Otherwise the road under the wheels, which is within reach too, would make a
        // car standing free look held.
        if (other || c->object().layer() == map::kSceneryLayer) return true;
    }
    return false;
}

bool MapBounds::rescueStuckCar(vel::SceneObject& car, float yaw) {
    if (!heldByBarrier(car)) return false;
    vel::RigidBody* body = car.get<vel::RigidBody>();
    const vel::Vec3 was = body ? body->position() : car.position();
    const int i = safePlaceIndexNear(was, &car);
    // With no safe places the car is left untouched, and false tells the caller that nothing was
    // done.
    if (i < 0) return false;
    const vel::Vec3 at = safePlaces[static_cast<size_t>(i)] + vel::Vec3{0.0f, kLift, 0.0f};
    placeAt(car, at, roadHeadingAt(i, yaw));
    world().log().info("map: \"" + car.name() + "\" was stuck at " + text(was) + "; put back on the road at " + text(at));
    return true;
}

void MapBounds::putBack(vel::SceneObject& car) {
    vel::RigidBody* body = car.get<vel::RigidBody>();
    const vel::Vec3 was = body ? body->position() : car.position();
    // The safe places must lie inside the bounds and above the floor themselves, or onStep would
    // find the car outside again on the next step.
    const vel::Vec3 at = safePlaceNear(was, &car) + vel::Vec3{0.0f, kLift, 0.0f};
    placeAt(car, at, car.eulerAngles().y);
    world().log().info("map: \"" + car.name() + "\" left the map at " + text(was) + "; put back on the road at " +
                       text(at));
}

void MapBounds::placeAt(vel::SceneObject& car, vel::Vec3 at, float yaw) {
    vel::RigidBody* body = car.get<vel::RigidBody>();
    const vel::Quat upright = vel::Quat::euler(0.0f, yaw, 0.0f);
    if (body) {
        body->teleport(at, upright);
        // Without this the car would keep the speed and spin of its fall and carry them into its
        // new place.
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
