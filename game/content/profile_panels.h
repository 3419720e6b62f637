// The menu's progress panels: the corner badge (avatar, name, level and its progress) that
// opens the profile panel with the title, the XP balance and the rename field, the refused-name
// panel, and the level-up showcase panel. Called once by the menu scene's builder.
#pragma once

#include <string_view>

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

// Names of the objects, for tests and scripts.
namespace profile {
inline constexpr std::string_view kController = "PlayerProfileController";  // root object
inline constexpr std::string_view kCornerBadge = "CornerBadge";               // under the canvas; opens the panel
inline constexpr std::string_view kTxtCornerName = "txtCornerName";
inline constexpr std::string_view kTxtCornerLevel = "txtCornerLevel";
inline constexpr std::string_view kPanel = "objProfilePanel";
inline constexpr std::string_view kInputName = "inputName";
inline constexpr std::string_view kBtnSave = "btnSaveName";
inline constexpr std::string_view kBtnClose = "btnCloseProfile";
inline constexpr std::string_view kTxtXP = "txtXP";
inline constexpr std::string_view kTxtLevel = "txtLevel";
inline constexpr std::string_view kTxtLevelTag = "txtLevelTag";
inline constexpr std::string_view kNameErrorPanel = "nameErrorPanel";
inline constexpr std::string_view kBtnNameErrorOk = "btnNameErrorOk";
inline constexpr std::string_view kShowcase = "PlayerLevelUpShowcase";      // root object
inline constexpr std::string_view kShowcasePanel = "showcaseLevelPanel";
inline constexpr std::string_view kTxtOldTag = "txtOldTag";
inline constexpr std::string_view kTxtNewTag = "txtNewTag";
inline constexpr std::string_view kBtnCloseShowcase = "btnCloseShowcase";
} // namespace profile

void buildProfilePanels(vel::World& world, vel::SceneObject& canvas);

} // namespace game
