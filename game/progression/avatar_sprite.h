// One avatar of the avatar table: the picture every lookup returns, plus a locked look and a
// required level that the scene may show but no lookup reads (the table's bounds are fixed).
#pragma once

#include <memory>

namespace vel {
class Sprite;
}

namespace game {

struct AvatarSprite {
    std::shared_ptr<vel::Sprite> EnabledSprite;   // the avatar picture; null draws nothing
    std::shared_ptr<vel::Sprite> DisabledSprite;  // locked-looking variant; not read by the lookups
    int RequiredLevel = 0;                        // level, informational only; default 0
};

} // namespace game
