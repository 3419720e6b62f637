/*
 * Tests Camera in a bare World: which camera counts as main, how world points become screen pixels
 * and turn back into rays, and which layers get drawn. The last test turns to DrawPose and how a
 * child inherits its parent's. Projection reads the screen size from world.app(), so those tests
 * set it before they project anything. Cameras become visible to the main-camera lookup through
 * flushCreated.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "platform/render/camera.h"
#include "platform/render/draw_pose.h"

using namespace vel;

class CameraTest : public ::testing::Test {
protected:
    World world;
    // Declared after the world so that it is destroyed before it.
    WorldScope scope{world};

    Camera& makeCamera(const char* name, Vec3 pos = {}, Quat rot = {}) {
        SceneObject& o = world.create(name);
        o.setPose(pos, rot);
        return o.add<Camera>();
    }
};

TEST_F(CameraTest, MainPrefersTheTaggedCameraThenTheLowestDepth) {
    EXPECT_EQ(Camera::main(world), nullptr);
    Camera& a = makeCamera("A");
    a.depth = 5;
    Camera& b = makeCamera("B");
    b.depth = -1;
    world.flushCreated();
    EXPECT_EQ(Camera::main(world), &b);
    Camera& tagged = makeCamera("Tagged");
    tagged.depth = 10;
    tagged.object().setTag(Camera::kMainCameraTag);
    world.flushCreated();
    // The tag outranks depth: this camera has the highest depth, 10, and still wins over B at -1.
    EXPECT_EQ(Camera::main(world), &tagged);
    // Switching off the object and switching off only the component both take a camera out of the
    // choice, and neither needs another flush.
    tagged.object().setActive(false);
    EXPECT_EQ(Camera::main(world), &b);
    b.setEnabled(false);
    EXPECT_EQ(Camera::main(world), &a);
}

TEST_F(CameraTest, ScreenPointsHaveOriginBottomLeftAndRaysGoBackThroughThem) {
    world.app().screenWidth = 800;
    world.app().screenHeight = 400;
    Camera& cam = makeCamera("Cam", {1, 2, 3}, Quat::euler(10, 30, 0));
    world.flushCreated();
    SceneObject& o = cam.object();
    Vec3 ahead = o.position() + o.forward() * 10;
    Vec3 s = cam.worldToScreenPoint(ahead);
    EXPECT_NEAR(s.x, 400, 0.01f);
    EXPECT_NEAR(s.y, 200, 0.01f);
    // Screen z is the distance along the view direction, so a point behind the camera comes out
    // negative.
    EXPECT_NEAR(s.z, 10, 1e-3f);
    EXPECT_GT(cam.worldToScreenPoint(ahead + o.right()).x, 400);
    EXPECT_GT(cam.worldToScreenPoint(ahead + o.up()).y, 200);
    EXPECT_LT(cam.worldToScreenPoint(o.position() - o.forward()).z, 0);

    for (Vec3 p : {ahead + o.right() * 3 + o.up(), ahead - o.up() * 2}) {
        Vec3 sp = cam.worldToScreenPoint(p);
        Ray r = cam.screenPointToRay({sp.x, sp.y});
        Vec3 toP = p - r.origin;
        // This gives the foot of the perpendicular from p only if the ray's direction has unit
        // length. Measuring from r.origin keeps the check independent of where along the line the
        // ray starts.
        float along = Vec3::dot(toP, r.direction);
        EXPECT_LT((r.origin + r.direction * along - p).length(), 1e-3f);
    }
}

TEST_F(CameraTest, ViewportRectAndOrthographicProjection) {
    world.app().screenWidth = 1000;
    world.app().screenHeight = 500;
    Camera& cam = makeCamera("Map", {0, 50, 0}, Quat::euler(90, 0, 0));  // looking straight down
    // Fractions of the screen: x runs from 750 to 1000 and y from 250 to 500, so the middle is
    // (875, 375).
    cam.viewport = {0.75f, 0.5f, 0.25f, 0.5f};
    cam.orthographic = true;
    cam.orthographicSize = 10;
    world.flushCreated();
    Vec3 centre = cam.worldToScreenPoint({0, 0, 0});
    EXPECT_NEAR(centre.x, 875, 0.01f);  // middle of the corner rect
    EXPECT_NEAR(centre.y, 375, 0.01f);
    // orthographicSize is half the visible height, so 10 units up moves the point from 375 by half
    // the rect's 250 pixels, to its top edge.
    Vec3 top = cam.worldToScreenPoint({0, 0, 10});  // world +Z is up on a north-up map
    EXPECT_NEAR(top.y, 500, 0.01f);
    EXPECT_EQ(cam.worldToScreenPoint({0, 0, 5}).z, cam.worldToScreenPoint({0, 0, -5}).z);
}

TEST_F(CameraTest, CullingMaskSelectsLayers) {
    Camera& cam = makeCamera("Cam");
    cam.cullingMask = (1u << 0) | (1u << 8);
    EXPECT_TRUE(cam.drawsLayer(0));
    EXPECT_TRUE(cam.drawsLayer(8));
    EXPECT_FALSE(cam.drawsLayer(1));
    // Shifting a 32-bit value by -1 or 32 is undefined in C++, so such layers must be refused
    // before the mask is tested.
    EXPECT_FALSE(cam.drawsLayer(-1));
    EXPECT_FALSE(cam.drawsLayer(32));
}

// Physics moves bodies at 50 Hz and hands the renderer an interpolated pose: children must
// follow it, or wheels and lights lag their car by a step.
TEST_F(CameraTest, DrawPoseOfAChildFollowsItsPosedParent) {
    SceneObject& car = world.create("Car");
    SceneObject& wheel = world.create("Wheel", &car);
    wheel.setLocalPosition({1, 0, 2});
    car.setLocalScale({2, 2, 2});
    car.setDrawPose({10, 0, 0}, Quat::euler(0, 90, 0));
    DrawPose p = DrawPose::of(wheel);
    EXPECT_NEAR(p.position.x, 10 + 4, 1e-4f);  // local z 2, scaled 2, turned to +x
    EXPECT_NEAR(p.position.z, -2, 1e-4f);
    EXPECT_NEAR(p.scale.x, 2, 1e-5f);
    car.clearDrawPose();
    EXPECT_LT((DrawPose::of(wheel).position - wheel.position()).length(), 1e-4f);
}
