// Where a score source shows what it granted: the map's game scene controller implements it and
// attaches itself when it is made; the attachment ends by itself when its owner is destroyed.
// Score sources sit below the game scene controller, so they reach it only through this.
#pragma once

#include <string>

namespace vel {
class Component;
class World;
} // namespace vel

namespace game {

class ScoreBanner {
public:
    virtual ~ScoreBanner() = default;
    // Shows `msg` (rich text) in the banner.
    virtual void UIScoreGet(const std::string& msg) = 0;

    // The last attached banner of `world` whose owner still lives, or nullptr.
    static ScoreBanner* of(vel::World& world);
    static void attach(vel::World& world, vel::Component& owner, ScoreBanner& banner);
};

} // namespace game
