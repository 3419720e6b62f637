// The game's one UI theme: the colours and sizes every content builder draws its widgets with
// (the menu and its panels, the garage, the maps' HUD, chat, race and pause panels), by role.
// Two families of panels: the menu's dark blue ones, and the darker, more see-through ones over
// a map. A colour used by one widget alone stays with its builder.
#pragma once

#include "platform/core/math.h"

namespace game::theme {

// --- panels and layers
inline constexpr vel::Color kMenuBackground{0.06f, 0.08f, 0.13f, 1};
inline constexpr vel::Color kMenuBand{0.10f, 0.13f, 0.21f, 1};
inline constexpr vel::Color kMenuPanel{0.12f, 0.15f, 0.23f, 0.98f};    // the menu's boxes and panels
inline constexpr vel::Color kGaragePanel{0.10f, 0.12f, 0.18f, 0.88f};  // over the garage's car: lets it show
inline constexpr vel::Color kBadgePanel{0.10f, 0.13f, 0.21f, 0.92f};   // the profile's corner badge
inline constexpr vel::Color kMapPanel{0.05f, 0.06f, 0.08f, 0.85f};     // chat, player list, race panels
inline constexpr vel::Color kHudStrip{0.05f, 0.06f, 0.08f, 0.6f};      // the map HUD's readouts
inline constexpr vel::Color kDashPanel{0.05f, 0.07f, 0.1f, 0.66f};     // the dashboard, over the road
inline constexpr vel::Color kMenuOverlay{0, 0, 0, 0.72f};              // dims the menu under a modal box
inline constexpr vel::Color kPauseOverlay{0, 0, 0, 0.6f};              // dims the map under the pause box

// --- text
inline constexpr vel::Color kTitle{1.0f, 0.80f, 0.20f, 1};  // titles, gold amounts, the level
inline constexpr vel::Color kMuted{0.70f, 0.74f, 0.82f, 1};  // notes, captions, hints
inline constexpr vel::Color kWarning{1.0f, 0.35f, 0.30f, 1};

// --- buttons
inline constexpr vel::Color kGo{0.16f, 0.62f, 0.36f, 1};          // confirm, buy, resume; a chosen option
inline constexpr vel::Color kAccent{0.20f, 0.45f, 0.92f, 1};      // join, restart
inline constexpr vel::Color kLeave{0.62f, 0.24f, 0.22f, 1};       // the way home
inline constexpr vel::Color kNeutral{0.36f, 0.40f, 0.50f, 1};     // close, secondary
inline constexpr vel::Color kUnselected{0.28f, 0.31f, 0.39f, 1};  // an option not chosen

// --- sizes, reference units
inline constexpr float kButtonFontSize = 26;
inline constexpr float kBoxRadius = 16;    // modal boxes, the pause box, the player list
inline constexpr float kPanelRadius = 14;  // the chat, the reward and the upgrade panels

} // namespace game::theme
