/*
 * Holds a banner, an interstitial and a rewarded advertisement, and turns the network's callbacks
 * into log lines and RewardedAdEvent. A request creates a new ad object with its unit identifier
 * and events, stores it and starts loading; the full-screen show methods act only on an ad that
 * reports itself loaded. Callbacks go through handOver, so the handlers run on the main thread and
 * can use the members without locks. onCreate has to run before any request, since it fills the
 * identifiers and initializes the network.
 */
#include "game/services/standard_ads_manager.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/core/world.h"

namespace game {
namespace {

// A callback for the network's thread that posts `onMain` to the manager's main thread; the
// poster is bound to the manager, so nothing runs once it is destroyed.
template <class... A>
std::function<void(A...)> handOver(const vel::MainThreadQueue::Poster& post,
                                   std::type_identity_t<std::function<void(A...)>> onMain) {
    // The inner lambda captures the arguments by value, so a message passed as const std::string&
    // is copied and outlives the network's call. std::type_identity_t keeps A out of deduction:
    // callers name the types, as in handOver<double>, and can pass a plain lambda.
    return [post, onMain = std::move(onMain)](A... args) {
        post.post([onMain, args...] { onMain(args...); });
    };
}

} // namespace

StandardAdsManager* StandardAdsManager::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

StandardAdsManager* StandardAdsManager::Instance(vel::World& world) {
    return world.instance<StandardAdsManager>().get();
}

// Only stores the configured identifiers; onCreate settles which of them the requests use.
StandardAdsManager::StandardAdsManager(const AdUnitIds& ids)
    : Test_BannerID(ids.Test_BannerID), Test_InterstitialID(ids.Test_InterstitialID),
      Test_RewardedID(ids.Test_RewardedID), Test_NativeID(ids.Test_NativeID),
      Real_InterstitialID(ids.Real_InterstitialID), Real_RewardedID(ids.Real_RewardedID),
      Real_BannerID(ids.Real_BannerID) {}

vel::AdNetwork& StandardAdsManager::network() { return world().system<vel::AdNetwork>(); }

void StandardAdsManager::onCreate() {
    InterstitialID = Real_InterstitialID;
    RewardedID = Real_RewardedID;
    BannerID = Real_BannerID;
    vel::AdNetwork& net = network();
    // The account's units come with the configuration, unless someone set them already.
    if (!net.hasUnits()) net.setUnits(gameConfig(world()).adUnits);
    // Missing identifiers are logged and nothing more, so the manager still registers and its
    // callers still find it.
    if (BannerID.empty() || InterstitialID.empty() || RewardedID.empty())
        world().log().debug("ads: no unit identifiers configured; requests will fail to load");
    net.initialize([] {});
    // Registered last, so that whoever gets the manager from Instance finds its identifiers
    // filled.
    world().instance<StandardAdsManager>() = this;
}

void StandardAdsManager::onDestroy() { ClearBannerAd(); }

// ---------------------------------------------------------------- requests

vel::AdEvents StandardAdsManager::bannerEvents() {
    auto post = world().mainThread().poster(*this);
    vel::AdEvents ev;
    ev.loaded = handOver<>(post, [this] { BannerHandleOnAdLoaded(); });
    ev.loadFailed = handOver<const std::string&>(post, [this](const std::string& m) { BannerHandleOnAdFailedToLoad(m); });
    ev.opened = handOver<>(post, [this] { BannerHandleOnAdOpened(); });
    ev.closed = handOver<>(post, [this] { BannerHandleOnAdClosed(); });
    return ev;
}

vel::AdEvents StandardAdsManager::interstitialEvents() {
    auto post = world().mainThread().poster(*this);
    vel::AdEvents ev;
    ev.loaded = handOver<>(post, [this] { HandleOnAdLoaded(); });
    ev.loadFailed = handOver<const std::string&>(post, [this](const std::string& m) { HandleOnAdFailedToLoad(m); });
    ev.opened = handOver<>(post, [this] { HandleOnAdOpened(); });
    // A failed show of an interstitial has no handler of its own: it is a load failure to the log.
    ev.showFailed = handOver<const std::string&>(post, [this](const std::string& m) { HandleOnAdFailedToLoad(m); });
    ev.closed = handOver<>(post, [this] { HandleOnAdClosed(); });
    return ev;
}

vel::AdEvents StandardAdsManager::rewardedEvents() {
    auto post = world().mainThread().poster(*this);
    vel::AdEvents ev;
    ev.loaded = handOver<>(post, [this] { HandleRewardedAdLoaded(); });
    ev.loadFailed =
        handOver<const std::string&>(post, [this](const std::string& m) { HandleRewardedAdFailedToLoad(m); });
    ev.opened = handOver<>(post, [this] { HandleRewardedAdOpening(); });
    // Unlike the interstitial's, a failed show has its own handler here, because the listeners are
    // told about it.
    ev.showFailed =
        handOver<const std::string&>(post, [this](const std::string& m) { HandleRewardedAdFailedToShow(m); });
    ev.rewarded = handOver<double>(post, [this](double amount) { HandleUserEarnedReward(amount); });
    ev.closed = handOver<>(post, [this] { HandleRewardedAdClosed(); });
    return ev;
}

void StandardAdsManager::RequestInterstitial() {
    // This replaces the ad held so far: one that had loaded but was not shown can no longer be
    // shown through the manager.
    interstitial = network().createFullScreen(InterstitialID, vel::AdFormat::Interstitial, interstitialEvents());
    interstitial->load();
}

void StandardAdsManager::RequestRewarded() {
    rewardedAd = network().createFullScreen(RewardedID, vel::AdFormat::Rewarded, rewardedEvents());
    rewardedAd->load();
}

void StandardAdsManager::ShowLoadBannerAd() {
    // One banner on screen at a time: an older view would stay there for good.
    ClearBannerAd();
    bannerView = network().createBanner(BannerID, kBannerSize, vel::ScreenEdge::Top, bannerEvents());
    bannerView->load();
}

// The upper bound is excluded, so the odds are one in _chance - 1: 3 draws 1 or 2 and is true half
// the time, 5 draws 1 to 4 and is true one time in four, and 2 is always true.
bool StandardAdsManager::chance(int _chance) { return world().random().range(1, _chance) == 1; }

void StandardAdsManager::ShowLoadBannerAdRandomly(int _chance) {
    if (chance(_chance)) ShowLoadBannerAd();
}

void StandardAdsManager::ClearBannerAd() {
    // The view is destroyed before the pointer is dropped; afterwards nothing here could take it
    // off the screen. Without a banner this does nothing, so ShowLoadBannerAd and onDestroy call
    // it unconditionally.
    if (bannerView) bannerView->destroy();
    bannerView.reset();
}

void StandardAdsManager::ShowInterstitialAdIfLoaded() {
    if (interstitial && interstitial->isLoaded()) interstitial->show();
}

void StandardAdsManager::ShowInterstitialAdIfLoadedRandomly(int _chance) {
    // Checked before the draw, so no random number is used up when there is nothing to show.
    if (!interstitial || !interstitial->isLoaded()) return;
    if (chance(_chance)) interstitial->show();
}

void StandardAdsManager::ShowRewardedAdIfLoaded() {
    // The outcome arrives later through the events, the amount and the closing separately. If
    // nothing is loaded no event is raised, so a caller that needs to know asks
    // isRewardedVideoAdLoaded first.
    if (rewardedAd && rewardedAd->isLoaded()) rewardedAd->show();
}

bool StandardAdsManager::isRewardedVideoAdLoaded() const { return rewardedAd && rewardedAd->isLoaded(); }

// ---------------------------------------------------------------- events (main thread)

void StandardAdsManager::BannerHandleOnAdLoaded() { world().log().debug("HandleAdLoaded event received"); }

void StandardAdsManager::BannerHandleOnAdFailedToLoad(const std::string& message) {
    world().log().debug("HandleFailedToReceiveAd event received with message: " + message);
}

void StandardAdsManager::BannerHandleOnAdOpened() { world().log().debug("HandleAdOpened event received"); }

void StandardAdsManager::BannerHandleOnAdClosed() { world().log().debug("HandleAdClosed event received"); }

void StandardAdsManager::HandleOnAdLoaded() { world().log().debug("HandleAdLoaded event received"); }

// Serves failed loads and failed shows alike. It does not request again, so another interstitial
// needs a new call of RequestInterstitial.
void StandardAdsManager::HandleOnAdFailedToLoad(const std::string& message) {
    world().log().debug("HandleFailedToReceiveAd event received with message: " + message);
}

void StandardAdsManager::HandleOnAdOpened() {
    world().log().debug("HandleAdOpened event received");
    // The next one loads while this one is on screen.
    RequestInterstitial();
}

void StandardAdsManager::HandleOnAdClosed() { world().log().debug("HandleAdClosed event received"); }

void StandardAdsManager::HandleRewardedAdLoaded() { RewardedAdEvent.raise(RewardedVideoAdEvent::AdLoaded, 1); }

void StandardAdsManager::HandleRewardedAdFailedToLoad(const std::string& message) {
    world().log().debug("HandleRewardedAdFailedToLoad event received with message: " + message);
    RewardedAdEvent.raise(RewardedVideoAdEvent::AdFailedToLoad, -1);
}

void StandardAdsManager::HandleRewardedAdOpening() {
    world().log().debug("HandleRewardedAdOpening event received");
}

void StandardAdsManager::HandleRewardedAdFailedToShow(const std::string& message) {
    world().log().debug("HandleRewardedAdFailedToShow event received with message: " + message);
    // Listeners get the same event and amount as for a failed load; only the log line tells the
    // two apart.
    RewardedAdEvent.raise(RewardedVideoAdEvent::AdFailedToLoad, -1);
}

void StandardAdsManager::HandleRewardedAdClosed() { RewardedAdEvent.raise(RewardedVideoAdEvent::AdClosed, 0); }

void StandardAdsManager::HandleUserEarnedReward(double amount) {
    // Zero and negative amounts are raised too; refusing them is the listener's part, as
    // RewadAdUIText does.
    RewardedAdEvent.raise(RewardedVideoAdEvent::RewardEarned, rewardToInt(amount));
}

// Cuts the fraction and clamps to the 32-bit range, because converting a double outside that range
// is undefined: 10.9 gives 10, -0.5 gives 0 and 3e9 gives 2147483647.
int32_t StandardAdsManager::rewardToInt(double amount) {
    // NaN needs its own test: it fails both comparisons below and would reach the cast.
    if (std::isnan(amount)) return 0;
    double t = std::trunc(amount);
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    if (t >= kMax) return std::numeric_limits<int32_t>::max();
    if (t <= kMin) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

} // namespace game
