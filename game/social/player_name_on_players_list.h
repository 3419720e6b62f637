// One row of the player list: the widgets the chat fills for one player of the room. The row
// template carries it on its root; the chat copies the template for each player. No handlers.
#pragma once

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Image;
class Label;
} // namespace vel

namespace game {

class PlayerNameOnPlayersList : public vel::Component {
public:
    vel::Ref<vel::Label> txtName;       // the nickname, shown literally
    vel::Ref<vel::Label> txtLevel;      // the level number
    vel::Ref<vel::Label> txtLevelName;  // the avatar title
    vel::Ref<vel::Image> imgAvatar;     // the avatar picture
};

} // namespace game
