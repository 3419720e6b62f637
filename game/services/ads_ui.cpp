/*
 * Passes the scene's start and a button press on to the world's ads manager; without one, only the
 * start leaves a debug line.
 */
#include "game/services/ads_ui.h"

#include "game/services/standard_ads_manager.h"
#include "platform/core/world.h"

namespace game {

void AdsUI::onStart() {
    StandardAdsManager* ads = StandardAdsManager::Instance(world());
    if (!ads) {
        world().log().debug("AdsUI: no ads manager in this scene");
        return;
    }
    // 3 draws 1 or 2, and 1 requests the banner.
    ads->ShowLoadBannerAdRandomly(3);
    ads->RequestInterstitial();
}

void AdsUI::ShowInterstitial() {
    if (StandardAdsManager* ads = StandardAdsManager::Instance(world())) ads->ShowInterstitialAdIfLoaded();
}

} // namespace game
