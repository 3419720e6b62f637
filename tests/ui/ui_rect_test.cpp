/*
 * Places rects on a canvas in reference units and checks the screen pixels they cover, with y
 * growing upward from the bottom-left corner. The path runs from window size to canvas scale, then
 * through anchors, pivot, position and size to the rect, and last through the object's own turn
 * and scale. Points are also mapped back from the screen into a widget.
 */
#include "platform/ui/ui_rect.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_factory.h"

namespace vel {
namespace {

void expectNear(Vec2 a, Vec2 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
}

class UiRectTest : public ::testing::Test {
protected:
    // Members are built in this order: the scope needs the world, and the canvas is created inside
    // both. Reordering them would use a world that does not exist yet.
    World world;
    WorldScope scope{world};
    Canvas& canvas = UiFactory::canvas(world);
};

TEST_F(UiRectTest, CanvasScalesReferenceUnitsToTheWindow) {
    world.app().screenWidth = 1280;
    world.app().screenHeight = 720;
    EXPECT_FLOAT_EQ(canvas.scaleFactor(), 1);
    world.app().screenWidth = 2560;
    world.app().screenHeight = 1440;
    EXPECT_FLOAT_EQ(canvas.scaleFactor(), 2);
    // Wider than the reference: half way (in log space) between fitting width and height.
    world.app().screenWidth = 2560;
    world.app().screenHeight = 720;
    // Width alone would give 2560 / 1280 = 2 and height alone 720 / 720 = 1; half way in log space
    // is 2 to the power 0.5, about 1.414.
    EXPECT_NEAR(canvas.scaleFactor(), std::sqrt(2.0f), 1e-5f);
    canvas.matchWidthOrHeight = 1;
    EXPECT_NEAR(canvas.scaleFactor(), 1, 1e-5f);
    EXPECT_NEAR(canvas.size().x, 2560, 1e-3f);
}

TEST_F(UiRectTest, AnchorsPivotPositionAndSize) {
    world.app().screenWidth = 2560;
    world.app().screenHeight = 1440;  // scale 2
    UiRect& r = UiFactory::rect(canvas.object(), "r", {100, 50});
    struct Case {
        Vec2 anchorMin, anchorMax, pivot, position, size;
        Rect expected;  // screen pixels
    };
    // Size is added to the span between the anchors. In the last case the width is 1280 - 40 =
    // 1240 units, or 2480 pixels, and the centred pivot leaves 20 units, or 40 pixels, at the
    // left.
    const Case cases[] = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {1180, 670, 200, 100}},
        {{0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {20, 40, 200, 100}},
        {{1, 1}, {1, 1}, {1, 1}, {-10, -10}, {100, 50}, {2340, 1320, 200, 100}},
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 2560, 1440}},
        {{0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {-40, 30}, {40, 0, 2480, 60}},
    };
    for (const Case& c : cases) {
        r.anchorMin = c.anchorMin;
        r.anchorMax = c.anchorMax;
        r.pivot = c.pivot;
        r.position = c.position;
        r.size = c.size;
        Rect got = r.screenRect();
        EXPECT_NEAR(got.x, c.expected.x, 1e-2f);
        EXPECT_NEAR(got.y, c.expected.y, 1e-2f);
        EXPECT_NEAR(got.width, c.expected.width, 1e-2f);
        EXPECT_NEAR(got.height, c.expected.height, 1e-2f);
    }
}

TEST_F(UiRectTest, ChildLaysOutInsideItsParent) {
    UiRect& parent = UiFactory::rect(canvas.object(), "p", {400, 200});
    parent.anchorAt({0, 0});
    parent.position = {100, 100};
    UiRect& child = UiFactory::rect(parent.object(), "c", {0, 0});
    child.anchorMin = {0.5f, 0};
    child.anchorMax = {1, 1};
    Rect got = child.screenRect();
    // The parent covers x 100 to 500, so anchors from 0.5 to 1 give the child x 300 to 500 and,
    // with zero size, nothing more.
    EXPECT_EQ(got, (Rect{300, 100, 200, 200}));
    expectNear(child.screenToCorner({350, 150}), {50, 50}, "corner");
    expectNear(child.screenToLocal({400, 200}), {0, 0}, "centre");
}

TEST_F(UiRectTest, TurnedWidgetTurnsItsCornersAndHitArea) {
    UiRect& wheel = UiFactory::rect(canvas.object(), "wheel", {200, 100});
    wheel.anchorAt({0, 0});
    // Set after anchorAt, which moves the pivot along with the anchors.
    wheel.pivot = {0.5f, 0.5f};
    wheel.position = {300, 300};
    // Negative Z turns clockwise on screen: the rect's right edge points down.
    wheel.object().setLocalEulerAngles({0, 0, -90});
    EXPECT_NEAR(wheel.screenRotation(), -90, 1e-3f);
    auto c = wheel.screenCorners();
    // The corner's offset from the pivot, (-100, -50), turns clockwise into (-50, 100), which
    // lands on (250, 400).
    expectNear(c[0], {250, 400}, "bottom-left corner after a clockwise quarter turn");
    Rect bounds = wheel.screenRect();
    EXPECT_NEAR(bounds.width, 100, 1e-3f);
    EXPECT_NEAR(bounds.height, 200, 1e-3f);
    // Both points are 90 from the pivot. The long side, now vertical, reaches 100, but the short
    // one only 50.
    EXPECT_TRUE(wheel.containsScreenPoint({300, 390}));
    EXPECT_FALSE(wheel.containsScreenPoint({390, 300}));
    // Turned clockwise, the widget's own y axis points right on screen.
    expectNear(wheel.screenToLocal({310, 300}), {0, 10}, "local");
}

TEST_F(UiRectTest, ScaleOfTheObjectScalesTheRect) {
    UiRect& r = UiFactory::rect(canvas.object(), "r", {100, 100});
    r.object().setLocalScale({2, 0.5f, 1});
    Rect got = r.screenRect();
    EXPECT_NEAR(got.width, 200, 1e-3f);
    EXPECT_NEAR(got.height, 50, 1e-3f);
    expectNear(got.center(), {640, 360}, "centre stays at the pivot");
}

} // namespace
} // namespace vel
