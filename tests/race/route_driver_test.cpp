// The route driver alone, offline on DriveGround: it steers by the heading error and backs out
// of a spot where the throttle moves nothing.
#include <algorithm>

#include "game/bots/route_driver.h"
#include "race/race_fixture.h"

using racetest::Player;
using racetest::Room;
using vel::Vec3;

TEST(RouteDriver, SteeringFollowsTheHeadingErrorUpToFullLock) {
    struct Row {
        float error, fullLock, steer;
    };
    const Row rows[] = {{0, 30, 0}, {15, 30, 0.5f}, {-15, 30, -0.5f}, {45, 30, 1}, {-90, 30, -1}, {5, 0, 1}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(game::RouteDriver::steerFor(r.error, r.fullLock), r.steer) << r.error;
}

TEST(RouteDriver, BacksOutOfAWallItDrivesInto) {
    Room room;
    Player& ann = room.add("Ann", 0);
    ASSERT_TRUE(room.offline(ann));

    // Facing the crash wall (x 105..135 at z = -90) with the line on its far side.
    ann.placeCar({120, 1, -100});
    game::RouteDriver* bot = nullptr;
    {
        vel::WorldScope scope(ann.world());
        bot = &ann.gc()->object().add<game::RouteDriver>();
        bot->controls = ann.gc()->driver;
        bot->resetButton = ann.gc()->camera;
        bot->line = {{120, 1, -70}, {120, 1, -40}};
        bot->loop = false;
    }
    float nearest = -1e9f, backed = 0.0f;  // z nearest the wall before backing out; metres backed
    room.run(20.0, [&] {
        const float z = ann.car()->position().z;
        if (bot->recoveries() == 0) nearest = std::max(nearest, z);
        else backed = std::max(backed, nearest - z);
    });
    EXPECT_GT(nearest, -94.0f) << "it never reached the wall";
    EXPECT_GE(bot->recoveries(), 1);
    EXPECT_GT(backed, 1.0f) << "it did not back away from the wall";
}
