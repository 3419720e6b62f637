// The paint and the upgrades of one car: stores the colour per car, shows it on the garage car,
// and in a map scene paints the car (this player's or anybody's) with the colour its owner
// published; keeps the car's four upgrade values per car and copies them into its controller.
// On every car object; its start step runs once, when the car object first becomes active.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"

namespace vel {
class Material;
class MeshRenderer;
class NetPlayer;
class NetworkView;
class SceneObject;
} // namespace vel

namespace game {

class VehicleControl;
struct CarSetting;

class VehicleColorPainter : public vel::Component {
public:
    // The player property that carries a car owner's paint.
    static constexpr std::string_view kPlayerColorProperty = "PlayerColor";

    float vehicleID = 0;                                 // car id in per-car keys; whole numbers; default 0
    std::shared_ptr<vel::Material> bodyMaterial;         // the body's shared material; the garage paints it
    std::vector<vel::Ref<vel::MeshRenderer>> renderers;  // body renderers that take newMat in a map scene
    vel::Ref<vel::NetworkView> networkView;              // finds the owner; unset: the view on this object
    std::shared_ptr<vel::Material> newMat;               // private copy of bodyMaterial, made at start

    // The four upgradable values of a car, stored per car under the kind's name + car id.
    enum class VehicleUpgradeProps : int32_t { CarPower = 0, ShiftPower = 1, MaxSpeed = 2, BrakePower = 3 };
    static constexpr int kUpgradeKinds = 4;

    vel::Ref<VehicleControl> vehicleControl;  // the car's controller, found on this object at start
    float maxCarPower = 200.0f;               // upgrade ceilings of this car, in stored units
    float maxShiftPower = 200.0f;
    float maxBrakePower = 30000.0f;
    float maxMaxSpeed = 400.0f;
    // The values this car stores at its first start (each car its own; the defaults are
    // upgradeFirstValue's), in stored units.
    float firstCarPower = 50.0f;
    float firstShiftPower = 60.0f;
    float firstMaxSpeed = 180.0f;
    float firstBrakePower = 10000.0f;

    // Adds `_amount` to the stored value of that kind for this car (no ceiling), flushed.
    void SetUpgradeVehicleMechanics(VehicleUpgradeProps upgradeProp, float _amount);
    // The stored value of a kind for this car (its read default when nothing is stored).
    float storedUpgrade(VehicleUpgradeProps kind) const;
    // This car's ceiling for a kind.
    float maxUpgrade(VehicleUpgradeProps kind) const;
    // What this car stores for a kind at its first start.
    float firstUpgrade(VehicleUpgradeProps kind) const;

    // Per kind: the settings-store base name, the value read when nothing is stored (60, 60,
    // 200, 12000) and the value written at a car's first start (50, 60, 180, 10000).
    static std::string_view upgradeKeyBase(VehicleUpgradeProps kind);
    static float upgradeReadDefault(VehicleUpgradeProps kind);
    static float upgradeFirstValue(VehicleUpgradeProps kind);
    // The controller settings of four stored values: engine and boost power (x10), brake
    // torque, forward limit and half of it backward.
    static void applyUpgradeValues(CarSetting& s, float carPower, float shiftPower, float maxSpeed, float brakePower);
    // Whether a number is one of the four kinds.
    static bool isUpgradeKind(int32_t kind) { return kind >= 0 && kind < kUpgradeKinds; }

    // Paints the garage car (the shared material) and stores the colour, flushed at once.
    void SetBodyColor(vel::Color color);
    // The stored colour string of this car, or the default paint colour's.
    std::string GetPlayersColor() const;

    // Colour string: "r,g,b,a" in the general decimal form, full stop whatever the locale.
    static std::string StringFromColor(vel::Color color);
    // Reads the first four pieces (more are ignored); nullopt for fewer than four or a piece
    // that is not a number.
    static std::optional<vel::Color> TryColorFromString(std::string_view text);
    // As TryColorFromString; unreadable text gives the default paint colour and an error line.
    static vel::Color ColorFromString(std::string_view text);
    // Greyish steel blue (0.2367391, 0.3834098, 0.5283019, 1).
    static vel::Color GetDefaultColor();

    // The paint of a car in a map scene: its owner's published colour string; failing that
    // (no owner, nothing published, not a colour string), `stored` for the local player's car
    // and the default paint colour for anybody else's. `ownerReadable` tells which case it was.
    static vel::Color mapPaint(const vel::NetPlayer* owner, bool localCar, vel::Color stored,
                               bool* ownerReadable = nullptr);

protected:
    void onStart() override;

private:
    std::string colorKey() const;
    std::string upgradeKey(VehicleUpgradeProps kind) const;
    // Stores the first values (first start on this device) or copies the stored ones into the
    // controller's settings.
    void applyUpgrades();
    // The stored colour of this car (default paint colour when absent or unreadable).
    vel::Color storedColor() const;
    void paintInMenu();
    void paintInMap();
    void putPaintOnRenderers();
};

// The painter of a car object, added when missing. Fills an empty body material and renderer
// list from the MeshRenderer of the car's descendant named `bodyPart` (the painted shell).
VehicleColorPainter& ensureColorPainter(vel::SceneObject& car, float vehicleID, std::string_view bodyPart);

} // namespace game
