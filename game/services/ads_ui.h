// A scene's advertisement moments: when its scene starts it asks the ads manager for a banner
// one time in two and preloads an interstitial; its button shows that interstitial.
// The engine calls onStart once; ShowInterstitial is bound to a button.
#pragma once

#include "platform/core/component.h"

namespace game {

class AdsUI : public vel::Component {
public:
    void ShowInterstitial();

protected:
    void onStart() override;
};

} // namespace game
