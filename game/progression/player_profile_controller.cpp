/*
 * Fills the corner badge and the profile panel from the settings store, and writes a typed name
 * back to it. The first fill comes from the routine that onStart starts, later ones from accepted
 * renames, and both run UpdatePlayerProfile. That method reads the store afresh, so a changed
 * value must be stored before it is called.
 */
#include "game/progression/player_profile_controller.h"

#include <algorithm>
#include <memory>

#include "game/entry/check_text_name.h"
#include "game/entry/player_prefs.h"
#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite.h"

namespace game {

bool PlayerProfileController::isRefusedName(std::string_view typed) {
    const std::string lower = vel::toLower(typed);
    return std::find(kRefusedNames.begin(), kRefusedNames.end(), lower) != kRefusedNames.end();
}

std::string PlayerProfileController::capBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // The text is longer than maxBytes here, so text[end] is in range. With maxBytes 64 and a
    // two-byte character at bytes 63 and 64, text[64] is a continuation byte, end drops to 63 and
    // the whole character goes.
    size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

void PlayerProfileController::onStart() { startRoutine(updtTime()); }

vel::Routine PlayerProfileController::updtTime() {
    co_await vel::wait(kFirstRefreshDelay);
    UpdatePlayerProfile();
}

void PlayerProfileController::UpdatePlayerProfile() {
    vel::Prefs& prefs = world().prefs();
    const int score = storedLevelScore(world());
    const std::string name = prefs.getString(keys::PlayerName, "");
    const std::string level = std::to_string(levelFromScore(score));
    // The sliders get points, not a share of 1: a score of 250 gives level 2 and 50 here.
    const float progress = static_cast<float>(levelProgressFromScore(score));

    if (txtXP) txtXP->text = std::to_string(prefs.getInt(keys::XP, 0));
    // A name is the player's text, never markup.
    if (txtCornerName) txtCornerName->text = vel::RichText::escape(name);
    if (txtCornerLevel) txtCornerLevel->text = level;
    if (sliderCornerLevel) sliderCornerLevel->setValue(progress);
    // Without a table the title stays empty and the avatar null, and both are still written below,
    // replacing what was shown.
    std::string title;
    std::shared_ptr<vel::Sprite> avatar;
    if (const UsersAvatars* avatars = UsersAvatars::Instance(world()))
        avatar = avatars->GetSpriteByLevel(title, score);
    else
        world().log().error("PlayerProfileController: no avatar table in this scene; no avatar shown");
    if (imgCornerLevelIcon) imgCornerLevelIcon->sprite = avatar;
    if (txtLevelTag) txtLevelTag->text = title;
    if (imgLevelIcon) imgLevelIcon->sprite = avatar;
    // The field gets the raw name, since SavePlayerName reads it back and would store any escapes.
    if (inputName) inputName->setText(name);
    if (txtLevel) txtLevel->text = level;
    if (sliderLevel) sliderLevel->setValue(progress);
}

void PlayerProfileController::SavePlayerName() {
    // Cut first, so that the check sees what would be stored. A missing field counts as the empty
    // name and is refused.
    const std::string typed = capBytes(inputName ? inputName->text() : std::string(), kMaxNameBytes);
    if (isRefusedName(typed)) {
        // An empty name is a missing one, not a refused one: say which.
        if (txtNameError)
            txtNameError->text = CheckTextName::isBlankName(typed) ? "A name is needed.\nPlease type one."
                                                                  : "That name is not allowed.\nPlease choose another one.";
        if (nameErrorPanel) nameErrorPanel->setActive(true);
        return;
    }
    world().prefs().setString(keys::PlayerName, typed);
    world().prefs().save();
    if (objProfilePanel) objProfilePanel->setActive(false);
    UpdatePlayerProfile();
}

} // namespace game
