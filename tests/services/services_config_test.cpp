// The "ads" and "update" sections of the configuration file.
#include <gtest/gtest.h>

#include "game/entry/game_config.h"

using namespace game;

namespace {

// Builds small configuration files as strings, passes them to parseGameConfig and checks both
// halves of the result: the values read and the list of errors. Each text is a fixed "network"
// section with the sections under test appended, so the app ids in it serve as a control that
// shows whether the parse still delivered unrelated data. One test covers valid, absent and
// switched-off sections, where the error list must stay empty. The other runs a table of faulty
// sections, where an error must name the offending key.
constexpr const char* kNetwork = R"("network": {"appIdDriveGround": "33476241-9e61-4b18-b6ea-3d7b8f17b03e",
    "appIdCyberTown": "d02dcfd3-13a9-4b6b-af24-f4ff0bdd45d9"})";

// The sections text is pasted straight after the network object, so it must be empty or start with
// a comma to keep the JSON well formed.
std::string file(const std::string& sections) { return std::string("{") + kNetwork + sections + "}"; }

// A substring match in any one error is enough, so wording around the key may change and further
// errors are tolerated. With no errors the result is false.
bool mentions(const GameConfigLoad& load, std::string_view part) {
    for (auto& e : load.errors)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(AdsConfig, ReadsTheSevenIdentifiersTheUnitsAndTheStoreAddress) {
    GameConfigLoad load = parseGameConfig(file(R"(, "ads": {
        "Test_BannerID": "t/b", "Test_InterstitialID": "t/i", "Test_RewardedID": "t/r", "Test_NativeID": "t/n",
        "Real_InterstitialID": "r/i", "Real_RewardedID": "r/r", "Real_BannerID": "r/b",
        "testNetwork": {"units": [
          {"id": "r/r", "format": "rewarded", "fillRate": 0.25, "loadDelaySeconds": 2, "failureRate": 0.5,
           "rewardAmount": 75, "showSeconds": 8},
          {"id": "r/b", "format": "banner"}]}},
      "update": {"storeListingUrl": "https://store.example/app", "connectTimeoutSeconds": 3, "timeoutSeconds": 7})"));
    EXPECT_TRUE(load.errors.empty()) << (load.errors.empty() ? "" : load.errors.front());
    const GameConfig& c = load.config;
    EXPECT_EQ(c.adUnitIds.Test_BannerID, "t/b");
    EXPECT_EQ(c.adUnitIds.Test_NativeID, "t/n");
    EXPECT_EQ(c.adUnitIds.Real_InterstitialID, "r/i");
    EXPECT_EQ(c.adUnitIds.Real_RewardedID, "r/r");
    EXPECT_EQ(c.adUnitIds.Real_BannerID, "r/b");
    // An assertion that ends the test here, because the checks below index both elements.
    ASSERT_EQ(c.adUnits.size(), 2u);
    EXPECT_EQ(c.adUnits[0].format, vel::AdFormat::Rewarded);
    EXPECT_DOUBLE_EQ(c.adUnits[0].fillRate, 0.25);
    // The file's key is loadDelaySeconds while the field has no unit in its name; the value 2
    // passes through unscaled.
    EXPECT_DOUBLE_EQ(c.adUnits[0].loadDelay, 2);
    EXPECT_DOUBLE_EQ(c.adUnits[0].failureRate, 0.5);
    EXPECT_DOUBLE_EQ(c.adUnits[0].rewardAmount, 75);
    EXPECT_DOUBLE_EQ(c.adUnits[0].showSeconds, 8);
    EXPECT_EQ(c.adUnits[1].format, vel::AdFormat::Banner);
    EXPECT_DOUBLE_EQ(c.adUnits[1].fillRate, 1.0);  // defaults for what a unit leaves out
    EXPECT_EQ(c.storeListingUrl, "https://store.example/app");
    EXPECT_DOUBLE_EQ(c.updateConnectTimeout, 3);
    EXPECT_DOUBLE_EQ(c.updateTimeout, 7);

    // Plain http only to this machine.
    GameConfigLoad local = parseGameConfig(file(R"(, "update": {"storeListingUrl": "http://127.0.0.1:8080/app"})"));
    EXPECT_TRUE(local.errors.empty());
    EXPECT_EQ(local.config.storeListingUrl, "http://127.0.0.1:8080/app");

    // A file from before the services has neither section, and that is no error.
    GameConfigLoad older = parseGameConfig(file(""));
    EXPECT_TRUE(older.errors.empty());
    EXPECT_TRUE(older.config.adUnits.empty());
    EXPECT_TRUE(older.config.storeListingUrl.empty());

    // An update section without an address, or with an empty one, turns the check off quietly.
    for (const char* update : {R"(, "update": {"timeoutSeconds": 7})", R"(, "update": {"storeListingUrl": ""})"}) {
        // Both forms, the key left out and the key set to an empty string, must give the same
        // result: no error and an empty address.
        GameConfigLoad off = parseGameConfig(file(update));
        EXPECT_TRUE(off.errors.empty()) << update << ": " << (off.errors.empty() ? "" : off.errors.front());
        EXPECT_TRUE(off.config.storeListingUrl.empty()) << update;
    }
}

TEST(AdsConfig, BadValuesAreReportedAndTheRestIsRead) {
    struct Case {
        const char* sections;
        // Text that must occur in at least one reported error; for entries of the units array it
        // includes the index, as in units[0].fillRate.
        const char* errorPart;
    } cases[] = {
        {R"(, "ads": [])", "\"ads\" is not an object"},
        {R"(, "ads": {"Real_BannerID": 7})", "ads.Real_BannerID"},
        {R"(, "ads": {"Real_RewardedID": ""})", "ads.Real_RewardedID"},
        {R"(, "ads": {})", "ads.testNetwork.units"},
        {R"(, "ads": {"testNetwork": {"units": [{"format": "banner"}]}})", "units[0].id"},
        {R"(, "ads": {"testNetwork": {"units": [{"id": "x", "format": "video"}]}})", "units[0].format"},
        {R"(, "ads": {"testNetwork": {"units": [{"id": "x", "format": "banner", "fillRate": 1.5}]}})",
         "units[0].fillRate"},
        {R"(, "ads": {"testNetwork": {"units": [{"id": "x", "format": "banner", "loadDelaySeconds": -1}]}})",
         "units[0].loadDelaySeconds"},
        {R"(, "update": {"storeListingUrl": "http://store.example/app"})", "update.storeListingUrl"},
        {R"(, "update": {"storeListingUrl": "http://127.0.0.1.store.example/app"})", "update.storeListingUrl"},
        {R"(, "update": {"storeListingUrl": "https://"})", "update.storeListingUrl"},
        {R"(, "update": {"storeListingUrl": "file:///etc/passwd"})", "update.storeListingUrl"},
        {R"(, "update": {"storeListingUrl": "https://s.example", "timeoutSeconds": 0})", "update.timeoutSeconds"},
        {R"(, "update": 5)", "\"update\" is not an object"},
    };
    for (auto& c : cases) {
        GameConfigLoad load = parseGameConfig(file(c.sections));
        EXPECT_TRUE(mentions(load, c.errorPart)) << c.sections;
        // The app id must survive every faulty section, which shows that an error doesn't discard
        // what was read elsewhere.
        EXPECT_EQ(load.config.appIdFor("appIdDriveGround"), "33476241-9e61-4b18-b6ea-3d7b8f17b03e") << c.sections;
        if (std::string_view(c.errorPart).find("storeListingUrl") != std::string_view::npos) {
            EXPECT_TRUE(load.config.storeListingUrl.empty()) << c.sections;
        }
    }
}
