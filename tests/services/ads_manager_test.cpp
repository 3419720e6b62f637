// The ads manager against the test ad network in its timed (headless) form: requests, the
// chance helpers, the rewarded event, and the hand-over of the network's events to the main
// thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "game/services/ads_ui.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "services_support.h"

using namespace game;
using servicestest::AdsWorld;
using servicestest::runFor;
using servicestest::runUntil;

namespace {

// One raised event with the number it carried. The tests below pin that number for each kind: 1
// with AdLoaded, the whole reward with RewardEarned, 0 with AdClosed and -1 with AdFailedToLoad.
struct Heard {
    RewardedVideoAdEvent event;
    int32_t reward;
    bool onMainThread;
};

// A component that records what the manager raises, and on which thread.
class Listener : public vel::Component {
public:
    std::vector<Heard> heard;
    // Taken when the component is constructed, so it names the thread that calls addListener. That
    // is the test body's thread, the same one that runs the frames.
    std::thread::id mainThread = std::this_thread::get_id();
    void listen(StandardAdsManager& m) {
        m.RewardedAdEvent.add(*this, [this](RewardedVideoAdEvent e, int32_t r) {
            heard.push_back({e, r, std::this_thread::get_id() == mainThread});
        });
    }
};

// The listener sits on an object of its own, not on the manager's, so a test can destroy the
// manager and still read what was heard. The reference points into the world and must not be used
// once its AdsWorld is gone.
Listener& addListener(AdsWorld& a) {
    Listener& l = a.world->create("Listener").add<Listener>();
    a.world->flushCreated();
    l.listen(*a.manager);
    return l;
}

} // namespace

TEST(AdsManager, StartsWithTheProductionUnitsAndPublishesItself) {
    AdsWorld a;
    EXPECT_EQ(a.manager->BannerID, "real/banner");
    EXPECT_EQ(a.manager->InterstitialID, "real/interstitial");
    EXPECT_EQ(a.manager->RewardedID, "real/rewarded");
    EXPECT_EQ(a.manager->Test_NativeID, "test/native");
    EXPECT_EQ(StandardAdsManager::Instance(*a.world), a.manager);
    // Waited for over frames instead of asserted at once, because initialization need not be
    // finished when the world has been built.
    EXPECT_TRUE(runUntil(*a.world, [&] { return a.network().initialized(); }));
}

TEST(AdsManager, ChanceHelpersActOneTimeInChanceMinusOne) {
    // 2 (and 1, an empty range) always; 3 one time in two; 4 one time in three.
    struct Case {
        // The expected share is 1 / (chance - 1), so 4 gives 1/3. For 1 that would divide by zero,
        // which is why the table states the shares instead of computing them.
        int chance;
        double expected;
    } cases[] = {{1, 1.0}, {2, 1.0}, {3, 0.5}, {4, 1.0 / 3.0}};
    constexpr int kDraws = 3000;
    for (auto& c : cases) {
        AdsWorld a;
        int banners = 0;
        for (int i = 0; i < kDraws; ++i) {
            // A draw that hit is recognised by its effect: bannerView no longer equals the value
            // it had before the call. A draw that missed leaves the same banner in place.
            auto before = a.manager->bannerView;
            a.manager->ShowLoadBannerAdRandomly(c.chance);
            banners += a.manager->bannerView != before;
        }
        double share = static_cast<double>(banners) / kDraws;
        // The certain cases must hit on all 3000 draws, so they are compared exactly. For the
        // others 0.04 is a little over four standard deviations: at a share of 0.5 one deviation
        // is sqrt(0.25 / 3000), about 0.009.
        if (c.expected == 1.0)
            EXPECT_EQ(banners, kDraws) << "chance " << c.chance;
        else
            EXPECT_NEAR(share, c.expected, 0.04) << "chance " << c.chance;
    }
}

TEST(AdsManager, InterstitialHelperMakesNoDrawBeforeTheInterstitialLoaded) {
    // Two worlds of one seed: the one that asked the helper before any load draws the same
    // next number as the one that did not. Its interstitial answers long after the test, so
    // "requested, not yet loaded" holds however the network's thread is scheduled.
    std::vector<vel::AdUnitSettings> slow = servicestest::instantUnits();
    for (vel::AdUnitSettings& u : slow)
        if (u.format == vel::AdFormat::Interstitial) u.loadDelay = 3600.0;
    // Both worlds take the default seed and differ only in the interstitial's load delay, so their
    // random sequences stay in step until one of them draws more than the other.
    AdsWorld asked(slow), quiet;
    for (int i = 0; i < 20; ++i) asked.manager->ShowInterstitialAdIfLoadedRandomly(3);
    asked.manager->RequestInterstitial();  // requested, not yet loaded: still no draw
    for (int i = 0; i < 20; ++i) asked.manager->ShowInterstitialAdIfLoadedRandomly(3);
    // One draw from each world. Had any of the 40 helper calls drawn a number, the first sequence
    // would be shifted, and over a range of 2^30 values a chance match is next to impossible.
    EXPECT_EQ(asked.world->random().range(0, 1 << 30), quiet.world->random().range(0, 1 << 30));
    EXPECT_EQ(asked.lines("HandleAdOpened event received"), 0);

    // Once loaded, the helper draws and shows about one time in two.
    AdsWorld a;
    int shown = 0;
    constexpr int kTries = 200;
    for (int i = 0; i < kTries; ++i) {
        a.manager->RequestInterstitial();
        ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->interstitial->isLoaded(); }));
        // The handle is kept before the call because an interstitial that opens makes the manager
        // request the next one, after which manager->interstitial is a different ad. Its own state
        // then tells whether this one was shown.
        auto ad = a.manager->interstitial;
        a.manager->ShowInterstitialAdIfLoadedRandomly(3);
        shown += ad->state() != vel::Ad::State::Loaded;
    }
    // The bounds are 70 and 130 of 200 tries. The expected count is 100 with a standard deviation
    // of about 7, so they leave roughly four deviations on either side.
    EXPECT_GT(shown, kTries * 0.35);
    EXPECT_LT(shown, kTries * 0.65);
}

TEST(AdsManager, AnOpeningInterstitialRequestsTheNextOneAtOnce) {
    // The last value keeps the ad on screen for 3 s while the load delay is 0. The second
    // interstitial can therefore load while the first is still showing, which the checks before
    // the close rely on.
    AdsWorld a({{"real/interstitial", vel::AdFormat::Interstitial, 1.0, 0.0, 0.0, 0.0, 3.0}});
    a.manager->RequestInterstitial();
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->interstitial->isLoaded(); }));
    auto first = a.manager->interstitial;
    a.manager->ShowInterstitialAdIfLoaded();
    // Opened: the manager already holds a new interstitial while the first is on screen.
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.lines("HandleAdOpened event received") == 1; }));
    EXPECT_NE(a.manager->interstitial, first);
    EXPECT_EQ(first->state(), vel::Ad::State::Showing);
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->interstitial->isLoaded(); }));
    EXPECT_TRUE(a.network().fullScreenShowing());
    // The old one still reports its close; then a second call shows the new one.
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.lines("HandleAdClosed event received") == 1; }));
    // Saved before the show for the same reason as the first: its opening puts a third
    // interstitial into the manager.
    auto second = a.manager->interstitial;
    a.manager->ShowInterstitialAdIfLoaded();
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.lines("HandleAdOpened event received") == 2; }));
    EXPECT_NE(second->state(), vel::Ad::State::Loaded);
}

TEST(AdsManager, RewardedFailuresReachListenersAsAdFailedToLoadMinusOne) {
    // Four ways to fail that must look alike to a listener. The first number after the format is
    // the fill rate and the third the rate of failing shows, so "no fill" never loads while "show
    // fails" loads and then cannot open. In the last two, the network has no rewarded unit under
    // the id the manager asks for.
    struct Case {
        const char* what;
        vel::AdUnitSettings unit;
        bool show;
    } cases[] = {
        {"no fill", {"real/rewarded", vel::AdFormat::Rewarded, 0.0, 0.0, 0.0, 50, 0}, false},
        {"show fails", {"real/rewarded", vel::AdFormat::Rewarded, 1.0, 0.0, 1.0, 50, 0}, true},
        {"unit unknown", {"other/rewarded", vel::AdFormat::Rewarded, 1.0, 0.0, 0.0, 50, 0}, false},
        {"unit of another format", {"real/rewarded", vel::AdFormat::Interstitial, 1.0, 0.0, 0.0, 0, 0}, false},
    };
    for (auto& c : cases) {
        AdsWorld a({c.unit});
        Listener& l = addListener(a);
        a.manager->RequestRewarded();
        if (c.show) {
            ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->isRewardedVideoAdLoaded(); })) << c.what;
            a.manager->ShowRewardedAdIfLoaded();
        }
        // The last event is examined instead of the first, because "show fails" hears AdLoaded
        // before its failure. The empty check comes first since back() on an empty vector is
        // undefined.
        ASSERT_TRUE(runUntil(*a.world, [&] {
            return !l.heard.empty() && l.heard.back().event == RewardedVideoAdEvent::AdFailedToLoad;
        })) << c.what;
        EXPECT_EQ(l.heard.back().reward, -1) << c.what;
        // Leaves time for a stray event to arrive, so that the absence of RewardEarned means
        // something.
        runFor(*a.world, 0.1);
        for (auto& h : l.heard) EXPECT_NE(h.event, RewardedVideoAdEvent::RewardEarned) << c.what;
        EXPECT_FALSE(a.manager->isRewardedVideoAdLoaded()) << c.what;
    }
}

TEST(AdsManager, RewardedLoadedOnlyBetweenItsLoadAndItsShow) {
    // A show time of 0 lets the ad end by itself, which brings the reward and the close without
    // anyone closing it. The fraction in 50.9 is there for the truncation check below.
    AdsWorld a({{"real/rewarded", vel::AdFormat::Rewarded, 1.0, 0.0, 0.0, 50.9, 0.0}});
    Listener& l = addListener(a);
    EXPECT_FALSE(a.manager->isRewardedVideoAdLoaded());  // nothing requested yet
    a.manager->ShowRewardedAdIfLoaded();                 // nothing to show: no event
    runFor(*a.world, 0.05);
    EXPECT_TRUE(l.heard.empty());
    a.manager->RequestRewarded();
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->isRewardedVideoAdLoaded(); }));
    a.manager->ShowRewardedAdIfLoaded();
    EXPECT_FALSE(a.manager->isRewardedVideoAdLoaded());  // a shown one no longer counts
    ASSERT_TRUE(runUntil(*a.world, [&] { return l.heard.size() >= 3; }));
    // The wait stops at three or more, and this then demands exactly three. It also guards the
    // indexed reads that follow, since ASSERT leaves the test on failure.
    ASSERT_EQ(l.heard.size(), 3u);
    EXPECT_EQ(l.heard[0].event, RewardedVideoAdEvent::AdLoaded);
    EXPECT_EQ(l.heard[0].reward, 1);
    EXPECT_EQ(l.heard[1].event, RewardedVideoAdEvent::RewardEarned);
    EXPECT_EQ(l.heard[1].reward, 50);  // truncated
    EXPECT_EQ(l.heard[2].event, RewardedVideoAdEvent::AdClosed);
    EXPECT_EQ(l.heard[2].reward, 0);
    // The opening appears in the log but raises no event to listeners, which is why a complete
    // showing makes three events and not four.
    EXPECT_EQ(a.lines("HandleRewardedAdOpening event received"), 1);
    // Not requested again after it was shown.
    runFor(*a.world, 0.1);
    EXPECT_FALSE(a.manager->isRewardedVideoAdLoaded());
    EXPECT_EQ(l.heard.size(), 3u);
}

TEST(AdsManager, EventsRaisedOnTheNetworkThreadReachListenersOnTheMainThread) {
    AdsWorld a;
    Listener& l = addListener(a);
    a.manager->RequestRewarded();
    // The network answers on its own thread; nothing reaches the listener outside a frame.
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->isRewardedVideoAdLoaded(); }));
    // A default thread id stands for no thread at all. Without this check, the comparison below
    // would also pass if the network had never recorded a thread.
    EXPECT_NE(a.network().eventThread(), std::thread::id());
    EXPECT_NE(a.network().eventThread(), std::this_thread::get_id());
    a.world->runFrame(servicestest::kFrame);
    a.manager->ShowRewardedAdIfLoaded();
    // The three are AdLoaded, RewardEarned and AdClosed, so the thread is checked for the load as
    // well as for the show.
    ASSERT_TRUE(runUntil(*a.world, [&] { return l.heard.size() == 3; }));
    for (auto& h : l.heard) EXPECT_TRUE(h.onMainThread) << static_cast<int>(h.event);

    // An answer on its way when the manager is destroyed is dropped, not delivered.
    AdsWorld late({{"real/rewarded", vel::AdFormat::Rewarded, 1.0, 0.05, 0.0, 50, 0.0}});
    Listener& ll = addListener(late);
    late.manager->RequestRewarded();
    auto ad = late.manager->rewardedAd;
    late.world->destroy(late.manager->object());
    late.world->runFrame(servicestest::kFrame);
    EXPECT_EQ(StandardAdsManager::Instance(*late.world), nullptr);
    // The ad handle outlives the manager and shows that the load did complete. An empty list
    // afterwards therefore means a dropped event, not one that was never raised.
    ASSERT_TRUE(runUntil(*late.world, [&] { return ad->isLoaded(); }));
    runFor(*late.world, 0.05);
    EXPECT_TRUE(ll.heard.empty());
}

TEST(AdsManager, ANewBannerDestroysThePreviousOne) {
    AdsWorld a;
    a.manager->ShowLoadBannerAd();
    auto first = a.manager->bannerView;
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.network().bannersShowing() == 1; }));
    a.manager->ShowLoadBannerAd();
    // No frame runs between the second call and this check, so the old banner has to be destroyed
    // within the call itself. ClearBannerAd below is held to the same rule.
    EXPECT_EQ(first->state(), vel::Ad::State::Destroyed);
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.lines("HandleAdLoaded event received") == 2; }));
    EXPECT_TRUE(a.manager->bannerView->isLoaded());
    EXPECT_EQ(a.network().bannersShowing(), 1);
    a.manager->ClearBannerAd();
    EXPECT_EQ(a.manager->bannerView, nullptr);
    EXPECT_EQ(a.network().bannersShowing(), 0);

    // A manager that goes with its scene takes its banner along, even one still loading.
    a.manager->ShowLoadBannerAd();
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.network().bannersShowing() == 1; }));
    // The banner needs 0.05 s to load and its manager is destroyed before that. The 0.1 s run
    // below outlasts the delay, so a late load would have had time to put a banner on screen.
    AdsWorld slow({{"real/banner", vel::AdFormat::Banner, 1.0, 0.05, 0.0, 0, 0}});
    slow.manager->ShowLoadBannerAd();
    for (AdsWorld* w : {&a, &slow}) {
        w->world->destroy(w->manager->object());
        w->world->runFrame(servicestest::kFrame);
        runFor(*w->world, 0.1);
        EXPECT_EQ(w->network().bannersShowing(), 0);
    }
}

TEST(AdsManager, BannerAndInterstitialFailuresGoToTheDebugLog) {
    // The banner never fills, while the interstitial loads but fails on show. Both log with the
    // same prefix, so only the message after it tells the two failures apart.
    AdsWorld a({{"real/banner", vel::AdFormat::Banner, 0.0, 0.0, 0.0, 0, 0},
                {"real/interstitial", vel::AdFormat::Interstitial, 1.0, 0.0, 1.0, 0, 0}});
    a.manager->ShowLoadBannerAd();
    a.manager->RequestInterstitial();
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->interstitial->isLoaded(); }));
    a.manager->ShowInterstitialAdIfLoaded();
    const char* failed = "HandleFailedToReceiveAd event received with message: ";
    ASSERT_TRUE(runUntil(*a.world, [&] {
        return a.world->log().hasLine(std::string(failed) + "No fill") &&
               a.world->log().hasLine(std::string(failed) + "Show failed");
    }));
    EXPECT_EQ(a.network().bannersShowing(), 0);
    EXPECT_EQ(a.lines("HandleAdOpened event received"), 0);  // a failed show requests nothing
}

TEST(AdsManager, ReportedRewardBecomesAWholeNumberTowardZero) {
    // Truncation makes -1.5 become -1, where rounding down would give -2. NaN and values outside
    // int32_t need cases of their own because converting them directly is undefined in C++: NaN
    // becomes 0, and the others stop at the nearer limit.
    struct Case {
        double amount;
        int32_t expected;
    } cases[] = {
        {50, 50},
        {50.9, 50},
        {-1.5, -1},
        {0.4, 0},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (auto& c : cases) EXPECT_EQ(StandardAdsManager::rewardToInt(c.amount), c.expected) << c.amount;
}

TEST(AdsManager, AdsUiPreloadsAnInterstitialAndShowsItOnItsButton) {
    AdsWorld a;
    AdsUI& ui = a.manager->object().add<AdsUI>();
    a.world->runFrame(servicestest::kFrame);  // its scene starts
    ASSERT_NE(a.manager->interstitial, nullptr);
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->interstitial->isLoaded(); }));
    auto shown = a.manager->interstitial;
    ui.ShowInterstitial();
    EXPECT_FALSE(shown->isLoaded());  // showing, or already shown and closed
    ASSERT_TRUE(runUntil(*a.world, [&] { return a.lines("HandleAdOpened event received") == 1; }));

    // A banner one time in two over many scene starts.
    int banners = 0;
    constexpr int kStarts = 400;
    for (int i = 0; i < kStarts; ++i) {
        // Each start gets its own seed. With one shared seed every world would make the same draw,
        // and the share would come out as 0 or 1.
        AdsWorld w(servicestest::instantUnits(), 1000 + i);
        w.manager->object().add<AdsUI>();
        w.world->runFrame(servicestest::kFrame);
        banners += w.manager->bannerView != nullptr;
    }
    // Allows 168 to 232 banners in 400 starts, about three standard deviations around 200.
    EXPECT_NEAR(static_cast<double>(banners) / kStarts, 0.5, 0.08);
}

TEST(AdsScreen, TheFullScreenAdCountsDownAndGrantsItsRewardWhenClosedAfterward) {
    struct Case {
        const char* what;
        double countdown;        // s
        double waitBeforeClose;  // s of real time on screen
        bool rewarded;
    } cases[] = {{"closed after the countdown", 0.2, 0.5, true}, {"closed during the countdown", 30, 0.0, false}};
    // The first page is closed 0.5 s into a 0.2 s countdown, the second at once with 30 s to go.
    // Only the first may grant the 50.
    for (auto& c : cases) {
        AdsWorld a({{"real/rewarded", vel::AdFormat::Rewarded, 1.0, 0.0, 0.0, 50, c.countdown},
                    {"real/banner", vel::AdFormat::Banner, 1.0, 0.0, 0.0, 0, 0}});
        // In this presentation the ad is a page of scene objects with a close button, so the test
        // can find it by name and click it.
        a.network().setPresentation(vel::AdPresentation::Screen);
        Listener& l = addListener(a);
        a.manager->ShowLoadBannerAd();
        a.manager->RequestRewarded();
        ASSERT_TRUE(runUntil(*a.world, [&] { return a.manager->isRewardedVideoAdLoaded(); })) << c.what;
        a.manager->ShowRewardedAdIfLoaded();
        ASSERT_TRUE(runUntil(*a.world, [&] { return a.world->find(vel::AdNetwork::kBtnClose) != nullptr; }))
            << c.what;
        // Not drawn over the page: hidden while it is up.
        EXPECT_EQ(a.world->find(vel::AdNetwork::kBanner), nullptr) << c.what;
        runFor(*a.world, c.waitBeforeClose);
        EXPECT_NE(a.world->find(vel::AdNetwork::kFullScreen), nullptr) << c.what;  // no end by itself
        // Even when the countdown has run out, the reward is not granted yet. It has to come with
        // the close, so that a listener never hears of it while the page is up.
        for (auto& h : l.heard) EXPECT_NE(h.event, RewardedVideoAdEvent::RewardEarned) << c.what;
        a.world->system<vel::UiSystem>().click(*a.world->find(vel::AdNetwork::kBtnClose));
        ASSERT_TRUE(runUntil(*a.world, [&] { return l.heard.back().event == RewardedVideoAdEvent::AdClosed; }))
            << c.what;
        bool earned = false;
        // The whole record is searched because AdClosed is the last event, so a reward sits before
        // it.
        for (auto& h : l.heard) earned = earned || (h.event == RewardedVideoAdEvent::RewardEarned && h.reward == 50);
        EXPECT_EQ(earned, c.rewarded) << c.what;
        a.world->runFrame(servicestest::kFrame);
        EXPECT_EQ(a.world->find(vel::AdNetwork::kFullScreen), nullptr) << c.what;
        vel::SceneObject* banner = a.world->find(vel::AdNetwork::kBanner);  // the banner stays
        ASSERT_NE(banner, nullptr) << c.what;
        EXPECT_GT(banner->get<vel::UiRect>()->screenRect().y, 600) << c.what;  // at the top
        a.manager->ClearBannerAd();
        a.world->advance(2, servicestest::kFrame);
        EXPECT_EQ(a.world->find(vel::AdNetwork::kBanner), nullptr) << c.what;
    }
}
