/*
 * Maps a level score to an avatar index and the index to a title and a picture. Titles come from
 * the fixed rank table, pictures from the list the scene fills, so a title is available even where
 * the picture is missing. Other components reach the table through the world's instance slot,
 * which this component fills at creation and again at start.
 */
#include "game/progression/users_avatars.h"

#include "platform/core/world.h"
#include "platform/ui/sprite.h"

namespace game {

UsersAvatars* UsersAvatars::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

UsersAvatars* UsersAvatars::Instance(vel::World& world) { return world.instance<UsersAvatars>().get(); }

void UsersAvatars::publish() {
    // Registered before the size check, so a short table can still be found and used.
    world().instance<UsersAvatars>() = this;
    if (static_cast<int>(Avatars.size()) < kAvatarCount)
        world().log().error("UsersAvatars: the table holds " + std::to_string(Avatars.size()) + " avatars, not " +
                            std::to_string(kAvatarCount) + "; missing ones show no picture");
}

// Published at creation already: the level-up showcase looks the table up while starting in
// the same frame, before this component's own start.
void UsersAvatars::onCreate() { publish(); }

// Takes the slot again in case another table was published after this one's creation; with two
// tables the last write wins.
void UsersAvatars::onStart() { world().instance<UsersAvatars>() = this; }

int UsersAvatars::GetIDByLevel(int _Level) {
    // Scans from the top, so the first bound reached is the highest one; this relies on the bounds
    // rising. A score of 1500 misses row 7 (2000) and meets row 6 (1400), giving 6. Row 0 is not
    // tested, as it takes whatever is left.
    for (int i = kAvatarCount - 1; i > 0; --i)
        if (_Level >= kAvatarRanks[static_cast<size_t>(i)].lowerBound) return i;
    return 0;
}

std::string_view UsersAvatars::titleOf(int avatarIndex) {
    if (avatarIndex < 0) avatarIndex = 0;
    if (avatarIndex >= kAvatarCount) avatarIndex = kAvatarCount - 1;
    return kAvatarRanks[static_cast<size_t>(avatarIndex)].title;
}

std::shared_ptr<vel::Sprite> UsersAvatars::spriteAt(int avatarIndex) const {
    // A short list is a content fault: show no picture rather than read past the end.
    if (avatarIndex < 0 || avatarIndex >= static_cast<int>(Avatars.size())) return nullptr;
    return Avatars[static_cast<size_t>(avatarIndex)].EnabledSprite;
}

std::shared_ptr<vel::Sprite> UsersAvatars::GetSpriteByLevel(std::string& _name, int _Level) const {
    const int id = GetIDByLevel(_Level);
    _name = std::string(titleOf(id));
    return spriteAt(id);
}

bool UsersAvatars::IsNewIconLevelAvailabe(std::shared_ptr<vel::Sprite>& _oldSprite, std::string& _oldName,
                                          std::shared_ptr<vel::Sprite>& _newSprite, std::string& _newName,
                                          int _onOpenScore, int _savedScore) const {
    const int oldId = GetIDByLevel(_onOpenScore);
    const int newId = GetIDByLevel(_savedScore);
    // Compares ranks, not scores: 1000 to 1399 stays in row 5 and gives false, while 1399 to 1400
    // moves from row 5 to 6. A jump over several rows reports just the first and last.
    if (newId > oldId) {
        _oldSprite = spriteAt(oldId);
        _newSprite = spriteAt(newId);
        _newName = std::string(titleOf(newId));
        _oldName = std::string(titleOf(oldId));
        return true;
    }
    // Overwrites the outputs so that variables a caller reuses keep nothing from an earlier call.
    _oldSprite = nullptr;
    _newSprite = nullptr;
    _oldName.clear();
    _newName.clear();
    return false;
}

} // namespace game
