/*
 * Drives the settings panel through a headless client, clicking the menu's buttons, and checks
 * what reaches the sliders, the stored preferences, the application's quality level and the camera
 * of a started map. Most tests open the panel, change or keep its values, save, and then look at
 * the world, the reopened panel or the file on disk. The later ones put values straight into the
 * preferences before the panel or the map reads them, because clamping and fallbacks happen at
 * reading. A test that needs a map starts it offline, so no server is involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "entry/entry_support.h"
#include "game/content/map_world.h"
#include "game/content/settings_panel.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/settings_applier.h"
#include "game/world/settings_manager.h"
#include "platform/render/adaptive_quality.h"
#include "platform/render/camera.h"
#include "platform/ui/dropdown.h"
#include "platform/ui/slider.h"
#include "platform/ui/toggle.h"

using entrytest::Client;
using game::SettingsManager;
namespace keys = game::keys;

namespace {

SettingsManager& settingsOf(Client& c) {
    SettingsManager* sm = c.world().findFirst<SettingsManager>(true);
    EXPECT_NE(sm, nullptr);
    return *sm;
}

// The panel is looked up only after the click went through; a false result therefore means either
// a button that couldn't be clicked or a panel that stayed hidden.
bool openSettings(Client& c) {
    return c.click(game::menu::kBtnSettings) && settingsOf(c).settingsPanel->activeSelf();
}

// Waits for the scene and for the object named "SettingsApplyer", spelled that way in the scene.
// Callers still run a frame or two afterwards before they read what the map start has applied.
bool startDriveGroundOffline(Client& c) {
    if (!c.click(game::menu::kBtnOffline) || !c.click(game::menu::kBtnDriveGround)) return false;
    return c.runUntil([&] { return c.world().activeScene() == game::kDriveGroundScene && c.world().find("SettingsApplyer"); });
}

// Loads a second store from the client's data directory, so a check sees what was written to disk
// and not what the client holds in memory. Callers pass -1 as the default to tell a missing key
// from a saved 0.
vel::Prefs onDisk(Client& c) {
    vel::Prefs p(c.world().dataDir());
    p.load();
    return p;
}

} // namespace

// The panel has three quality entries for more levels than that, so the untouched level 3 is
// expected as entry 2, not 3.
TEST(SettingsPanel, AFreshStoreOpensWithTheDefaultsAndTheCurrentQuality) {
    Client c(0, "Ann");
    ASSERT_TRUE(openSettings(c));
    SettingsManager& sm = settingsOf(c);
    EXPECT_EQ(sm.cameraDistance->value(), 1000.0f);
    EXPECT_EQ(sm.realtimeLightsRange->value(), 50.0f);
    EXPECT_EQ(sm.cameraDistanceFromVehicle->value(), 8.0f);
    EXPECT_EQ(sm.dropdownControl->value(), 0);
    EXPECT_TRUE(sm.speedEffect->isOn());
    EXPECT_TRUE(sm.realTimeShadows->isOn());
    EXPECT_EQ(c.world().app().qualityLevel, 3);
    EXPECT_EQ(sm.dropdownQuality->value(), 2);
}

TEST(SettingsPanel, QualityEntriesAndLevels) {
    struct Case {
        int level, entry;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {-4, 1}, {9, 1}};
    // Levels 1 and 2 share the middle entry, and a level outside the range, such as -4 or 9, falls
    // back to it too.
    for (const Case& k : cases) EXPECT_EQ(SettingsManager::qualityEntry(k.level), k.entry) << k.level;

    // At level 2 the panel shows entry 1; saving it untouched sets level 1.
    Client c(0, "Ann");
    // Set before the panel opens, since the entry is taken from the level at that moment.
    c.world().app().qualityLevel = 2;
    ASSERT_TRUE(openSettings(c));
    SettingsManager& sm = settingsOf(c);
    EXPECT_EQ(sm.dropdownQuality->value(), 1);
    ASSERT_TRUE(c.click(game::menu::kBtnSaveSettings));
    EXPECT_EQ(c.world().app().qualityLevel, 1);
    EXPECT_FALSE(sm.settingsPanel->activeSelf());
}

TEST(SettingsPanel, TheAdaptiveQualityHoldsUntilThePlayerPicksALevel) {
    // Three rounds of save: automatic left as it is, a fixed level, then automatic again. The
    // first must leave both the adaptive system and level 3 alone, the second must switch the
    // system off, and the third must bring it back.
    Client c(0, "Ann");
    vel::AdaptiveQuality& adaptive = c.world().system<vel::AdaptiveQuality>();
    ASSERT_TRUE(openSettings(c));
    SettingsManager& sm = settingsOf(c);
    EXPECT_EQ(sm.dropdownQuality->value(), SettingsManager::kQualityAuto);
    ASSERT_TRUE(c.click(game::menu::kBtnSaveSettings));
    EXPECT_TRUE(adaptive.enabled);
    EXPECT_EQ(c.world().app().qualityLevel, 3);

    ASSERT_TRUE(openSettings(c));
    sm.dropdownQuality->setValue(0);
    ASSERT_TRUE(c.click(game::menu::kBtnSaveSettings));
    EXPECT_EQ(c.world().app().qualityLevel, 0);
    EXPECT_FALSE(adaptive.enabled) << "the frame time no longer moves the player's pick";
    // Reopening proves that the panel shows the pick itself and doesn't fall back to the automatic
    // entry.
    ASSERT_TRUE(openSettings(c));
    EXPECT_EQ(sm.dropdownQuality->value(), 0);

    sm.dropdownQuality->setValue(SettingsManager::kQualityAuto);
    ASSERT_TRUE(c.click(game::menu::kBtnSaveSettings));
    EXPECT_TRUE(adaptive.enabled);
}

TEST(SettingsPanel, SavingTheWheelAndStartingAMapShowsTheWheelAndTheSavedCamera) {
    Client c(0, "Ann");
    ASSERT_TRUE(openSettings(c));
    SettingsManager& sm = settingsOf(c);
    sm.dropdownControl->setValue(1);
    // 600 and 12 lie inside the sliders' ranges and differ from the defaults of 1000 and 8, so
    // finding them later can't be a clamp or a fallback.
    sm.cameraDistance->setValue(600);
    sm.cameraDistanceFromVehicle->setValue(12);
    sm.realTimeShadows->setIsOn(false);
    sm.speedEffect->setIsOn(false);
    ASSERT_TRUE(c.click(game::menu::kBtnSaveSettings));
    const vel::Prefs disk = onDisk(c);
    EXPECT_EQ(disk.getInt(keys::ControlType, -1), 1);
    EXPECT_EQ(disk.getFloat(keys::CameraDistance, -1), 600.0f);
    EXPECT_EQ(disk.getFloat(keys::CameraDistanceFromVehicle, -1), 12.0f);
    EXPECT_EQ(disk.getInt(keys::RealTimeShadows, -1), 0);
    EXPECT_EQ(disk.getInt(keys::SpeedEffect, -1), 0);

    ASSERT_TRUE(startDriveGroundOffline(c));
    c.frames(2);
    vel::SceneObject* buttons = c.world().findFirst<game::SettingsApplier>()->ctlButtons.get();
    vel::SceneObject* wheel = c.world().findFirst<game::SettingsApplier>()->ctlSteer.get();
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(wheel, nullptr);
    EXPECT_TRUE(wheel->activeInHierarchy());
    EXPECT_FALSE(buttons->activeInHierarchy());
    EXPECT_EQ(buttons->findChild("SteerLeft") != nullptr, true) << "the steer buttons are the group's";
    vel::Camera* cam = vel::Camera::main(c.world());
    ASSERT_NE(cam, nullptr);
    // The saved view distance becomes the far clip plane, and the shadow switch acts on the same
    // camera.
    EXPECT_EQ(cam->farClip, 600.0f);
    EXPECT_FALSE(cam->renderShadows);
    EXPECT_EQ(cam->object().get<game::VehicleCamera>()->distance, 12.0f);
}

TEST(SettingsPanel, ControlTypeOneFromTheFirstRunShowsAsTheWheel) {
    // The wheel is chosen in the first-run panel here, so this checks that both panels use the
    // same key and the same number for it.
    Client c(0);  // no name yet: the first-run panel is up
    ASSERT_TRUE(c.click(game::menu::kBtnControlWheel));
    c.world().find("txtName")->get<vel::InputField>()->setText("Ann");
    ASSERT_TRUE(c.click(game::menu::kBtnConfirmName));
    c.frames(2);
    EXPECT_EQ(c.world().prefs().getInt(keys::ControlType, -1), 1);
    ASSERT_TRUE(openSettings(c));
    EXPECT_EQ(settingsOf(c).dropdownControl->value(), 1);
}

TEST(SettingsApplier, StoredValuesAreClampedToTheSlidersWhenRead) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ranges that the cases pin down are 150 to 2000 for the view, 4 to 16 for the follow
    // distance and 10 to 80 for the lights. A stored follow distance of 500 reads as 16 and one of
    // 0.5 as 4, while NaN, which no comparison can clamp, gives the default.
    struct Case {
        float view, follow, lights;
        float wantView, wantFollow, wantLights;
    } cases[] = {
        {0.0f, 500.0f, -3.0f, 150.0f, 16.0f, 10.0f},
        {1e9f, 0.5f, 1e6f, 2000.0f, 4.0f, 80.0f},
        {nan, nan, nan, 1000.0f, 8.0f, 50.0f},
        {700.0f, 6.0f, 30.0f, 700.0f, 6.0f, 30.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.view);
        Client c(0, "Ann");
        vel::Prefs& p = c.world().prefs();
        p.setFloat(keys::CameraDistance, k.view);
        p.setFloat(keys::CameraDistanceFromVehicle, k.follow);
        p.setFloat(keys::RealTimeLightsRange, k.lights);
        ASSERT_TRUE(openSettings(c));
        SettingsManager& sm = settingsOf(c);
        EXPECT_EQ(sm.cameraDistance->value(), k.wantView);
        EXPECT_EQ(sm.cameraDistanceFromVehicle->value(), k.wantFollow);
        EXPECT_EQ(sm.realtimeLightsRange->value(), k.wantLights);
        // Leaves by Cancel so that no save of the clamped sliders comes before the map starts; the
        // camera has to get its limits from the raw stored values.
        ASSERT_TRUE(c.click(game::menu::kBtnCancelSettings));
        ASSERT_TRUE(startDriveGroundOffline(c));
        c.frames(2);
        vel::Camera* cam = vel::Camera::main(c.world());
        ASSERT_NE(cam, nullptr);
        EXPECT_EQ(cam->farClip, k.wantView);
        EXPECT_EQ(cam->object().get<game::VehicleCamera>()->distance, k.wantFollow);
    }
}

TEST(SettingsApplier, AMapAsksForFullScreenAtTheStoredOrNativeSize) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        Client c(0, "Ann");
        // A native size unlike the stored 1600 by 900 shows which of the two the request was built
        // from.
        c.world().app().nativeWidth = 2560;
        c.world().app().nativeHeight = 1440;
        if (stored) {
            c.world().prefs().setInt(keys::ScreenW, 1600);
            c.world().prefs().setInt(keys::ScreenH, 900);
        }
        // Opening the client must not ask for a screen mode; the request belongs to the start of a
        // map.
        EXPECT_FALSE(c.world().app().screenModeRequested);
        ASSERT_TRUE(startDriveGroundOffline(c));
        c.frames(1);
        const vel::Application& app = c.world().app();
        EXPECT_TRUE(app.screenModeRequested) << "headless: nothing takes the request";
        EXPECT_EQ(app.requestedMode.width, stored ? 1600 : 2560);
        EXPECT_EQ(app.requestedMode.height, stored ? 900 : 1440);
        EXPECT_TRUE(app.requestedMode.fullScreen);
    }
}
