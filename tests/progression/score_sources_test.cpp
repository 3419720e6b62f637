// Score boxes (a trigger in a map scene) and the driving credit on the car.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "game/content/cars.h"
#include "game/gamescene/game_center.h"
#include "game/entry/network_manager.h"
#include "game/progression/levels.h"
#include "game/progression/score_box.h"
#include "game/progression/vehicle_on_car_score_taker.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/canvas.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "scene_fixture.h"

using namespace game;

// A map scene with the game scene controller's banner, one score box and a car of the game's
// templates whose controller is off, so its speed stays what the test sets.
class ScoreBoxScene : public progtest::SceneFixture {
protected:
    static constexpr vel::Vec3 kBoxAt{0, 50, 0};
    static constexpr vel::Vec3 kAway{0, 50, 100};
    ScoreBox* box = nullptr;
    vel::Label* banner = nullptr;
    vel::SceneObject* car = nullptr;
    VehicleControl* vc = nullptr;
    NetworkManager* nm = nullptr;

    void build(int amount, int minimumSpeed, bool showAmount, std::string message = "Nice Jump!") {
        registerCarTemplates(world);
        load(1, [=, this](vel::World& w) {
            nm = &w.create("NetworkManager").add<NetworkManager>();
            vel::SceneObject& canvas = vel::UiFactory::canvas(w, "Hud").object();
            banner = &vel::UiFactory::label(canvas, "uiScoreGet", "");
            GameCenter& gc = w.create("GameCenter").add<GameCenter>();
            gc.uiScoreGetText = banner;
            vel::SceneObject& o = w.create("ScoreBox");
            o.setLocalPosition(kBoxAt);
            auto& trigger = o.add<vel::BoxCollider>();
            trigger.setTrigger(true);
            trigger.setSize({10, 10, 10});
            box = &o.add<ScoreBox>();
            box->scoreAmount = amount;
            box->minimumSpeed = minimumSpeed;
            box->showGrantedScore = showAmount;
            box->message = message;
        });
        car = world.instantiate(kHatchbackTemplate, kAway);
        vc = car->get<VehicleControl>();
        car->get<vel::RigidBody>()->setKinematic(true);
        frames(2);
    }
    // One pass at `speed`: out of the box, then into it.
    void pass(float speed) {
        vc->speed = speed;
        car->setPosition(kAway);
        frames(2);
        car->setPosition(kBoxAt);
        frames(2);
    }
    int score() { return world.prefs().getInt("PlayerLevel", 0); }
};

TEST_F(ScoreBoxScene, TheCarMustBeStrictlyFasterThanTheMinimum) {
    build(50, 60, false);
    struct Case {
        float speed;
        int gained;
    };
    for (Case c : {Case{59.0f, 0}, Case{60.0f, 0}, Case{60.01f, 50}, Case{200.0f, 50},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{std::numeric_limits<float>::infinity(), 0}}) {
        const int before = score();
        pass(c.speed);
        EXPECT_EQ(score() - before, c.gained) << "speed " << c.speed;
    }
    EXPECT_GE(logCount("ScoreBox Triggier Enter"), 6);
    EXPECT_EQ(world.prefs().getInt("XP", 0), 0) << "a box never touches the XP balance";
}

TEST_F(ScoreBoxScene, BannerShowsTheMessageWithOrWithoutTheAmount) {
    build(50, 10, true, "Great <b>Drift</b>");
    pass(30);
    // A gain on screen: a plus before the amount, not dashes round it.
    EXPECT_EQ(banner->text, "Score Granted +<color=yellow>50</color> | Great <b>Drift</b>");
    EXPECT_EQ(score(), 50);
    EXPECT_EQ(logCount("Score Added 50"), 1);
    box->showGrantedScore = false;
    pass(30);
    EXPECT_EQ(banner->text, "Great <b>Drift</b>");
    EXPECT_EQ(score(), 100) << "granted without the amount shown too, and again on every pass";
}

TEST_F(ScoreBoxScene, OnlineOnlyTheCarThisDeviceOwnsScores) {
    build(50, 10, true);
    nm->isMultiplayer = true;
    // The car's view belongs to nobody here (a copy of another player's car is the same case).
    pass(100);
    EXPECT_EQ(score(), 0);
    EXPECT_EQ(banner->text, "");
    // A car without a view cannot be told apart: nothing, and no crash.
    world.destroy(*car->get<vel::NetworkView>());
    frames(1);
    pass(100);
    EXPECT_EQ(score(), 0);
    nm->isMultiplayer = false;
    pass(100);
    EXPECT_EQ(score(), 50) << "offline every car counts";
}

TEST_F(ScoreBoxScene, TheLevelScoreHoldsAtTheIntegersEnd) {
    build(50, 10, false);
    world.prefs().setInt("PlayerLevel", std::numeric_limits<int>::max() - 10);
    pass(100);
    EXPECT_EQ(score(), std::numeric_limits<int>::max());
}

// The driving credit on a car of the game's templates, with its speed set by the test.
class DrivingCredit : public progtest::SceneFixture {
protected:
    VehicleControl* vc = nullptr;
    VehicleOnCarScoreTaker* taker = nullptr;

    void SetUp() override {
        SceneFixture::SetUp();
        registerCarTemplates(world);
        load(1, [](vel::World&) {});
        vel::SceneObject* car = world.instantiate(kSportsCarTemplate, {0, 50, 0});
        car->get<vel::RigidBody>()->setKinematic(true);
        vc = car->get<VehicleControl>();
        vc->takeControl();  // the car this device drives (its controller stays off)
        taker = car->get<VehicleOnCarScoreTaker>();
        ASSERT_NE(taker, nullptr) << "every car template carries the credit";
        frames(1);
    }
    // Runs frames of 0.1 s until one credit happened (2.1 s).
    void oneInterval() { world.advance(21, 0.1f); }
    int xp() { return world.prefs().getInt("XP", 0); }
    int score() { return world.prefs().getInt("PlayerLevel", 0); }
};

TEST_F(DrivingCredit, EveryTwoSecondsSpeedTimesATenthAsXPAndAQuarterAsLevelScore) {
    struct Case {
        float speed;
        int xp, score;
    };
    for (Case c : {Case{0, 0, 0}, Case{9.9f, 0, 0}, Case{39.9f, 3, 0}, Case{40, 4, 1}, Case{100, 10, 2},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0, 0}, Case{std::numeric_limits<float>::infinity(), 0, 0},
                   Case{3e38f, 0, 0}}) {
        vc->speed = c.speed;
        const int xp0 = xp(), score0 = score();
        oneInterval();
        EXPECT_EQ(xp() - xp0, c.xp) << "speed " << c.speed;
        EXPECT_EQ(score() - score0, c.score) << "speed " << c.speed;
    }
}

TEST_F(DrivingCredit, NothingBeforeTheIntervalIsOverAndLeftoverTimeIsDropped) {
    vc->speed = 100;
    taker->_timeS = 0;
    world.advance(8, 0.25f);  // exactly 2 s: not yet strictly more
    EXPECT_EQ(xp(), 0);
    world.runFrame(1.5f);     // 3.5 s: one credit, and the 1.5 s past the interval are dropped
    EXPECT_EQ(xp(), 10);
    world.advance(8, 0.25f);
    EXPECT_EQ(xp(), 10);
    world.runFrame(0.25f);
    EXPECT_EQ(xp(), 20);
}

TEST_F(DrivingCredit, OnlyTheCarThisDeviceDrivesCredits) {
    vc->speed = 100;
    vc->releaseControl();  // a copy of somebody else's car reporting its replicated speed
    oneInterval();
    EXPECT_EQ(xp(), 0);
    EXPECT_EQ(score(), 0);
}

TEST_F(DrivingCredit, BothCountersHoldAtTheIntegersEnd) {
    world.prefs().setInt("XP", std::numeric_limits<int>::max() - 3);
    world.prefs().setInt("PlayerLevel", std::numeric_limits<int>::max());
    vc->speed = 100;
    oneInterval();
    EXPECT_EQ(xp(), std::numeric_limits<int>::max());
    EXPECT_EQ(score(), std::numeric_limits<int>::max());
}
