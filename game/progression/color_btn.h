// One paint swatch of the garage: its image's colour is the paint it applies to the shown car,
// once the player's level reaches the swatch's level. Shows its lock when it starts;
// ChangeColor is bound to the swatch's click.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class SceneObject;
} // namespace vel

namespace game {

class PlayerSelector;

class ColorBTN : public vel::Component {
public:
    vel::Ref<vel::SceneObject> lockicon;  // shown while locked
    vel::Ref<vel::Label> lvlRequire;      // shows requredLVL while locked
    int requredLVL = 0;                   // level (not level score) that unlocks the swatch; default 0

    // Paints the selector's shown car with this swatch's colour when unlocked; otherwise nothing.
    void ChangeColor(PlayerSelector* selector);
    bool unlocked() const;

protected:
    void onStart() override;
};

} // namespace game
