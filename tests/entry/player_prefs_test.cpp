/*
 * Fixes the key texts and fallbacks that stored player data relies on. carKey joins a field's name
 * and a car id, and the store is then read with such keys, first empty and then after a save and a
 * load from the same directory.
 */
#include <gtest/gtest.h>

#include "game/entry/player_prefs.h"
#include "platform/prefs/prefs.h"
#include "support/temp_dir.h"

using namespace game;

TEST(PlayerRecord, PerCarKeysUseTheCarIdText) {
    EXPECT_EQ(keys::carKey(keys::CarPower, 2.0f), "CarPower2");
    EXPECT_EQ(keys::carKey(keys::CarColor, 0.0f), "CarColor0");
    // A whole id is written without a fraction, 2.0 as "2", while 2.5 keeps its digits.
    EXPECT_EQ(keys::carKey(keys::MaxSpeed, 2.5f), "MaxSpeed2.5");
    EXPECT_EQ(keys::carKey(keys::BrakePower, 12.0f), "BrakePower12");
}

TEST(PlayerRecord, EmptyStoreGivesEachReadersDefault) {
    vel::Prefs p;
    EXPECT_EQ(p.getString(keys::PlayerName, ""), "");          // first-run check
    EXPECT_EQ(p.getString(keys::PlayerName, "Player"), "Player");  // nickname
    EXPECT_EQ(p.getFloat(keys::carKey(keys::CarPower, 3), -1.0f), -1.0f);  // marks a car's first start
    EXPECT_EQ(p.getInt(keys::SelectedCar, 0), 0);
}

TEST(PlayerRecord, ValuesSurviveARestartOfTheGame) {
    veltest::TempDir dir;
    {
        vel::Prefs p(dir.path());
        p.load();
        p.setString(keys::PlayerName, "Road King");
        p.setFloat(keys::carKey(keys::CarPower, 2), 50.0f);
        p.setString(keys::carKey(keys::CarColor, 2), "0.2367391,0.3834098,0.5283019,1");
        ASSERT_TRUE(p.save());
    }
    vel::Prefs p(dir.path());
    p.load();
    EXPECT_EQ(p.getString(keys::PlayerName, ""), "Road King");
    // The key is spelled out, and the default differs from the stored 50, so a lost value would
    // show.
    EXPECT_EQ(p.getFloat("CarPower2", 60.0f), 50.0f);
    EXPECT_EQ(p.getString("CarColor2", ""), "0.2367391,0.3834098,0.5283019,1");
}
