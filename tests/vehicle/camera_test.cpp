// The chase camera: field of view, dashboard, reset, camera switch, chase view and line of
// sight, the police and head light seams, and its keys.
#include <gtest/gtest.h>

#include <limits>

#include "game/content/cars.h"
#include "game/content/content.h"
#include "game/entry/launch.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/car_light_switches.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/settings_ranges.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/draw_pose.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "vehicle_fixture.h"

namespace {

using game::VehicleCamera;
using vel::Quat;
using vel::Vec3;

constexpr float kFrame = 0.1f;

// A parked car (controller switched off, so the values a test writes stay), a main camera with
// the chase camera on it, and the four dashboard widgets.
struct Rig {
    vel::World w;
    veltest::ProbeVehicle* car = nullptr;
    VehicleCamera* cam = nullptr;
    vel::Camera* lens = nullptr;

    explicit Rig(Vec3 carPos = {0, 1, 0}, Quat carRot = {}) {
        veltest::BareCarOptions o;
        o.position = carPos;
        o.rotation = carRot;
        car = &veltest::makeBareCar(w, o);
        car->setEnabled(false);
        car->body->setKinematic(true);

        vel::SceneObject& eye = w.create("Main Camera");
        eye.setTag(vel::Camera::kMainCameraTag);
        lens = &eye.add<vel::Camera>();
        cam = &eye.add<VehicleCamera>();
        cam->target = &car->object();
        cam->SetVehicle();

        vel::SceneObject& ui = vel::UiFactory::canvas(w).object();
        cam->CarUI.tachometerNeedle = &vel::UiFactory::image(ui, "Needle");
        cam->CarUI.barShiftGUI = &vel::UiFactory::image(ui, "Bar");
        cam->CarUI.speedText = &vel::UiFactory::label(ui, "Speed", "");
        cam->CarUI.GearText = &vel::UiFactory::label(ui, "Gear", "");
        w.flushCreated();
    }
    void frame(float dt = kFrame) { w.runFrame(dt); }
    void tap(vel::Key k) {
        w.input().setKey(k, true);
        frame();
        w.input().setKey(k, false);
        frame();
    }
    vel::SceneObject& eye() { return cam->object(); }
};

TEST(VehicleCamera, FieldOfViewWidensWithSpeed) {
    struct Case {
        float speed, fov;
    };
    for (Case c : {Case{0, 60}, Case{150, 75}, Case{300, 90}, Case{450, 90}}) {
        Rig r;
        r.car->speed = c.speed;
        r.frame();
        EXPECT_FLOAT_EQ(r.lens->fieldOfView, c.fov) << "speed " << c.speed;
    }
}

TEST(VehicleCamera, TachometerNeedleFollowsEngineSpeed) {
    struct Case {
        float rpm, angle, needleZ;
    };
    Rig r;
    for (Case c : {Case{0, -175, 175}, Case{1500, -100, 100}, Case{5300, 90, 270}, Case{9000, 90, 270}}) {
        r.car->motorRPM = c.rpm;
        r.cam->ShowCarUI();
        EXPECT_FLOAT_EQ(r.cam->thisAngle, c.angle) << "rpm " << c.rpm;
        EXPECT_NEAR(r.cam->CarUI.tachometerNeedle->object().rotation().eulerAngles().z, c.needleZ, 0.01f)
            << "rpm " << c.rpm;
    }
}

TEST(VehicleCamera, GearTextAndColourByGearbox) {
    const vel::Color green{0, 1, 0, 1}, red{1, 0, 0, 1}, white{1, 1, 1, 1};
    struct Case {
        bool automatic;
        int gear;
        bool neutral;
        float speed;
        const char* text;
        vel::Color color;
    };
    const Case cases[] = {
        {true, 3, false, 0.5f, "N", white},  // at rest: neutral whatever the gear
        {true, 0, false, 0.0f, "N", white},
        {true, 0, false, 5.0f, "R", red},    // rolling in gear 0
        {true, 2, false, 5.0f, "2", green},
        {false, 0, true, 30.0f, "N", white},
        {false, 0, false, 0.0f, "R", red},
        {false, 4, false, 0.0f, "4", green},  // manual shows the gear even at rest
    };
    Rig r;
    for (const Case& c : cases) {
        r.car->carSetting.automaticGear = c.automatic;
        r.car->currentGear = c.gear;
        r.car->NeutralGear = c.neutral;
        r.car->speed = c.speed;
        r.cam->ShowCarUI();
        EXPECT_EQ(r.cam->CarUI.GearText->text, c.text) << c.automatic << " gear " << c.gear << " speed " << c.speed;
        EXPECT_EQ(r.cam->CarUI.GearText->color, c.color) << c.automatic << " gear " << c.gear;
        EXPECT_EQ(r.cam->gearst, c.gear);
    }
}

TEST(VehicleCamera, SpeedTextTruncatesAndBoostBarScalesWithCharge) {
    Rig r;
    r.car->speed = 123.9f;
    r.car->powerShift = 40.0f;
    r.cam->ShowCarUI();
    EXPECT_EQ(r.cam->CarUI.speedText->text, "123");
    EXPECT_FLOAT_EQ(r.cam->CarUI.barShiftGUI->object().localScale().x, 0.4f);
    EXPECT_FLOAT_EQ(r.cam->CarUI.barShiftGUI->object().localScale().y, 1.0f);
    // A broken simulation shows 0 rather than reaching an undefined conversion.
    r.car->speed = std::numeric_limits<float>::quiet_NaN();
    r.cam->ShowCarUI();
    EXPECT_EQ(r.cam->CarUI.speedText->text, "0");
}

TEST(VehicleCamera, SpeedEffectShowsAboveTheLimitOnlyWhenTheSettingIsOne) {
    struct Case {
        int setting;  // -1: not stored (default 1)
        bool shownBefore;
        float speed;
        bool shownAfter;
    };
    const Case cases[] = {
        {-1, false, 301, true}, {1, false, 301, true}, {1, true, 300, false},
        {0, false, 301, false}, {0, true, 0, true},    {2, true, 0, true},
    };
    for (const Case& c : cases) {
        Rig r;
        vel::SceneObject& fx = r.w.create("SpeedEffect");
        fx.setActive(c.shownBefore);
        r.cam->speedEffect = &fx;
        if (c.setting >= 0) r.w.prefs().setInt(game::keys::SpeedEffect, c.setting);
        r.car->speed = c.speed;
        r.cam->ShowCarUI();
        EXPECT_EQ(fx.activeSelf(), c.shownAfter) << "setting " << c.setting << " speed " << c.speed;
    }
}

TEST(VehicleCamera, ResetPushesUprightOnceWithinTheCooldown) {
    Rig r({0, 1, 0}, Quat::euler(0, 90, 40));
    r.car->body->setKinematic(false);
    r.car->body->setUseGravity(false);
    r.eye().setRotation(Quat::euler(0, 90, 0));
    r.w.input().setKey(vel::Key::G, true);
    r.frame(0.01f);  // no physics step in this frame: the push acts in the next one
    r.w.input().setKey(vel::Key::G, false);
    EXPECT_FLOAT_EQ(r.cam->restTime, 2.0f - 0.01f);  // the countdown starts in the same frame
    r.frame(0.02f);
    const float pushed = r.car->body->velocity().y;
    EXPECT_NEAR(pushed, VehicleCamera::kResetForce * vel::Time::kFixedStep / r.car->body->mass(), 0.05f);
    Vec3 e = r.car->object().eulerAngles();
    EXPECT_NEAR(vel::math::deltaAngle(e.y, 90.0f), 0.0f, 1.0f);
    EXPECT_NEAR(vel::math::deltaAngle(e.z, 0.0f), 0.0f, 1.0f);

    // Within the cool-down a second reset does nothing; it counts down in frame time.
    r.w.advance(9, kFrame);
    EXPECT_NEAR(r.cam->restTime, 2.0f - 0.01f - 0.02f - 0.9f, 1e-4f);
    const float before = r.car->body->velocity().y;
    r.cam->RestCar();
    r.frame(0.02f);
    EXPECT_NEAR(r.car->body->velocity().y, before, 0.01f);
    EXPECT_LT(r.cam->restTime, 1.1f);

    r.w.advance(12, kFrame);
    EXPECT_EQ(r.cam->restTime, 0.0f);
    r.cam->RestCar();
    EXPECT_FLOAT_EQ(r.cam->restTime, 2.0f);
}

TEST(VehicleCamera, CameraSwitchCyclesThroughTheViewpoints) {
    {
        Rig r;
        r.cam->CameraSwitch();  // 1 is more than the 0 viewpoints
        EXPECT_EQ(r.cam->Switch, 0);
        r.tap(vel::Key::C);
        EXPECT_EQ(r.cam->Switch, 0);
    }
    Rig r({10, 1, 0});
    vel::SceneObject& bonnet = r.w.create("ViewBonnet", &r.car->object());
    bonnet.setLocalPosition({0, 0.5f, 1});
    vel::SceneObject& rear = r.w.create("ViewRear", &r.car->object());
    rear.setLocalPosition({1, 1, -4});
    rear.setLocalRotation(Quat::euler(10, -20, 0));
    r.car->carSetting.cameraSwitchView = {&bonnet, &rear};
    r.cam->SetVehicle();
    ASSERT_EQ(r.cam->cameraSwitchView.size(), 2u);

    r.tap(vel::Key::C);
    EXPECT_EQ(r.cam->Switch, 1);
    EXPECT_LT(Vec3::distance(r.eye().position(), bonnet.position()), 1e-4f);
    r.cam->CameraSwitch();
    const Quat start = r.eye().rotation();
    r.frame();
    EXPECT_EQ(r.cam->Switch, 2);
    EXPECT_LT(Vec3::distance(r.eye().position(), rear.position()), 1e-4f);
    // The view turns toward the viewpoint by half the way in 0.1 s (fraction 5 x frame time).
    EXPECT_NEAR(vel::Quat::angle(r.eye().rotation(), Quat::nlerp(start, rear.rotation(), 0.5f)), 0.0f, 0.05f);
    r.w.advance(20, kFrame);
    EXPECT_LT(vel::Quat::angle(r.eye().rotation(), rear.rotation()), 0.1f);
    r.cam->CameraSwitch();
    EXPECT_EQ(r.cam->Switch, 0);

    // A car bound later with fewer viewpoints falls back to the chase view.
    r.cam->Switch = 2;
    r.car->carSetting.cameraSwitchView = {&bonnet};
    r.cam->SetVehicle();
    r.frame();
    EXPECT_EQ(r.cam->Switch, 0);
}

TEST(VehicleCamera, TheChaseViewNamesItsCarForTheCutAwayAViewpointDoesNot) {
    Rig r({10, 1, 0});
    vel::SceneObject& bonnet = r.w.create("ViewBonnet", &r.car->object());
    bonnet.setLocalPosition({0, 0.5f, 1});
    r.car->carSetting.cameraSwitchView = {&bonnet};
    r.cam->SetVehicle();
    r.frame();
    // What hides the car is faded around the line from the eye to the chase view's aim point.
    EXPECT_LT(Vec3::distance(r.lens->cutawayTarget, r.car->object().position() + Vec3{0, r.cam->height, 0}), 1e-3f);
    EXPECT_GT(r.lens->cutawayRadius, 0.5f);
    r.cam->CameraSwitch();
    r.frame();
    EXPECT_EQ(r.lens->cutawayRadius, 0.0f) << "a viewpoint on the car has nothing to cut";
    r.cam->CameraSwitch();
    r.frame();
    EXPECT_GT(r.lens->cutawayRadius, 0.5f);
}

TEST(VehicleCamera, QuickKeyTapsAtALowFrameRateEachSwitchTheView) {
    Rig r({10, 1, 0});
    vel::SceneObject& bonnet = r.w.create("ViewBonnet", &r.car->object());
    vel::SceneObject& rear = r.w.create("ViewRear", &r.car->object());
    r.car->carSetting.cameraSwitchView = {&bonnet, &rear};
    r.cam->SetVehicle();
    // Taps shorter than a frame, one in each of two frames at 12 frames per second.
    vel::Input& in = r.w.input();
    for (int expected : {1, 2}) {
        in.setKey(vel::Key::C, true);
        in.setKey(vel::Key::C, false);
        r.w.runFrame(1.0f / 12);
        EXPECT_EQ(r.cam->Switch, expected);
    }
}

TEST(VehicleCamera, ChaseAnglesFollowTheSmoothDamping) {
    Rig r;
    r.frame();  // pitch from 0 toward 0 + Angle = 20, yaw stays 0
    // One critically damped step of 0.1 s with smoothing time 0.3 from rest covers 2.9032 degrees.
    const Vec3 e = r.eye().eulerAngles();
    EXPECT_NEAR(e.x, 2.9032f, 1e-3f);
    EXPECT_NEAR(r.cam->xVelocity, 45.59f, 0.02f);
    EXPECT_NEAR(vel::math::deltaAngle(0, e.y), 0.0f, 1e-4f);
    EXPECT_NEAR(vel::math::deltaAngle(0, e.z), 0.0f, 1e-4f);
    r.w.advance(40, kFrame);
    EXPECT_NEAR(r.eye().eulerAngles().x, 20.0f, 0.01f);
}

TEST(VehicleCamera, ChaseYawTakesTheShortWayRound) {
    Rig r({0, 1, 0}, Quat::euler(0, 10, 0));
    r.eye().setRotation(Quat::euler(0, 350, 0));
    r.frame();
    const float turned = vel::math::deltaAngle(350.0f, r.eye().eulerAngles().y);
    EXPECT_GT(turned, 0.0f);
    EXPECT_LE(turned, 20.0f);
    r.w.advance(40, kFrame);
    EXPECT_NEAR(vel::math::deltaAngle(r.eye().eulerAngles().y, 10.0f), 0.0f, 0.01f);
}

TEST(VehicleCamera, LineOfSightPullsInOnlyForMaskedLayers) {
    Rig r({0, 1, 0});
    r.cam->distance = 8.0f;
    // A wall 4 m behind the car on layer 5.
    vel::SceneObject& wall = r.w.create("Wall");
    wall.setLayer(5);
    wall.setPosition({0, 2, -4});
    wall.add<vel::BoxCollider>().setSize({20, 10, 0.5f});
    r.w.flushCreated();
    const Vec3 origin = r.car->object().position() + Vec3{0, r.cam->height, 0};

    // Empty mask: always the full distance, also through frames of the chase view.
    EXPECT_FLOAT_EQ(r.cam->AdjustLineOfSight(origin, Vec3::back()), 8.0f);
    r.w.advance(40, kFrame);
    EXPECT_NEAR(Vec3::distance(r.eye().position(), origin), 8.0f, 1e-3f);
    EXPECT_LT(r.eye().position().z, -4.0f);  // behind the wall, since nothing blocks the view

    r.cam->lineOfSightMask = 1u << 5;
    EXPECT_NEAR(r.cam->AdjustLineOfSight(origin, Vec3::back()), 3.75f, 0.01f);
    r.frame();
    EXPECT_LT(Vec3::distance(r.eye().position(), origin), 5.0f);
    EXPECT_GT(r.eye().position().z, -4.0f);
    r.cam->lineOfSightMask = 1u << 6;
    EXPECT_FLOAT_EQ(r.cam->AdjustLineOfSight(origin, Vec3::back()), 8.0f);
}

struct FakePoliceLights : vel::Component, game::PoliceLightsSwitch {
    bool activeLight = true;
    void setActiveLight(bool on) override { activeLight = on; }
};

struct FakeFrontLights : vel::Component, game::FrontLightsSwitch {
    int toggles = 0;
    void ChangeLights() override { ++toggles; }
};

TEST(VehicleCamera, PoliceLightKeyTogglesOnlyCarsThatHaveThem) {
    {
        Rig r;
        r.tap(vel::Key::E);
        EXPECT_EQ(r.cam->PLValue, 0);
    }
    Rig r;
    auto& police = r.car->object().add<FakePoliceLights>();
    r.tap(vel::Key::E);  // lights start on: the first switch leaves them on
    EXPECT_EQ(r.cam->PLValue, 1);
    EXPECT_TRUE(police.activeLight);
    r.tap(vel::Key::E);
    EXPECT_EQ(r.cam->PLValue, 0);
    EXPECT_FALSE(police.activeLight);
}

TEST(VehicleCamera, TheLightsButtonSwitchesTheCarsLights) {
    Rig r;
    auto& lights = r.car->object().add<FakeFrontLights>();
    r.frame();
    r.cam->CarFrontLights();
    EXPECT_EQ(lights.toggles, 1);
}

TEST(VehicleCamera, WithoutTargetTheCameraStaysPut) {
    Rig r;
    r.cam->target = nullptr;
    r.eye().setPosition({3, 4, 5});
    r.car->speed = 200;
    r.frame();
    EXPECT_EQ(r.eye().position(), Vec3(3, 4, 5));
    EXPECT_FLOAT_EQ(r.lens->fieldOfView, 60.0f);
}

TEST(VehicleCamera, RKeyReloadsTheCurrentScene) {
    vel::World w;
    int builds = 0;
    w.registerScene(3, "Track", [&builds](vel::World& sw) {
        ++builds;
        vel::SceneObject& car = sw.create("Car");
        vel::SceneObject& eye = sw.create("Main Camera");
        eye.add<VehicleCamera>().target = &car;
    });
    w.loadScene(3);
    w.runFrame(kFrame);
    ASSERT_EQ(builds, 1);
    w.input().setKey(vel::Key::R, true);
    w.runFrame(kFrame);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(w.activeScene(), 3);
}

} // namespace

namespace {

// The test track's view: the chase camera follows the car at the stored follow distance, and
// the car's own body (on the masked default layer) does not pull the camera in.
TEST(VehicleCamera, TestTrackChaseViewSitsAtTheStoredFollowDistance) {
    struct Case {
        float stored;  // <0: not stored (default 8)
        float expected;
    };
    for (Case c : {Case{-1, 8}, Case{12, 12}}) {
        vel::World w;
        game::launchGame(w, {});
        if (c.stored >= 0) w.prefs().setFloat(game::keys::CameraDistanceFromVehicle, c.stored);
        w.loadScene(game::kTestTrackScene);
        w.advance(120, 1.0f / 60.0f);
        auto* chase = w.findFirst<VehicleCamera>();
        ASSERT_NE(chase, nullptr);
        ASSERT_TRUE(chase->target);
        EXPECT_EQ(chase->carScript.get(), chase->target->get<game::VehicleControl>());
        const Vec3 aim = vel::DrawPose::of(*chase->target).position + Vec3{0, chase->height, 0};
        EXPECT_NEAR(Vec3::distance(chase->object().position(), aim), c.expected, 0.01f) << c.stored;
        EXPECT_NEAR(chase->object().eulerAngles().x, 20.0f, 1.0f);
    }
}

} // namespace

namespace {

// How far the car's drawn parts reach down into the columns of a screen rectangle: the lowest
// screen height (pixels from the bottom) of any part whose projected vertices share columns with
// `columns`, or +infinity when none does.
float lowestPartOver(const vel::SceneObject& car, const vel::Camera& lens, const vel::Rect& columns) {
    float lowest = std::numeric_limits<float>::infinity();
    auto visit = [&](const vel::SceneObject& o, auto& self) -> void {
        if (!o.activeSelf()) return;
        if (const auto* mr = o.get<vel::MeshRenderer>(); mr && mr->mesh) {
            float left = std::numeric_limits<float>::infinity(), right = -left, bottom = left;
            for (const Vec3& v : mr->mesh->positions) {
                const Vec3 s = lens.worldToScreenPoint(o.transformPoint(v));
                EXPECT_GT(s.z, 0.0f) << o.name() << " is behind the eye";
                left = std::min(left, s.x);
                right = std::max(right, s.x);
                bottom = std::min(bottom, s.y);
            }
            if (right > columns.x && left < columns.xMax()) lowest = std::min(lowest, bottom);
        }
        for (const vel::SceneObject* ch : o.children()) self(*ch, self);
    };
    visit(car, visit);
    return lowest;
}

// The close chase view must not put the dashboard's dial over the car: every car, at the
// shortest, the default and the longest follow distance the settings offer, stands above the
// dial's top edge wherever it covers the dial's columns, once it has settled on the test track.
TEST(VehicleCamera, EveryCarStandsAboveTheDialAtEveryFollowDistance) {
    for (size_t car = 0; car < game::carTemplates().size(); ++car) {
        const game::SettingRange& slider = game::kFollowDistanceRange;
        for (float followDistance : {slider.min, slider.def, slider.max}) {
            vel::World w;
            game::launchGame(w, {});
            w.prefs().setInt(game::keys::SelectedCar, static_cast<int>(car));
            w.prefs().setFloat(game::keys::CameraDistanceFromVehicle, followDistance);
            w.loadScene(game::kTestTrackScene);
            w.advance(180, 1.0f / 60.0f);
            auto* chase = w.findFirst<VehicleCamera>();
            ASSERT_NE(chase, nullptr);
            ASSERT_TRUE(chase->target);
            const vel::Camera* lens = chase->object().get<vel::Camera>();
            ASSERT_NE(lens, nullptr);
            const vel::SceneObject* dial = w.find("Tachometer");
            ASSERT_NE(dial, nullptr);
            const vel::Rect dialRect = dial->get<vel::UiRect>()->screenRect();
            EXPECT_GT(lowestPartOver(*chase->target, *lens, dialRect), dialRect.yMax())
                << game::carTemplates()[car].templateName << " at " << followDistance << " m";
        }
    }
}

} // namespace
