// The garage camera rig: the steady turn per frame, the drag while allowed, the wrap and the
// tilt limits, with the pointer injected as the window would.
#include <gtest/gtest.h>

#include "game/progression/garage_camera_rotation.h"
#include "platform/core/input.h"
#include "platform/core/world.h"
#include "scene_fixture.h"

using game::GarageCameraRotation;

class GarageCamera : public progtest::SceneFixture {
protected:
    GarageCameraRotation* rig = nullptr;
    vel::SceneObject* pivot = nullptr;

    void SetUp() override {
        SceneFixture::SetUp();
        load(0, [this](vel::World& w) {
            pivot = &w.create("Rig");
            rig = &pivot->add<GarageCameraRotation>();
        });
        rig->currentRotation = {0, 0};
    }
    // One frame with the primary button held (or not) and the pointer moved by `pixels`.
    void frame(bool held, vel::Vec2 pixels = {}) {
        vel::Input& in = world.input();
        in.setPointerButton(0, held);
        in.setPointerPosition(in.pointerPosition() + pixels);
        world.runFrame(progtest::kFrame);
    }
    // Pointer pixels for a "Mouse X"/"Mouse Y" movement.
    static vel::Vec2 units(float x, float y) { return {x / vel::Input::kMouseScale, y / vel::Input::kMouseScale}; }
    float yaw() const { return rig->currentRotation.x; }
    float pitch() const { return rig->currentRotation.y; }
};

TEST_F(GarageCamera, NotAllowedADragChangesNothingAndTheSteadyTurnGoesOn) {
    for (int i = 1; i <= 4; ++i) {
        frame(true, units(2, 1));
        EXPECT_NEAR(yaw(), 0.5f * static_cast<float>(i), 1e-4f);
        EXPECT_EQ(pitch(), 0.0f);
    }
    // The rig's own rotation follows the angles.
    const vel::Vec3 e = pivot->localRotation().eulerAngles();
    EXPECT_NEAR(e.y, 2.0f, 1e-3f);
}

TEST_F(GarageCamera, YawWrapsIntoZeroTo360) {
    rig->currentRotation = {359.8f, 0};
    frame(false);
    EXPECT_NEAR(yaw(), 0.3f, 1e-3f);
}

TEST_F(GarageCamera, AnAllowedDragOfMinusThreeTurnsThirtyDegreesBackWithoutTheSteadyTurn) {
    rig->SetAllowed(true);
    frame(true);  // press first, so the movement is a drag of one frame
    rig->currentRotation = {0, 0};
    frame(true, units(-3, 0));
    EXPECT_NEAR(yaw(), 330.0f, 1e-3f);
    EXPECT_EQ(pitch(), 0.0f);
    // Released, the steady turn takes over again.
    frame(false);
    EXPECT_NEAR(yaw(), 330.5f, 1e-3f);
}

TEST_F(GarageCamera, TiltStopsAtTheLimitBothWays) {
    rig->SetAllowed(true);
    frame(true);
    struct Case {
        float pointerUp;
        float limit;
    };
    for (Case c : {Case{+1, -80}, Case{-1, 80}}) {
        rig->currentRotation = {0, 0};
        for (int i = 0; i < 30; ++i) frame(true, units(0, c.pointerUp));
        EXPECT_FLOAT_EQ(pitch(), c.limit) << "a long drag with the pointer moving " << (c.pointerUp > 0 ? "up" : "down");
        const vel::Vec3 e = pivot->localRotation().eulerAngles();
        EXPECT_NEAR(e.x, c.limit < 0 ? 360.0f + c.limit : c.limit, 1e-2f);
    }
}

TEST_F(GarageCamera, ThePressThatStartsADragDoesNotJumpTheRig) {
    rig->SetAllowed(true);
    frame(false);
    const float yaw0 = yaw();
    // A finger lands far from where the pointer last was: no turn in that frame, nor a steady one.
    frame(true, units(25, 12));
    EXPECT_NEAR(yaw(), yaw0, 1e-4f);
    EXPECT_EQ(pitch(), 0.0f);
    frame(true, units(1, 0));
    EXPECT_NEAR(yaw(), yaw0 + 10.0f, 1e-3f);
}
