// The rewarded-advertisement panel: XP for a watched advertisement. When its scene starts it
// asks the ads manager for a rewarded advertisement; once one has loaded the panel shows its
// watch button; a reward adds the amount to the XP balance (never to the level score), shows
// it with a pop and hides the panel 3 s later. Listens to the manager's RewardedAdEvent, which
// arrives on the main thread. The engine calls onStart once; ShowAd is bound to btnShowAd.
#pragma once

#include <cstdint>

#include "game/services/rewarded_video_ad_event.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace vel {
class Animator;
class Label;
class SceneObject;
}

namespace game {

class StandardAdsManager;

class RewardAdUIText : public vel::Component {
public:
    // s of game time the panel stays up after a reward.
    static constexpr double kPanelOffDelay = 3.0;

    vel::Ref<StandardAdsManager> adsManager;  // the manager of the same scene
    vel::Ref<vel::SceneObject> btnShowAd;     // the watch button
    vel::Ref<vel::Animator> txtRewardAnim;    // pops the reward text
    vel::Ref<vel::Label> txtReward;           // "<amount> XP"; its object shown only after a reward
    vel::Ref<vel::SceneObject> panelReward;   // holds the button and the text; starts hidden
    vel::Ref<vel::Label> txtXPs;              // the XP balance after the reward

    // Shows the manager's rewarded advertisement if it has loaded; otherwise nothing.
    void ShowAd();
    void AdsManager_RewardedAdEvent(RewardedVideoAdEvent _event, int32_t _reward);

protected:
    void onStart() override;

private:
    vel::Routine panelOff();
};

} // namespace game
