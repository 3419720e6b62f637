// The one component that talks to the ad network: it initialises it, requests banner,
// interstitial and rewarded advertisements for the configured units, shows them on request
// (two helpers act only with a chance), logs the banner and interstitial events and turns the
// rewarded advertisement's events into RewardedAdEvent. A scene component: every scene that
// shows advertisements carries one, published as Instance when it is created.
// The network raises its events on its own thread; each is handed to the main thread
// (world.mainThread()) before its handler below runs, and dropped once the manager is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/entry/game_config.h"
#include "game/services/rewarded_video_ad_event.h"
#include "platform/ads/ad_network.h"
#include "platform/core/component.h"

namespace vel {
class World;
}

namespace game {

class StandardAdsManager : public vel::Component {
public:
    // The banner: the network's standard size at the top of the screen.
    static constexpr vel::BannerSize kBannerSize{468, 60};

    // The live manager of the current world, or nullptr.
    static StandardAdsManager* Instance();
    static StandardAdsManager* Instance(vel::World& world);

    // The seven configured units; the scene may change them before the manager is created.
    explicit StandardAdsManager(const AdUnitIds& ids = {});

    std::string Test_BannerID, Test_InterstitialID, Test_RewardedID, Test_NativeID;  // held, not used
    std::string Real_InterstitialID, Real_RewardedID, Real_BannerID;
    std::string InterstitialID, RewardedID, BannerID;  // the active units (the production ones)
    std::shared_ptr<vel::Ad> bannerView;    // the last banner requested
    std::shared_ptr<vel::Ad> interstitial;  // the last interstitial requested
    std::shared_ptr<vel::Ad> rewardedAd;    // the last rewarded advertisement requested
    RewardedAdListeners RewardedAdEvent;    // (event, amount), on the main thread

    void RequestInterstitial();
    void RequestRewarded();
    // A banner at the top; the previous banner view is destroyed first.
    void ShowLoadBannerAd();
    // A banner when a draw from 1 up to (not including) _chance gives 1: 3 = one time in two.
    void ShowLoadBannerAdRandomly(int _chance);
    void ClearBannerAd();
    void ShowInterstitialAdIfLoaded();
    // Draws (as above) only when the interstitial has loaded.
    void ShowInterstitialAdIfLoadedRandomly(int _chance);
    void ShowRewardedAdIfLoaded();
    bool isRewardedVideoAdLoaded() const;

    // The network's events, on the main thread.
    void BannerHandleOnAdLoaded();
    void BannerHandleOnAdFailedToLoad(const std::string& message);
    void BannerHandleOnAdOpened();
    void BannerHandleOnAdClosed();
    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const std::string& message);
    void HandleOnAdOpened();  // also requests the next interstitial
    void HandleOnAdClosed();
    void HandleRewardedAdLoaded();
    void HandleRewardedAdFailedToLoad(const std::string& message);
    void HandleRewardedAdOpening();
    void HandleRewardedAdFailedToShow(const std::string& message);
    void HandleRewardedAdClosed();
    void HandleUserEarnedReward(double amount);

    // The network's reward amount as the event's integer: truncated toward zero, clamped to
    // the 32-bit range, 0 for a value that is not a number.
    static int32_t rewardToInt(double amount);

protected:
    void onCreate() override;
    // Takes this scene's banner off the screen: the next scene's manager decides its own.
    void onDestroy() override;

private:
    bool chance(int _chance);
    vel::AdNetwork& network();
    // Callbacks for the network's thread that hand each event to this manager's main thread.
    vel::AdEvents bannerEvents();
    vel::AdEvents interstitialEvents();
    vel::AdEvents rewardedEvents();
};

} // namespace game
