// The player's profile in the menu: the corner badge (name, level, level progress, avatar) and
// the profile panel (the same figures, the title, the XP balance and a name field to rename).
// Fills both from the settings store 0.1 s after it starts and after every accepted rename;
// refuses an empty name and a short list of words. SavePlayerName is bound to the save button.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace vel {
class Image;
class InputField;
class Label;
class SceneObject;
class Slider;
} // namespace vel

namespace game {

class PlayerProfileController : public vel::Component {
public:
    // Names refused whole, compared with the lower-cased input (the empty text among them).
    static constexpr std::array<std::string_view, 8> kRefusedNames{
        "", "player", "jerk", "dick", "fucker", "bitch", "asshole", "fuck"};
    // A stored name is at most this many bytes, cut on a character boundary.
    static constexpr size_t kMaxNameBytes = 64;
    static constexpr float kFirstRefreshDelay = 0.1f;  // s of game time after start

    vel::Ref<vel::Label> txtCornerName;        // player name (corner badge), shown literally
    vel::Ref<vel::Label> txtCornerLevel;       // level
    vel::Ref<vel::Slider> sliderCornerLevel;   // level progress
    vel::Ref<vel::Image> imgCornerLevelIcon;   // avatar
    vel::Ref<vel::Label> txtXP;                // XP balance (panel)
    vel::Ref<vel::InputField> inputName;       // player name, editable (panel)
    vel::Ref<vel::Label> txtLevel;             // level (panel)
    vel::Ref<vel::Slider> sliderLevel;         // level progress (panel)
    vel::Ref<vel::Image> imgLevelIcon;         // avatar (panel)
    vel::Ref<vel::Label> txtLevelTag;          // title (panel)
    vel::Ref<vel::SceneObject> nameErrorPanel; // shown when a name is refused
    vel::Ref<vel::Label> txtNameError;         // its message: what is wrong with the name; optional
    vel::Ref<vel::SceneObject> objProfilePanel;  // the profile panel

    void UpdatePlayerProfile();
    // Stores the typed name (cut to kMaxNameBytes) unless refused; refused: shows nameErrorPanel.
    void SavePlayerName();
    vel::Routine updtTime();

    static bool isRefusedName(std::string_view typed);
    // `text` cut to at most `maxBytes` bytes without splitting a UTF-8 character.
    static std::string capBytes(std::string_view text, size_t maxBytes);

protected:
    void onStart() override;
};

} // namespace game
