// The rewarded-advertisement panel of the menu, built as the menu builds it, against the test
// ad network in its timed form.
#include <gtest/gtest.h>

#include <limits>

#include "game/content/services_panels.h"
#include "game/entry/game_config.h"
#include "game/entry/player_prefs.h"
#include "game/progression/levels.h"
#include "game/services/reward_ad_ui_text.h"
#include "platform/render/animator.h"
#include "platform/ui/canvas.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_system.h"
#include "services_support.h"
#include "support/temp_dir.h"

using namespace game;
using servicestest::runFor;
using servicestest::runUntil;

namespace {

// A menu-like scene holding the services panels, its XP and level score set beforehand.
struct PanelWorld {
    PanelWorld(std::vector<vel::AdUnitSettings> units, int xp, int levelScore = 250) {
        vel::WorldConfig c;
        c.name = "reward";
        c.dataDir = dir.path();
        world = std::make_unique<vel::World>(c);
        world->prefs().setInt(keys::XP, xp);
        world->prefs().setInt(keys::PlayerLevel, levelScore);
        GameConfig config;
        config.adUnitIds = servicestest::testIds();
        config.adUnits = std::move(units);
        setGameConfig(*world, config);
        world->log().startCapture(vel::LogLevel::Debug);
        world->registerScene(0, "Menu", [](vel::World& w) {
            w.system<vel::UiSystem>();
            vel::Canvas& canvas = vel::UiFactory::canvas(w, "MenuCanvas");
            buildMenuServices(w, canvas.object());
        });
        world->loadScene(0);
        world->runFrame(servicestest::kFrame);
        world->runFrame(servicestest::kFrame);
    }
    RewardAdUIText& panel() { return *world->findFirst<RewardAdUIText>(true); }
    bool panelShown() { return panel().panelReward && panel().panelReward->activeSelf(); }

    veltest::TempDir dir;
    std::unique_ptr<vel::World> world;
};

vel::AdUnitSettings rewardedUnit(double reward, double fill = 1.0, double showSeconds = 0.0) {
    return {"real/rewarded", vel::AdFormat::Rewarded, fill, 0.0, 0.0, reward, showSeconds};
}

} // namespace

TEST(RewardPanel, AWatchedAdAddsTheRewardToXpAndHidesThePanelThreeSecondsLater) {
    PanelWorld p({rewardedUnit(50)}, 120, 250);
    RewardAdUIText& ui = p.panel();
    // Hidden until the advertisement has loaded, then the watch button.
    ASSERT_TRUE(runUntil(*p.world, [&] { return p.panelShown(); }));
    EXPECT_TRUE(ui.btnShowAd->activeSelf());
    EXPECT_FALSE(ui.txtReward->object().activeSelf());
    EXPECT_TRUE(p.world->log().hasLine("Rewarded Ad Loaded"));

    p.world->system<vel::UiSystem>().click(*ui.btnShowAd);
    ASSERT_TRUE(runUntil(*p.world, [&] { return ui.txtReward->object().activeSelf(); }));
    EXPECT_EQ(p.world->prefs().getInt(keys::XP, 0), 170);
    EXPECT_EQ(ui.txtXPs->text, "170");
    EXPECT_EQ(ui.txtReward->text, "50 XP");
    EXPECT_FALSE(ui.btnShowAd->activeSelf());
    EXPECT_TRUE(ui.txtRewardAnim->playing());
    // Flushed: a fresh read of the data folder has the new balance.
    vel::Prefs stored(p.dir.path());
    stored.load();
    EXPECT_EQ(stored.getInt(keys::XP, 0), 170);
    // The level score, so the level, stays.
    EXPECT_EQ(p.world->prefs().getInt(keys::PlayerLevel, 0), 250);
    EXPECT_EQ(storedLevel(*p.world), 2);

    // 3 s of game time later the panel goes, not before.
    p.world->advance(170, servicestest::kFrame);  // 2.83 s
    EXPECT_TRUE(p.panelShown());
    p.world->advance(15, servicestest::kFrame);   // 3.08 s
    EXPECT_FALSE(p.panelShown());
    // No new advertisement is asked for.
    runFor(*p.world, 0.1);
    EXPECT_FALSE(p.panelShown());
    EXPECT_EQ(p.world->prefs().getInt(keys::XP, 0), 170);
}

TEST(RewardPanel, AnAdThatNeverLoadsNeverShowsThePanel) {
    PanelWorld p({rewardedUnit(50, /*fill=*/0.0)}, 120);
    runFor(*p.world, 0.3);
    EXPECT_FALSE(p.panelShown());
    EXPECT_TRUE(p.world->log().hasLineContaining("HandleRewardedAdFailedToLoad event received with message: No fill"));
    p.panel().ShowAd();  // nothing loaded: nothing happens
    runFor(*p.world, 0.1);
    EXPECT_FALSE(p.panelShown());
    EXPECT_EQ(p.world->prefs().getInt(keys::XP, 0), 120);
}

TEST(RewardPanel, RewardsOfZeroOrLessAreIgnoredAndXpSaturates) {
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        double reward;
        int xpBefore;
        int xpAfter;
        bool granted;
    } cases[] = {
        {0, 120, 120, false},
        {-5, 120, 120, false},
        {50, kMax - 10, kMax, true},
        {1e12, 5, kMax, true},  // the manager clamps the amount, the panel the sum
        {7, -30, -23, true},    // a balance below zero (spent) still adds up
    };
    for (auto& c : cases) {
        PanelWorld p({rewardedUnit(c.reward)}, c.xpBefore);
        RewardAdUIText& ui = p.panel();
        ASSERT_TRUE(runUntil(*p.world, [&] { return p.panelShown(); })) << c.reward;
        ui.ShowAd();
        ASSERT_TRUE(runUntil(*p.world, [&] {
            return !ui.btnShowAd->activeSelf() || p.world->log().hasLineContaining("ignored");
        })) << c.reward;
        runFor(*p.world, 0.05);
        EXPECT_EQ(p.world->prefs().getInt(keys::XP, 0), c.xpAfter) << c.reward;
        EXPECT_EQ(ui.txtReward->object().activeSelf(), c.granted) << c.reward;
        EXPECT_EQ(ui.btnShowAd->activeSelf(), !c.granted) << c.reward;
        EXPECT_TRUE(p.panelShown()) << c.reward;
    }
}

TEST(RewardPanel, ClosingTheAdBeforeItsEndKeepsTheButtonThatThenDoesNothing) {
    PanelWorld p({rewardedUnit(50, 1.0, /*showSeconds=*/30)}, 120);
    RewardAdUIText& ui = p.panel();
    ASSERT_TRUE(runUntil(*p.world, [&] { return p.panelShown(); }));
    ui.ShowAd();
    vel::AdNetwork& net = p.world->system<vel::AdNetwork>();
    ASSERT_TRUE(runUntil(*p.world, [&] { return net.fullScreenShowing(); }));
    net.closeFullScreen();  // as the player does, long before the countdown ends
    ASSERT_TRUE(runUntil(*p.world, [&] { return !net.fullScreenShowing(); }));
    runFor(*p.world, 0.1);
    EXPECT_EQ(p.world->prefs().getInt(keys::XP, 0), 120);
    EXPECT_TRUE(p.panelShown());
    EXPECT_TRUE(ui.btnShowAd->activeSelf());
    ui.ShowAd();  // a shown advertisement no longer counts as loaded
    runFor(*p.world, 0.1);
    EXPECT_FALSE(net.fullScreenShowing());
}
