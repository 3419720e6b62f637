/*
 * Turns a line of points into pedal and steering values for a seat, frame by frame. `next` moves
 * on past points reached, an aim point further along gives the heading error, and that error with
 * the bend ahead picks the speed. A stuck timer starts a reverse phase, which overrides normal
 * driving until it runs out. `next` must stay a valid index into `line`.
 */
#include "game/bots/route_driver.h"

#include <algorithm>
#include <cmath>

#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/physics/rigid_body.h"

namespace game {
namespace {

// Signed heading from `a` to `b` in the ground plane, degrees; positive turns right.
float headingChange(vel::Vec3 a, vel::Vec3 b) {
    // With z ahead and x right, a = (0, 0, 1) and b = (1, 0, 0) give cross 1 and dot 0, so +90.
    const float cross = a.z * b.x - a.x * b.z;
    const float dot = a.x * b.x + a.z * b.z;
    return std::atan2(cross, dot) * vel::kRad2Deg;
}

vel::Vec3 flat(vel::Vec3 v) { return {v.x, 0.0f, v.z}; }

} // namespace

float RouteDriver::steerFor(float errorDeg, float fullLock) {
    // With a full lock of 30, an error of 15 steers 0.5 and one of 45 is clamped to 1.
    return fullLock > 0.0f ? std::clamp(errorDeg / fullLock, -1.0f, 1.0f) : (errorDeg > 0 ? 1.0f : -1.0f);
}

void RouteDriver::pickNearest() {
    const CarDriver* seat = controls.get();
    const vel::SceneObject* car = seat ? seat->car() : nullptr;
    if (!car || line.empty()) return;
    float best = 1e30f;
    for (size_t i = 0; i < line.size(); ++i) {
        const float d = vel::Vec3::distance(flat(line[i]), flat(car->position()));
        if (d < best) {
            best = d;
            next = i;
        }
    }
}

void RouteDriver::letGo() {
    // The zeros are written once, after which the seat is left alone for whatever else writes to
    // it.
    if (!holding_) return;
    if (CarDriver* seat = controls.get()) {
        seat->accelForward(0.0f);
        seat->accelBack(0.0f);
        seat->steer(0.0f);
    }
    holding_ = false;
}

vel::Vec3 RouteDriver::aimPoint(vel::Vec3 from) const {
    // Walk the line from the next point until lookAhead metres from the car are covered.
    size_t i = next;
    // The stretch from the car to the next point uses up look-ahead too: with 14 m and the point
    // 10 m off, 4 m remain to walk.
    float left = settings.lookAhead - vel::Vec3::distance(flat(from), flat(line[i]));
    vel::Vec3 p = line[i], dir = line[i] - from;
    // The step limit ends the walk on a loop shorter than the look-ahead.
    for (size_t steps = 0; left > 0.0f && steps < line.size(); ++steps) {
        const size_t j = i + 1 < line.size() ? i + 1 : (loop ? 0 : i);
        if (j == i) break;
        const float seg = vel::Vec3::distance(flat(line[i]), flat(line[j]));
        dir = line[j] - line[i];
        // `left` is above 0 here, so `seg` is too and can divide.
        if (seg >= left) {
            p = line[i] + dir * (left / seg);
            left = 0.0f;
            break;
        }
        left -= seg;
        i = j;
        p = line[j];
    }
    const vel::Vec3 d = flat(dir);
    const float len = d.length();
    if (settings.laneOffset == 0.0f || len <= 0.0f) return p;
    // (d.z, -d.x) is the direction turned right: (0, 0, 1) becomes (1, 0, 0).
    return p + vel::Vec3{d.z, 0.0f, -d.x} * (settings.laneOffset / len);
}

float RouteDriver::bendAhead() const {
    // How far the line turns within three look-ahead lengths from the point driven to.
    float turn = 0.0f, covered = 0.0f;
    size_t i = next;
    for (size_t steps = 0; steps + 2 < line.size() && covered < 3.0f * settings.lookAhead; ++steps) {
        const size_t j = i + 1, k = i + 2;
        if (!loop && k >= line.size()) break;
        const vel::Vec3 a = flat(line[j % line.size()] - line[i]), b = flat(line[k % line.size()] - line[j % line.size()]);
        // Turns add with their signs: 20 right then 20 left make 0, two of 20 right make 40.
        turn += headingChange(a, b);
        covered += a.length();
        i = j % line.size();
    }
    return std::fabs(turn);
}

void RouteDriver::onFrame() {
    CarDriver* seat = controls.get();
    vel::SceneObject* car = seat ? seat->car() : nullptr;
    const VehicleControl* vc = car ? car->get<VehicleControl>() : nullptr;
    // A held car (switched off) is not stuck: wait with the controls let go.
    if (!driving || !vc || !vc->enabled() || line.empty()) {
        stuckFor_ = 0.0f;
        reverseLeft_ = 0.0f;
        letGo();
        return;
    }
    const float dt = world().time().delta();
    const vel::Vec3 pos = car->position();
    while (vel::Vec3::distance(flat(pos), flat(line[next])) < settings.reachRadius) {
        if (next + 1 < line.size()) ++next;
        else if (loop) next = 0;
        else break;
    }

    const vel::Vec3 forward = car->rotation() * vel::Vec3{0, 0, 1};
    const vel::RigidBody* body = car->get<vel::RigidBody>();
    // Signed along the nose, so rolling backwards counts as too slow and gets throttle.
    const float speed = body ? vel::Vec3::dot(body->velocity(), forward) : 0.0f;
    const float error = headingChange(flat(forward), flat(aimPoint(pos) - pos));
    holding_ = true;

    // Returning here keeps the stuck timer from running while the car backs out.
    if (reverseLeft_ > 0.0f) {
        reverseLeft_ -= dt;
        seat->accelForward(0.0f);
        seat->accelBack(-1.0f);
        seat->steer(reverseSteer_);
        return;
    }

    const float wanted = bendAhead() >= settings.bendAngle || std::fabs(error) >= settings.bendAngle
                             ? settings.bendSpeed
                             : settings.cruiseSpeed;
    // Between `wanted` and 3 m/s above it the car coasts, so the pedals do not alternate around
    // the target.
    const bool pushing = speed < wanted;
    if (pushing) {
        seat->accelBack(0.0f);
        seat->accelForward(1.0f);
    } else if (speed > wanted + 3.0f) {
        seat->accelForward(0.0f);
        seat->accelBack(-1.0f);
    } else {
        seat->accelForward(0.0f);
        seat->accelBack(0.0f);
    }
    seat->steer(steerFor(error, settings.fullLock));

    // Wedged against something: back out turning the other way, then try again. A car on its
    // roof gets the reset button instead.
    stuckFor_ = pushing && std::fabs(speed) < settings.stuckSpeed ? stuckFor_ + dt : 0.0f;
    if (stuckFor_ >= settings.stuckTime) {
        stuckFor_ = 0.0f;
        ++recoveries_;
        // The up axis's y is the cosine of the tilt: below 0.3 means tipped over by more than
        // about 72 degrees.
        if ((car->rotation() * vel::Vec3{0, 1, 0}).y < 0.3f) {
            if (VehicleCamera* cam = resetButton.get()) cam->RestCar();
            return;
        }
        reverseLeft_ = settings.reverseTime;
        // In reverse, wheels turned away from the aim swing the nose towards it.
        reverseSteer_ = error > 0.0f ? -1.0f : 1.0f;
    }
}

} // namespace game
