// Every map lies inside the box a car's streamed position is kept in: a car on it (put back
// once it leaves the map's bounds) always streams where it is, never a point on the box's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/content/map_bounds.h"
#include "game/content/maps.h"
#include "game/content/test_track.h"
#include "platform/core/world.h"
#include "platform/net/body_state.h"

TEST(MapBox, EveryMapsBoundsLieInsideTheBoxOfStreamedPositions) {
    using vel::body_state::kBoxMax;
    using vel::body_state::kBoxMin;
    // A car may be a step's travel past the bounds before it is put back, and fly above them.
    constexpr float kMargin = 50.0f, kHeadroom = 200.0f;
    struct Map {
        std::string name;
        void (*build)(vel::World&);
    };
    std::vector<Map> maps = {{"test track", &game::buildTestTrackEdges}};
    const game::MapCatalogue shipped = game::shippedMaps();
    for (const game::MapEntry& e : shipped.maps()) maps.push_back({e.name, e.content->buildScenery});
    ASSERT_GE(maps.size(), 3u);
    for (const auto& m : maps) {
        vel::World w;
        vel::WorldScope scope(w);
        m.build(w);
        w.flushCreated();
        auto bounds = w.findAll<game::MapBounds>();
        ASSERT_EQ(bounds.size(), 1u) << m.name;
        const game::MapBounds& b = *bounds[0];
        EXPECT_GE(b.boundsMin.x - kMargin, kBoxMin.x) << m.name;
        EXPECT_GE(b.boundsMin.y - kMargin, kBoxMin.z) << m.name;
        EXPECT_LE(b.boundsMax.x + kMargin, kBoxMax.x) << m.name;
        EXPECT_LE(b.boundsMax.y + kMargin, kBoxMax.z) << m.name;
        EXPECT_GE(b.floorY - kMargin, kBoxMin.y) << m.name;
        EXPECT_LE(b.floorY + kHeadroom, kBoxMax.y) << m.name;
    }
}
