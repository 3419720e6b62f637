// Where the advertisements sit: the menu and both maps each carry an ads manager with its
// AdsUI; the menu's map buttons show the interstitial its AdsUI preloaded.
#include <gtest/gtest.h>

#include <fstream>

#include "game/content/content.h"
#include "game/content/menu_scene.h"
#include "game/content/services_panels.h"
#include "game/entry/launch.h"
#include "game/services/ads_ui.h"
#include "game/services/app_update_checker.h"
#include "game/services/reward_ad_ui_text.h"
#include "platform/ui/ui_system.h"
#include "services_support.h"
#include "support/temp_dir.h"

using namespace game;
using servicestest::runUntil;

TEST(AdsScenes, EveryMapCarriesItsManagerAndTheMenuButtonsShowTheInterstitial) {
    veltest::TempDir dir;
    {
        // The block ends the stream's life, which flushes and closes the file before launchGame is
        // given its path.
        std::ofstream out(dir.path() / "velmora.json");
        out << R"({"network": {"appIdDriveGround": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                               "appIdCyberTown": "f0e1d2c3-b4a5-4968-8776-655443322110"},
                   "ads": {"Test_BannerID": "t/b", "Test_InterstitialID": "t/i", "Test_RewardedID": "t/r",
                           "Test_NativeID": "t/n", "Real_BannerID": "r/b", "Real_InterstitialID": "r/i",
                           "Real_RewardedID": "r/r",
                           "testNetwork": {"units": [
                             {"id": "r/i", "format": "interstitial", "loadDelaySeconds": 0, "showSeconds": 30},
                             {"id": "r/r", "format": "rewarded", "loadDelaySeconds": 0, "rewardAmount": 50}]}}})";
    }
    vel::WorldConfig c;
    c.dataDir = dir.path() / "data";
    vel::World world(c);
    world.prefs().setString("PlayerName", "Tester");
    world.prefs().setInt("PlayerGuid", 1);
    // Must be in place before the map button is clicked: a player with no XP and no level score
    // gets no interstitial, as the last part of this test shows.
    world.prefs().setInt("XP", 12);  // has driven before
    LaunchOptions o;
    o.configFile = dir.path() / "velmora.json";
    launchGame(world, o);
    world.loadScene(kMenuScene);
    world.advance(2, servicestest::kFrame);

    StandardAdsManager* menuAds = StandardAdsManager::Instance(world);
    ASSERT_NE(menuAds, nullptr);
    EXPECT_NE(menuAds->object().get<AdsUI>(), nullptr);
    EXPECT_EQ(menuAds->InterstitialID, "r/i");
    ASSERT_NE(world.findFirst<RewardAdUIText>(), nullptr);
    EXPECT_NE(AppUpdateChecker::Instance(world), nullptr);
    ASSERT_NE(menuAds->interstitial, nullptr);  // preloaded by the menu's AdsUI
    ASSERT_TRUE(runUntil(world, [&] { return menuAds->interstitial->isLoaded(); }));
    // Kept because the manager moves on to a new interstitial once this one opens, and the state
    // check after the click is about the one that was preloaded.
    auto interstitial = menuAds->interstitial;

    vel::SceneObject* drive = world.find(menu::kBtnDriveGround);
    ASSERT_NE(drive, nullptr);
    world.system<vel::UiSystem>().click(*drive);
    EXPECT_EQ(interstitial->state(), vel::Ad::State::Showing);
    // The map is reached while the ad is still up: its 30 s of show time outlast the scene change,
    // so loading the map does not wait for the close.
    ASSERT_TRUE(runUntil(world, [&] { return world.activeScene() == kDriveGroundScene; }));
    world.advance(2, servicestest::kFrame);

    // The map's own manager: the menu's went with its scene, its events with it.
    StandardAdsManager* mapAds = StandardAdsManager::Instance(world);
    ASSERT_NE(mapAds, nullptr);
    EXPECT_NE(mapAds->object().get<AdsUI>(), nullptr);
    // Preloaded by the map's own AdsUI, just as in the menu. It loads behind the menu's
    // interstitial, which belongs to the network and so survives the manager that showed it.
    EXPECT_NE(mapAds->interstitial, nullptr);
    EXPECT_TRUE(world.system<vel::AdNetwork>().fullScreenShowing());  // the menu's interstitial, still up

    world.loadScene(kCyberTownScene);
    world.advance(2, servicestest::kFrame);
    EXPECT_NE(StandardAdsManager::Instance(world), nullptr);
    EXPECT_NE(StandardAdsManager::Instance(world)->object().get<AdsUI>(), nullptr);

    // A brand-new player (no XP, no level score: never driven) goes into the map without one.
    world.loadScene(kMenuScene);
    world.advance(2, servicestest::kFrame);
    // The first interstitial may still be within its 30 s. It has to be gone first, or the final
    // check for an empty screen would see that one instead of a new one.
    world.system<vel::AdNetwork>().closeFullScreen();
    ASSERT_TRUE(runUntil(world, [&] { return !world.system<vel::AdNetwork>().fullScreenShowing(); }));
    // Set after the menu has loaded, so the button must go by the values at the time of the click,
    // not by those at scene start.
    world.prefs().setInt("XP", 0);
    world.prefs().setInt("PlayerLevel", 0);
    // Fetched anew because the manager of the first menu visit was destroyed with its scene, and
    // menuAds must not be used any more.
    StandardAdsManager* again = StandardAdsManager::Instance(world);
    ASSERT_NE(again, nullptr);
    // A loaded interstitial has to be at hand before the click. Otherwise nothing would show for
    // lack of an ad, and the test would pass without touching the rule for new players.
    ASSERT_TRUE(runUntil(world, [&] { return again->interstitial && again->interstitial->isLoaded(); }));
    world.system<vel::UiSystem>().click(*world.find(menu::kBtnCyberTown));
    EXPECT_NE(again->interstitial->state(), vel::Ad::State::Showing);
    EXPECT_FALSE(world.system<vel::AdNetwork>().fullScreenShowing());
}
