// A driver that follows a line of points through the seat a player's on-screen controls write
// into (pedals and steering; the reset button on the chase camera), so whatever holds or
// releases a player's car holds or releases it the same. It steers toward a point ahead on the line, eases off
// for bends, and backs out when the car stands stuck with the throttle down. The engine calls
// onFrame once per frame, where a player's touches would arrive.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace game {

class CarDriver;
class VehicleCamera;

struct RouteDriverSettings {
    float reachRadius = 10.0f;   // m: a point this close counts as passed
    float lookAhead = 14.0f;     // m: how far along the line the car aims
    float cruiseSpeed = 22.0f;   // m/s on the straight
    float bendSpeed = 11.0f;     // m/s where the line turns by bendAngle or more
    float bendAngle = 35.0f;     // degrees the line turns within three look-ahead lengths
    float laneOffset = 0.0f;     // m to the right of the line (negative: left), for overtaking
    float fullLock = 30.0f;      // degrees of heading error that get full steering
    float stuckSpeed = 1.0f;     // m/s: slower than this with the throttle down counts as stuck
    float stuckTime = 2.0f;      // s stuck before backing out
    float reverseTime = 1.6f;    // s of backing out, steering the other way
};

class RouteDriver : public vel::Component {
public:
    vel::Ref<CarDriver> controls;      // the seat of the driven car: its pedals and steering
    vel::Ref<VehicleCamera> resetButton;  // the chase camera, whose reset puts a car on its roof back up
    std::vector<vel::Vec3> line;       // m, world points in driving order
    bool loop = true;                  // after the last point, go on with the first
    RouteDriverSettings settings;
    size_t next = 0;                   // index of the point driven to
    bool driving = true;               // false lets go of every control

    // The point `next` nearest to the car: call after placing the car somewhere on the line.
    void pickNearest();
    // Times the car was backed out of a stuck spot.
    int recoveries() const { return recoveries_; }
    // The steering for a heading error of `errorDeg` degrees (positive: the aim lies right).
    static float steerFor(float errorDeg, float fullLock);

protected:
    void onFrame() override;

private:
    void letGo();
    vel::Vec3 aimPoint(vel::Vec3 from) const;
    float bendAhead() const;

    float stuckFor_ = 0.0f;
    float reverseLeft_ = 0.0f;
    float reverseSteer_ = 0.0f;
    int recoveries_ = 0;
    bool holding_ = false;
};

} // namespace game
