/*
 * Picks an icon's look once at start by comparing the stored level with the required one.
 */
#include "game/progression/level_icon_button.h"

#include <string>

#include "game/progression/levels.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"

namespace game {

void LevelIconButton::onStart() {
    // Strictly below counts as locked, so level 5 opens an icon that requires 5.
    if (storedLevel(world()) < RequiredLevel) {
        if (img) img->sprite = disabledSprite;
        if (locked) locked->setActive(true);
        if (txtLevelRequired) txtLevelRequired->text = std::to_string(RequiredLevel);
    } else {
        if (img) img->sprite = enabledSprite;
        if (locked) locked->setActive(false);
    }
}

} // namespace game
