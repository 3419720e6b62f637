// The avatar table: turns a level score into one of 24 avatars with its title, and tells whether
// a new avatar was reached between two level scores. A scene component; it publishes itself as
// the world's single table when created (so components starting in the same frame find it).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/progression/avatar_sprite.h"
#include "platform/core/component.h"

namespace vel {
class Sprite;
class World;
} // namespace vel

namespace game {

// One row of the table: a level score belongs to the last row whose lower bound it reaches.
struct AvatarRank {
    std::string_view title;
    int lowerBound;  // level score; row 0 also takes everything below row 1 (negative included)
};

inline constexpr int kAvatarCount = 24;

// The steps between bounds are uneven on purpose: the table is the rule, no formula.
inline constexpr std::array<AvatarRank, kAvatarCount> kAvatarRanks{{
    {"Junior", 0},      {"Driver", 200},    {"Rider", 400},     {"Pilot", 600},     {"Gear", 800},
    {"Bolt", 1000},     {"Rock", 1400},     {"Wrench", 2000},   {"Missile", 2600},  {"Falcon", 3000},
    {"Eagle", 3600},    {"Captain", 4000},  {"Wolf", 4400},     {"Cheetah", 4600},  {"Flash", 4800},
    {"Bullet", 5000},   {"Rocket", 6200},   {"Thunder", 7000},  {"Lightning", 7700}, {"Ghost", 8000},
    {"Pro", 8400},      {"Boss", 9000},     {"Legend", 9500},   {"Sinister", 10000},
}};

class UsersAvatars : public vel::Component {
public:
    // The table of the current world (null until one was created, or after it was destroyed).
    static UsersAvatars* Instance();
    static UsersAvatars* Instance(vel::World& world);

    std::vector<AvatarSprite> Avatars;  // entry i is the avatar of avatar index i; the scene fills all 24

    // Every lookup takes a level score (not a level), any integer.
    // Writes the title to _name and returns that avatar's picture (null when Avatars lacks the entry).
    std::shared_ptr<vel::Sprite> GetSpriteByLevel(std::string& _name, int _Level) const;
    // The avatar index of a level score, 0..23.
    static int GetIDByLevel(int _Level);
    // Whether the avatar of _savedScore ranks above the one of _onOpenScore. If so the old and
    // new pictures and titles are written; otherwise both pictures are null and both titles empty.
    bool IsNewIconLevelAvailabe(std::shared_ptr<vel::Sprite>& _oldSprite, std::string& _oldName,
                                std::shared_ptr<vel::Sprite>& _newSprite, std::string& _newName, int _onOpenScore,
                                int _savedScore) const;

    // The title of an avatar index (clamped to 0..23).
    static std::string_view titleOf(int avatarIndex);

protected:
    void onCreate() override;
    void onStart() override;

private:
    std::shared_ptr<vel::Sprite> spriteAt(int avatarIndex) const;
    void publish();
};

} // namespace game
