// The garage's car panel: the shown car's name and one row per upgrade kind (its value as a bar
// up to the car's ceiling, the step and the price, a buy button), the XP balance, the mark on
// the swatch of the shown car's paint, and the camera rig's drag. Refreshed after every
// purchase, carousel step and opening of the garage. Called by buildGarage only.
#pragma once

#include <span>
#include <string_view>

#include "game/progression/vehicle_color_painter.h"

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

class PlayerSelector;

namespace garage {
inline constexpr std::string_view kUpgradePanel = "UpgradePanel";  // on the garage screen
inline constexpr std::string_view kUpdater = "VehicleMechPropUpdater";
inline constexpr std::string_view kTxtCarName = "txtCarName";
inline constexpr std::string_view kTxtXP = "txtGarageXP";
inline constexpr std::string_view kUpgradeRow = "UpgradeRow";      // followed by the kind's number
inline constexpr std::string_view kBtnBuy = "btnBuy";              // in each row
inline constexpr std::string_view kSwatchMark = "Chosen";          // child of a swatch
} // namespace garage

struct UpgradeStep {
    VehicleColorPainter::VehicleUpgradeProps kind;
    std::string_view caption;
    float step;  // stored units per purchase
    int price;   // XP of a car's first step of this kind
};

// Each further step of a kind costs this many times the one before (see docs/progression.md).
inline constexpr float kUpgradePriceGrowth = 1.3f;

// The garage's rows in panel order.
std::span<const UpgradeStep> garageUpgradeSteps();
// The name the garage shows for a car template.
std::string_view carDisplayName(std::string_view templateName);

// `screen` is the garage screen, `swatchRow` the row of swatches, `rig` the camera rig.
void buildGarageUpgrades(vel::World& world, vel::SceneObject& screen, PlayerSelector& selector,
                         vel::SceneObject& swatchRow, vel::SceneObject& rig);

} // namespace game
