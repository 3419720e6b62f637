/*
 * Compares the level score remembered by a surviving showcase with the stored one and shows a
 * panel when a new avatar was reached. onStart fills an empty instance slot, then CheckScore runs
 * against whichever showcase holds the slot; after a showing, the present one takes over the slot
 * with a fresh base score.
 */
#include "game/progression/player_level_up_showcase.h"

#include <memory>
#include <string>

#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "platform/core/world.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/sprite.h"

namespace game {

PlayerLevelUpShowcase* PlayerLevelUpShowcase::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

PlayerLevelUpShowcase* PlayerLevelUpShowcase::Instance(vel::World& world) {
    return world.instance<PlayerLevelUpShowcase>().get();
}

void PlayerLevelUpShowcase::becomeInstance() {
    onOpenScore = storedLevelScore(world());
    world().instance<PlayerLevelUpShowcase>() = this;
    // Only a root object survives a scene load.
    if (object().parent()) object().setParent(nullptr);
    object().setKeepOnLoad(true);
}

void PlayerLevelUpShowcase::onStart() {
    // A first showcase takes the current score as its base, so the check that follows compares
    // that score with itself.
    if (!Instance(world())) becomeInstance();
    CheckScore();
}

void PlayerLevelUpShowcase::CheckScore() {
    PlayerLevelUpShowcase* base = Instance(world());
    if (!base) base = this;
    const int saved = storedLevelScore(world());
    world().log().debug("OnOpenScore : " + std::to_string(base->onOpenScore) + " | Saved Score : " + std::to_string(saved));
    const UsersAvatars* avatars = UsersAvatars::Instance(world());
    if (!avatars) {
        world().log().error("PlayerLevelUpShowcase: no avatar table in this scene; nothing shown");
        return;
    }
    std::shared_ptr<vel::Sprite> oldSprite, newSprite;
    std::string oldName, newName;
    // Leaving here keeps the old base, so gains over several visits add up until they reach a new
    // avatar.
    if (!avatars->IsNewIconLevelAvailabe(oldSprite, oldName, newSprite, newName, base->onOpenScore, saved)) return;

    if (imgNewIcon) imgNewIcon->sprite = newSprite;
    if (imgOldIcon) imgOldIcon->sprite = oldSprite;
    if (txtNewTag) txtNewTag->text = newName;
    if (txtOldTag) txtOldTag->text = oldName;
    if (showcaseLevelPanel) showcaseLevelPanel->setActive(true);

    // This showcase becomes the base: the one kept from an earlier visit goes.
    if (base != this) world().destroy(base->object());
    // Taking the slot also re-reads the stored score, so the next check starts from the score just
    // shown.
    becomeInstance();
}

} // namespace game
