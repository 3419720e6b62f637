// The driver seat: whoever drives the player's car writes the intent there, and it reaches the
// car bound now or later, part by part.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/vehicle/car_driver.h"
#include "vehicle/vehicle_fixture.h"

namespace {

using game::CarDriver;
using game::DriverIntent;

struct Part {
    std::string name;
    std::function<void(CarDriver&)> write;
    DriverIntent expected;
};

TEST(CarDriver, EachControlWritesItsOwnPartOfTheDrivenCarsIntent) {
    const Part parts[] = {
        {"gas", [](CarDriver& d) { d.accelForward(1.0f); }, {1.0f, 0.0f, 0.0f, false, false}},
        {"reverse", [](CarDriver& d) { d.accelBack(-1.0f); }, {0.0f, -1.0f, 0.0f, false, false}},
        {"steer", [](CarDriver& d) { d.steer(-0.4f); }, {0.0f, 0.0f, -0.4f, false, false}},
        {"hand brake", [](CarDriver& d) { d.handBrake(true); }, {0.0f, 0.0f, 0.0f, true, false}},
        {"boost", [](CarDriver& d) { d.boost(true); }, {0.0f, 0.0f, 0.0f, false, true}},
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        vel::World w;
        auto& vc = veltest::makeBareCar(w);
        CarDriver& d = w.create("Seat").add<CarDriver>();
        d.drive(&vc.object());
        p.write(d);
        const DriverIntent& got = vc.intent();
        EXPECT_EQ(got.accelForward, p.expected.accelForward);
        EXPECT_EQ(got.accelBack, p.expected.accelBack);
        EXPECT_EQ(got.steer, p.expected.steer);
        EXPECT_EQ(got.handBrake, p.expected.handBrake);
        EXPECT_EQ(got.boost, p.expected.boost);
    }
    // A part written by another hand (a test, a route driver) is left as it is.
    vel::World w;
    auto& vc = veltest::makeBareCar(w);
    CarDriver& d = w.create("Seat").add<CarDriver>();
    d.drive(&vc.object());
    vc.intent().steer = 0.25f;
    d.accelForward(1.0f);
    EXPECT_EQ(vc.intent().steer, 0.25f);
}

TEST(CarDriver, ACarBoundLaterTakesWhatIsHeldAndTheCarDrivesFromIt) {
    vel::World w;
    CarDriver& d = w.create("Seat").add<CarDriver>();
    d.accelForward(1.0f);  // held before any car came (a key down at the spawn)
    d.steer(1.0f);
    EXPECT_EQ(d.vehicle(), nullptr);
    auto& vc = veltest::makeBareCar(w);
    vc.currentGear = 1;
    d.drive(&vc.object());
    EXPECT_EQ(vc.intent().accelForward, 1.0f);
    veltest::stepAt(vc, 20);
    EXPECT_EQ(vc.accel, 1.0f);
    EXPECT_FLOAT_EQ(vc.steer, 0.07f);  // eased toward the seat's full lock
    d.drive(nullptr);
    d.accelForward(0.0f);  // no car bound: nothing to write, nothing breaks
    EXPECT_EQ(vc.intent().accelForward, 1.0f);
}

} // namespace
