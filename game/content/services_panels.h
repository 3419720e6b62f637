// Where the advertisements and the update check sit in the scenes: every scene that shows
// advertisements carries an ads manager with its AdsUI (the menu and both maps); the menu also
// holds the rewarded-advertisement panel and the update panel, and its map buttons show the
// interstitial on the way into a map. Called by the scene builders only.
#pragma once

#include <string_view>

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

class StandardAdsManager;

// Names of the objects, for tests and scripts.
namespace services {
inline constexpr std::string_view kAdsManager = "AdsManager";  // the StandardAdsManager and AdsUI
inline constexpr std::string_view kPanels = "ServicesPanels";  // under the menu canvas, holds the two panels
inline constexpr std::string_view kPanelReward = "panelReward";
inline constexpr std::string_view kBtnShowAd = "btnShowAd";
inline constexpr std::string_view kTxtReward = "txtReward";
inline constexpr std::string_view kTxtXPs = "txtXPs";
inline constexpr std::string_view kUpdatePanel = "objUpdatePanel";
inline constexpr std::string_view kTxtUpdateInfo = "txtUpdateInfo";
} // namespace services

// The scene's ads manager (units from the world's configuration) and its AdsUI.
StandardAdsManager& buildSceneAds(vel::World& world);

// The menu's services under its canvas: the scene's ads, the reward panel and the update panel.
void buildMenuServices(vel::World& world, vel::SceneObject& canvas);

} // namespace game
