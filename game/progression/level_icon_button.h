// An icon with a level lock, usable anywhere in the menu: below its level it shows the locked
// look, the lock cover and the level needed. Set once, when it starts; it blocks nothing itself.
#pragma once

#include <memory>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Image;
class Label;
class SceneObject;
class Sprite;
} // namespace vel

namespace game {

class LevelIconButton : public vel::Component {
public:
    int RequiredLevel = 0;                          // level needed; default 0
    vel::Ref<vel::Image> img;                       // the icon
    std::shared_ptr<vel::Sprite> enabledSprite;     // look once unlocked
    std::shared_ptr<vel::Sprite> disabledSprite;    // look while locked
    vel::Ref<vel::SceneObject> locked;              // cover shown while locked
    vel::Ref<vel::Label> txtLevelRequired;          // shows RequiredLevel while locked

protected:
    void onStart() override;
};

} // namespace game
