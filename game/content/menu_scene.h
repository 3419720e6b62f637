// The menu scene (build index 0): the title, the online/offline choice, a button per map of the
// world's map catalogue, the custom-room panel, the loading panel with its log, the first-run
// name panel and the one-time guide panel, with the connection and room manager and the first-run identity.
// Later panels (garage, profile, settings, ads, update) attach under the menu's canvas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel {
class World;
}

namespace game {

// Names of the menu's objects, for tests, scripts and the panels that later join the menu.
namespace menu {
inline constexpr std::string_view kCanvas = "MenuCanvas";
inline constexpr std::string_view kNetworkManager = "NetworkManager";
inline constexpr std::string_view kIdentity = "FirstRunIdentity";
inline constexpr std::string_view kBtnOnline = "btnOnline";
inline constexpr std::string_view kBtnOffline = "btnOffline";
inline constexpr std::string_view kBtnDriveGround = "btnDriveGround";
inline constexpr std::string_view kBtnCyberTown = "btnCyberTown";
inline constexpr std::string_view kBtnCustomRoom = "btnCustomRoom";
inline constexpr std::string_view kPanelCustomRoom = "panelCustomRoom";
inline constexpr std::string_view kBtnCustomDriveGround = "btnCustomDriveGround";
inline constexpr std::string_view kBtnCustomCyberTown = "btnCustomCyberTown";
inline constexpr std::string_view kBtnCreateGame = "btnCreateGame";
inline constexpr std::string_view kBtnJoinGame = "btnJoinGame";
inline constexpr std::string_view kBtnCloseCustomRoom = "btnCloseCustomRoom";
inline constexpr std::string_view kLoadingPanel = "loadingPanel";
inline constexpr std::string_view kPanelStart = "panelStart";
inline constexpr std::string_view kBtnConfirmName = "btnConfirmName";
inline constexpr std::string_view kBtnControlButtons = "btnControlButtons";
inline constexpr std::string_view kBtnControlWheel = "btnControlWheel";
inline constexpr std::string_view kPanelGuid = "panelGuid";
inline constexpr std::string_view kBtnGuidOk = "btnGuidOk";
} // namespace menu

// Names a player may not take (compared with the lower-cased typed name).
std::vector<std::string> menuBlackListNames();

void registerMenuScene(vel::World& world);

} // namespace game
