// The social side of a map scene and of the cars: the chat with its log, input and quick
// messages, the player list with its row template, the mini-map (a top-down camera rig in the
// HUD's top right corner with its rim collider), and on every car its name tag and map icon.
// The map builders call buildSocial once, after the game scene; the car builder calls
// addCarSocialParts on each car template.
#pragma once

#include <array>
#include <string_view>

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

// Names of the social objects, for the widgets' wiring, tests and scripts.
namespace social {
inline constexpr std::string_view kChat = "NetworkChatSystem";
inline constexpr std::string_view kBtnChat = "btnChat";
inline constexpr std::string_view kChatPanel = "objChatPanel";
inline constexpr std::string_view kInputMSG = "inputField_MSG";
inline constexpr std::string_view kBtnSend = "btnSendMSG";
inline constexpr std::string_view kTxtMSGs = "txtMSGs";
inline constexpr std::string_view kQuickMessage = "btnQuickMessage";  // followed by its index
inline constexpr std::array<std::string_view, 5> kQuickMessages{"Hi!", "Race me?", "Follow me", "Nice car!", "GG"};
inline constexpr std::string_view kBtnPlayers = "btnPlayers";
inline constexpr std::string_view kUsersPanel = "objUsersPanel";
inline constexpr std::string_view kPlayerListParent = "playerListParent";
inline constexpr std::string_view kBtnHideUsers = "btnHideUsersPanel";
inline constexpr std::string_view kRowTemplate = "PlayerNameOnPlayersList";
inline constexpr std::string_view kMiniMapRig = "MiniMapRig";
inline constexpr std::string_view kMiniMapRim = "MiniMapRim";
inline constexpr std::string_view kNameTag = "NameTag";
inline constexpr std::string_view kMiniMapIcon = "MiniMapIcon";
inline constexpr float kMiniMapHalfView = 90.0f;  // m, half the side of the mini-map's square view
} // namespace social

void buildSocial(vel::World& world, float miniMapHalfView = social::kMiniMapHalfView);

// The name tag `roofHeight` metres up and the mini-map icon of a car template's root.
void addCarSocialParts(vel::World& world, vel::SceneObject& car, float roofHeight);

} // namespace game
