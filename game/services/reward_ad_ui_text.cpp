/*
 * Turns the ads manager's events into panel changes and an XP balance kept in the prefs. onStart
 * subscribes and requests an advertisement, a load reveals the button, and ShowAd plays what was
 * loaded. An earned reward is saved, displayed and followed by a timed hide, while closing or a
 * failed load changes nothing here.
 */
#include "game/services/reward_ad_ui_text.h"

#include <algorithm>
#include <limits>
#include <string>

#include "game/entry/player_prefs.h"
#include "game/services/standard_ads_manager.h"
#include "platform/core/world.h"
#include "platform/render/animator.h"
#include "platform/ui/label.h"

namespace game {

void RewardAdUIText::onStart() {
    if (!adsManager) {
        world().log().debug("RewardAdUIText: no ads manager set");
        return;
    }
    // Subscribing comes before the request, so that an event the request leads to finds its
    // listener.
    adsManager->RewardedAdEvent.add(*this, [this](RewardedVideoAdEvent e, int32_t reward) {
        AdsManager_RewardedAdEvent(e, reward);
    });
    adsManager->RequestRewarded();
}

void RewardAdUIText::ShowAd() {
    if (adsManager && adsManager->isRewardedVideoAdLoaded()) adsManager->ShowRewardedAdIfLoaded();
}

void RewardAdUIText::AdsManager_RewardedAdEvent(RewardedVideoAdEvent _event, int32_t _reward) {
    switch (_event) {
    case RewardedVideoAdEvent::AdLoaded:
        if (txtReward) txtReward->object().setActive(false);
        if (btnShowAd) btnShowAd->setActive(true);
        if (panelReward) panelReward->setActive(true);
        world().log().debug("Rewarded Ad Loaded");
        break;
    case RewardedVideoAdEvent::RewardEarned: {
        // A network that reports nothing (or a debt) for a watched advertisement grants nothing.
        if (_reward <= 0) {
            world().log().debug("Rewarded Ad: reward of " + std::to_string(_reward) + " ignored");
            break;
        }
        vel::Prefs& prefs = world().prefs();
        // Summed in 64 bits and capped at the int maximum: a balance of 2147483600 plus 100 is
        // stored as 2147483647 instead of overflowing.
        int64_t sum = int64_t{prefs.getInt(keys::XP, 0)} + _reward;
        int xp = static_cast<int>(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
        prefs.setInt(keys::XP, xp);
        prefs.save();
        if (txtXPs) txtXPs->text = std::to_string(xp);
        if (btnShowAd) btnShowAd->setActive(false);
        if (txtReward) txtReward->object().setActive(true);
        if (txtRewardAnim) {
            txtRewardAnim->rebind();
            txtRewardAnim->setTrigger(txtRewardAnim->playTrigger);
        }
        if (txtReward) txtReward->text = std::to_string(_reward) + " XP";
        startRoutine(panelOff());
        break;
    }
    case RewardedVideoAdEvent::AdClosed:
    case RewardedVideoAdEvent::AdFailedToLoad: break;
    }
}

// The wait suspends this routine, not the event handler that started it. The panel is tested
// afterwards, as it may have gone meanwhile.
vel::Routine RewardAdUIText::panelOff() {
    co_await vel::wait(kPanelOffDelay);
    if (panelReward) panelReward->setActive(false);
}

} // namespace game
