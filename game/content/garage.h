// The garage of the menu scene: the garage cars on a lit turntable with a camera rig, the
// carousel (previous, next and select buttons) and a row of paint swatches, some locked below a
// level. The menu scene's builder calls buildGarage once; everything it makes is scene data.
// The garage is a screen of the menu: its open button hides the other widgets of its parent
// (the menu's opaque background among them, so the 3D garage shows) until its back button.
#pragma once

#include <span>
#include <string_view>

#include "game/content/cars.h"
#include "platform/core/math.h"

namespace vel {
class SceneObject;
class World;
} // namespace vel

namespace game {

// Names of the garage's objects, for tests, scripts and the panels that later join the garage
// (upgrades, garage camera).
namespace garage {
inline constexpr std::string_view kRoot = "Garage";               // 3D root: turntable, lights, cars
inline constexpr std::string_view kSelector = "GarageSelector";   // carries the PlayerSelector
inline constexpr std::string_view kLight = "GarageLight";         // spot light over the car
inline constexpr std::string_view kCameraRig = "GarageCameraRig"; // pivot over the car
inline constexpr std::string_view kCamera = "GarageCamera";       // child of the rig
inline constexpr std::string_view kBtnOpen = "btnGarage";         // on the given parent: opens the garage
inline constexpr std::string_view kPanel = "GaragePanel";         // the garage screen, under the given parent
inline constexpr std::string_view kBtnBack = "btnGarageBack";     // closes the garage screen
inline constexpr std::string_view kBtnNext = "btnNextCar";
inline constexpr std::string_view kBtnPrevious = "btnPreviousCar";
inline constexpr std::string_view kBtnSelect = "btnSelectCar";
inline constexpr std::string_view kSwatchRow = "PaintSwatches";   // parent of "Swatch0".."Swatch7"
inline constexpr std::string_view kSwatchLock = "Lock";            // child of a swatch
inline constexpr std::string_view kSwatchLevel = "LevelRequired";  // label child of the lock
} // namespace garage

struct PaintSwatch {
    vel::Color color;
    int requiredLevel;  // level (not level score)
};

// The swatches in row order.
std::span<const PaintSwatch> garageSwatches();

// Builds the garage with one garage car per entry of `cars` (index = "SelectedCar"); its
// widgets go under `uiParent` (an object below a canvas).
void buildGarage(vel::World& world, vel::SceneObject& uiParent, std::span<const CarTemplateInfo> cars);
// With the game's car list.
void buildGarage(vel::World& world, vel::SceneObject& uiParent);

} // namespace game
