// The level-up showcase of the menu: when the player comes back to the menu with a level score
// that reaches a higher avatar than at the base (the first menu visit of this run, or the last
// showcase shown), it shows the old and the new avatar with their titles. One instance survives
// scene loads and keeps the base; the engine calls onStart when the menu scene starts.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Image;
class Label;
class SceneObject;
class World;
} // namespace vel

namespace game {

class PlayerLevelUpShowcase : public vel::Component {
public:
    // The surviving showcase of the current world (or of `world`), or null.
    static PlayerLevelUpShowcase* Instance();
    static PlayerLevelUpShowcase* Instance(vel::World& world);

    int32_t onOpenScore = 0;                   // level score remembered when this became the instance
    vel::Ref<vel::Image> imgOldIcon;           // old avatar
    vel::Ref<vel::Image> imgNewIcon;           // new avatar
    vel::Ref<vel::Label> txtOldTag;            // old title
    vel::Ref<vel::Label> txtNewTag;            // new title
    vel::Ref<vel::SceneObject> showcaseLevelPanel;  // shown when a new avatar was reached

    // Compares the stored level score with the instance's base and shows the panel on a new avatar.
    void CheckScore();

protected:
    void onStart() override;

private:
    void becomeInstance();
};

} // namespace game
