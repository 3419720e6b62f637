// The race state of one device, and the texts of the room property "RaceStatus" that tell a
// player loading the map in which state the room's race is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace game {

enum class CarRaceManageStatus : int32_t {
    None = 0,               // no race: the start zone offers to start one
    WaitingForPlayers = 1,  // a host announced a race: joining is possible
    Racing = 2,             // the race runs: checkpoints and finish count
};

inline constexpr std::string_view kRaceStatusProperty = "RaceStatus";

// "None", "WaitingForPlayers" or "Racing".
constexpr std::string_view raceStatusName(CarRaceManageStatus s) {
    switch (s) {
    case CarRaceManageStatus::WaitingForPlayers: return "WaitingForPlayers";
    case CarRaceManageStatus::Racing: return "Racing";
    case CarRaceManageStatus::None: break;
    }
    return "None";
}

// The state a "RaceStatus" text names; nothing for any other text.
constexpr std::optional<CarRaceManageStatus> raceStatusFromName(std::string_view text) {
    for (CarRaceManageStatus s :
         {CarRaceManageStatus::None, CarRaceManageStatus::WaitingForPlayers, CarRaceManageStatus::Racing})
        if (raceStatusName(s) == text) return s;
    return std::nullopt;
}

} // namespace game
