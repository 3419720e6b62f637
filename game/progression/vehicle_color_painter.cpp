/*
 * Paints a car and applies its stored upgrades, both kept in the settings store under keys built
 * from vehicleID, which must be set before onStart runs. Start applies the upgrades first, then
 * paints: the menu scene colours bodyMaterial itself, while any other scene puts a copy on the
 * renderers and colours that. Colours travel as text of four comma-separated numbers, both in the
 * store and in the owner's network property, and TryColorFromString reads them from either.
 */
#include "game/progression/vehicle_color_painter.h"

#include <charconv>

#include "game/entry/map_catalogue.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/prefs/prefs.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"

namespace game {

namespace {

constexpr int kColorPieces = 4;

// One piece of a colour string: a plain decimal or exponent number with a full stop, read at
// double precision and then narrowed (from_chars ignores the locale).
std::optional<float> readPiece(std::string_view piece) {
    std::string t = vel::trim(piece);
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars accepts no leading plus, so it is skipped here; a lone "+" then counts as empty.
    if (b != e && *b == '+') ++b;
    if (b == e) return std::nullopt;
    double v = 0;
    auto res = vel::fromChars(b, e, v);
    // The number must fill the whole piece: "0.5" is read, "0.5x" is refused.
    if (res.ec != std::errc{} || res.ptr != e) return std::nullopt;
    return static_cast<float>(v);
}

} // namespace

vel::Color VehicleColorPainter::GetDefaultColor() { return {0.2367391f, 0.3834098f, 0.5283019f, 1.0f}; }

std::string VehicleColorPainter::StringFromColor(vel::Color c) {
    return vel::formatFloat(c.r) + "," + vel::formatFloat(c.g) + "," + vel::formatFloat(c.b) + "," +
           vel::formatFloat(c.a);
}

std::optional<vel::Color> VehicleColorPainter::TryColorFromString(std::string_view text) {
    float v[kColorPieces];
    size_t start = 0;
    for (int i = 0; i < kColorPieces; ++i) {
        if (start > text.size()) return std::nullopt;  // fewer than four pieces
        const size_t comma = text.find(',', start);
        const size_t end = comma == std::string_view::npos ? text.size() : comma;
        auto piece = readPiece(text.substr(start, end - start));
        if (!piece) return std::nullopt;
        v[i] = *piece;
        // After the last piece start goes one past the text's size, which marks the end. "0.1,0.2"
        // has 7 characters, so start becomes 8 and the third round returns nothing. After a
        // trailing comma start equals the size instead, and readPiece refuses the empty piece.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    }
    return vel::Color{v[0], v[1], v[2], v[3]};
}

vel::Color VehicleColorPainter::ColorFromString(std::string_view text) {
    if (auto c = TryColorFromString(text)) return *c;
    vel::log::error("colour string '" + std::string(text) + "' is not four numbers; using the default paint colour");
    return GetDefaultColor();
}

std::string VehicleColorPainter::colorKey() const { return keys::carKey(keys::CarColor, vehicleID); }

std::string VehicleColorPainter::GetPlayersColor() const {
    // A car never painted reads as the default colour's text, so storedColor handles it like a
    // stored one.
    return world().prefs().getString(colorKey(), StringFromColor(GetDefaultColor()));
}

vel::Color VehicleColorPainter::storedColor() const {
    const std::string text = GetPlayersColor();
    if (auto c = TryColorFromString(text)) return *c;
    // Every writer stores four numbers; a damaged value must not stop the car from showing.
    world().log().error("VehicleColorPainter: stored " + colorKey() + " '" + text +
                        "' is not a colour string; using the default paint colour");
    return GetDefaultColor();
}

void VehicleColorPainter::SetBodyColor(vel::Color color) {
    if (bodyMaterial) bodyMaterial->color = color;
    else world().log().error("VehicleColorPainter: car " + keys::carId(vehicleID) + " has no body material to paint");
    // Stored even when there is no material to colour: the choice belongs to the key, and a later
    // painter with the same vehicleID reads it.
    world().prefs().setString(colorKey(), StringFromColor(color));
    world().prefs().save();
}

// ---------------------------------------------------------------- upgrades

namespace {
// A stored CarPower must not equal this value, or applyUpgrades would write the first values
// again.
constexpr float kNeverStarted = -1.0f;  // "CarPower" read default that marks a car's first start
constexpr float kShiftPowerScale = 10.0f;
constexpr float kBackwardShare = 0.5f;

using Kind = VehicleColorPainter::VehicleUpgradeProps;
// applyUpgrades writes first values for the kinds listed here. A new kind needs an entry, and a
// case in each switch below, or it falls through to an empty key base or 0.
constexpr Kind kKinds[] = {Kind::CarPower, Kind::ShiftPower, Kind::MaxSpeed, Kind::BrakePower};
} // namespace

std::string_view VehicleColorPainter::upgradeKeyBase(VehicleUpgradeProps kind) {
    switch (kind) {
    case Kind::CarPower: return keys::CarPower;
    case Kind::ShiftPower: return keys::ShiftPower;
    case Kind::MaxSpeed: return keys::MaxSpeed;
    case Kind::BrakePower: return keys::BrakePower;
    }
    return {};
}

// What storedUpgrade returns while the key is missing. This differs from upgradeFirstValue:
// CarPower reads 60 without a key, against a first value of 50.
float VehicleColorPainter::upgradeReadDefault(VehicleUpgradeProps kind) {
    switch (kind) {
    case Kind::CarPower: return 60.0f;
    case Kind::ShiftPower: return 60.0f;
    case Kind::MaxSpeed: return 200.0f;
    case Kind::BrakePower: return 12000.0f;
    }
    return 0.0f;
}

float VehicleColorPainter::upgradeFirstValue(VehicleUpgradeProps kind) {
    switch (kind) {
    case Kind::CarPower: return 50.0f;
    case Kind::ShiftPower: return 60.0f;
    case Kind::MaxSpeed: return 180.0f;
    case Kind::BrakePower: return 10000.0f;
    }
    return 0.0f;
}

std::string VehicleColorPainter::upgradeKey(VehicleUpgradeProps kind) const {
    return keys::carKey(upgradeKeyBase(kind), vehicleID);
}

float VehicleColorPainter::storedUpgrade(VehicleUpgradeProps kind) const {
    return world().prefs().getFloat(upgradeKey(kind), upgradeReadDefault(kind));
}

float VehicleColorPainter::maxUpgrade(VehicleUpgradeProps kind) const {
    switch (kind) {
    case Kind::CarPower: return maxCarPower;
    case Kind::ShiftPower: return maxShiftPower;
    case Kind::MaxSpeed: return maxMaxSpeed;
    case Kind::BrakePower: return maxBrakePower;
    }
    return 0.0f;
}

// Reads the car's own fields, not the fixed figures of upgradeFirstValue; these are what
// applyUpgrades stores.
float VehicleColorPainter::firstUpgrade(VehicleUpgradeProps kind) const {
    switch (kind) {
    case Kind::CarPower: return firstCarPower;
    case Kind::ShiftPower: return firstShiftPower;
    case Kind::MaxSpeed: return firstMaxSpeed;
    case Kind::BrakePower: return firstBrakePower;
    }
    return 0.0f;
}

// Changes the stored value, not the running car, whose settings are set by applyUpgrades at start.
// A stored 50 with an amount of 5 becomes 55; maxUpgrade is not consulted.
void VehicleColorPainter::SetUpgradeVehicleMechanics(VehicleUpgradeProps upgradeProp, float _amount) {
    if (isUpgradeKind(static_cast<int32_t>(upgradeProp)))
        world().prefs().setFloat(upgradeKey(upgradeProp), storedUpgrade(upgradeProp) + _amount);
    world().prefs().save();
}

void VehicleColorPainter::applyUpgrades() {
    vehicleControl = object().get<VehicleControl>();
    vel::Prefs& prefs = world().prefs();
    // CarPower stands for all four keys. Reading it through storedUpgrade would give 60 for a
    // missing key and hide the first start. The test comes before the controller check, so a car
    // without a controller gets its first values too.
    if (prefs.getFloat(upgradeKey(Kind::CarPower), kNeverStarted) == kNeverStarted) {
        // The car's first start on this device: its stored values take effect from the next one.
        for (Kind k : kKinds) prefs.setFloat(upgradeKey(k), firstUpgrade(k));
        prefs.save();
        return;
    }
    VehicleControl* vc = vehicleControl.get();
    if (!vc) {
        world().log().debug("VehicleColorPainter: car " + keys::carId(vehicleID) + " has no controller; upgrades not applied");
        return;
    }
    applyUpgradeValues(vc->carSetting, storedUpgrade(Kind::CarPower), storedUpgrade(Kind::ShiftPower),
                       storedUpgrade(Kind::MaxSpeed), storedUpgrade(Kind::BrakePower));
}

// A shift power of 60 becomes 600 in the settings, and a maximum speed of 180 gives limits of 180
// forward and 90 backward.
void VehicleColorPainter::applyUpgradeValues(CarSetting& s, float carPower, float shiftPower, float maxSpeed,
                                             float brakePower) {
    s.carPower = carPower;
    s.shiftPower = shiftPower * kShiftPowerScale;
    s.brakePower = brakePower;
    s.LimitForwardSpeed = maxSpeed;
    s.LimitBackwardSpeed = maxSpeed * kBackwardShare;
}

// ---------------------------------------------------------------- start

void VehicleColorPainter::onStart() {
    // Runs before the material check, so a car that cannot be painted still gets its upgrades.
    applyUpgrades();
    if (!bodyMaterial) {
        world().log().error("VehicleColorPainter: car " + keys::carId(vehicleID) + " has no body material; not painted");
        return;
    }
    // Other cars may use the same bodyMaterial; colouring a copy on a map keeps the paint to this
    // car.
    newMat = bodyMaterial->copy();
    if (world().activeScene() == kMenuScene)
        paintInMenu();
    else
        paintInMap();
}

// Colours bodyMaterial, the same material SetBodyColor changes when a new colour is picked.
void VehicleColorPainter::paintInMenu() {
    // The garage car wears what the map paints on the same car, at any level score.
    bodyMaterial->color = storedColor();
}

void VehicleColorPainter::putPaintOnRenderers() {
    for (auto& ref : renderers) {
        vel::MeshRenderer* r = ref.get();
        if (!r) continue;
        // A renderer with at most one material takes the paint without a comparison. With more,
        // only slots equal to bodyMaterial change: {A, bodyMaterial, B} becomes {A, newMat, B}.
        if (r->materials.size() <= 1) {
            r->setMaterial(newMat);
            continue;
        }
        for (auto& slot : r->materials)
            if (slot == bodyMaterial) slot = newMat;
    }
}

// The owner's readable colour property wins, even over the stored colour of a local car. Without
// one, a local car wears stored and another player's car the default. So a remote owner with
// "1,0,0,1" gives red, and one with no property gives the default. ownerReadable may be null.
vel::Color VehicleColorPainter::mapPaint(const vel::NetPlayer* owner, bool localCar, vel::Color stored,
                                         bool* ownerReadable) {
    if (owner) {
        const vel::NetValue* value = owner->property(std::string(kPlayerColorProperty));
        const std::string* text = value ? value->getIf<std::string>() : nullptr;
        if (text) {
            if (auto c = TryColorFromString(*text)) {
                if (ownerReadable) *ownerReadable = true;
                return *c;
            }
        }
    }
    if (ownerReadable) *ownerReadable = false;
    return localCar ? stored : GetDefaultColor();
}

void VehicleColorPainter::paintInMap() {
    putPaintOnRenderers();

    vel::NetworkView* view = networkView.get();
    if (!view) view = object().get<vel::NetworkView>();
    // A switched-off view (the offline copy) has no say in the room.
    vel::NetPlayerPtr owner = view && view->enabled() ? view->owner() : nullptr;
    // A car without an owner counts as local. The order matters: view can be null only when owner
    // is, so isMine is reached with a valid view.
    const bool localCar = !owner || view->isMine();

    bool readable = false;
    // The store holds this device's choices by vehicleID, so reading it for another player's car
    // would dress that car in the local player's colour.
    const vel::Color stored = localCar ? storedColor() : GetDefaultColor();
    newMat->color = mapPaint(owner.get(), localCar, stored, &readable);
    // Also reached without an owner, since nothing was readable then; the name is empty in that
    // case.
    if (!readable) world().log().debug("Setting Color Failed For " + (owner ? owner->nickname() : std::string()));
}

// Fills in only what is missing: a painter already on the car keeps its vehicleID, material and
// renderers. If the body part or its renderer is not found, a new painter has no material, and its
// onStart logs that and paints nothing.
VehicleColorPainter& ensureColorPainter(vel::SceneObject& car, float vehicleID, std::string_view bodyPart) {
    VehicleColorPainter* p = car.get<VehicleColorPainter>();
    if (!p) {
        p = &car.add<VehicleColorPainter>();
        p->vehicleID = vehicleID;
    }
    vel::SceneObject* body = car.findDescendant(bodyPart);
    vel::MeshRenderer* r = body ? body->get<vel::MeshRenderer>() : nullptr;
    if (r) {
        // Takes the shared material, not a copy, because putPaintOnRenderers finds the slots to
        // repaint by comparing them with it.
        if (!p->bodyMaterial) p->bodyMaterial = r->sharedMaterial();
        if (p->renderers.empty()) p->renderers.push_back(r);
    }
    return *p;
}

} // namespace game
