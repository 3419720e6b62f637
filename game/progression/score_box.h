// A score box: a trigger volume in a map scene that adds its amount to the level score each
// time the car this device drives passes through it faster than its minimum speed, and shows
// it in the game scene's score banner. The engine calls onOverlapBegin after a physics step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/component.h"

namespace game {

class ScoreBox : public vel::Component {
public:
    int32_t scoreAmount = 0;        // level-score points per pass
    int32_t minimumSpeed = 0;       // speed units; the car must be strictly faster
    std::string message;            // what the banner shows (rich text)
    bool showGrantedScore = false;  // prefix the banner with the granted amount

    // The banner for this box: message alone, or "Score Granted +<color=yellow>" amount
    // "</color> | " message.
    std::string bannerText() const;

protected:
    void onOverlapBegin(vel::Collider& other) override;
};

} // namespace game
