// The 24 avatar pictures, painted by our own code: one badge per rank of the avatar table. Six
// tiers of four ranks; a tier has its own shape and metal, a rank within it 1 to 4 chevrons.
#pragma once

#include <memory>
#include <vector>

#include "game/progression/avatar_sprite.h"

namespace vel {
class Sprite;
class World;
} // namespace vel

namespace game {

// Side of a badge picture, pixels.
inline constexpr int kAvatarBadgeSize = 128;

// The badge of one avatar index (0..23, clamped); `enabled` false gives the greyed, locked look.
std::shared_ptr<vel::Sprite> drawAvatarBadge(int avatarIndex, bool enabled);

// The full list for UsersAvatars::Avatars. Painted once per process and shared by every world
// (nothing edits the pictures afterwards); RequiredLevel holds each rank's first level.
const std::vector<AvatarSprite>& avatarBadges();

class UsersAvatars;
// A scene's avatar table: a root object "UsersAvatars" holding the table with these badges.
UsersAvatars& buildAvatarTable(vel::World& world);

} // namespace game
