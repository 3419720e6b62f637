#include "game/progression/vehicle_color_painter.h"

#include <charconv>

#include "game/content/content.h"
#include "game/entry/player_prefs.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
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
    if (b != e && *b == '+') ++b;
    if (b == e) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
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
    world().prefs().setString(colorKey(), StringFromColor(color));
    world().prefs().save();
}

void VehicleColorPainter::onStart() {
    // The upgrade step of the car (its stored engine, gearbox, brake and speed values) belongs
    // here, before the paint, once the upgrade side exists.
    if (!bodyMaterial) {
        world().log().error("VehicleColorPainter: car " + keys::carId(vehicleID) + " has no body material; not painted");
        return;
    }
    newMat = bodyMaterial->copy();
    if (world().activeScene() == kMenuScene)
        paintInMenu();
    else
        paintInMap();
}

void VehicleColorPainter::paintInMenu() {
    // The garage car wears what the map paints on the same car, at any level score.
    bodyMaterial->color = storedColor();
}

void VehicleColorPainter::putPaintOnRenderers() {
    for (auto& ref : renderers) {
        vel::MeshRenderer* r = ref.get();
        if (!r) continue;
        if (r->materials.size() <= 1) {
            r->setMaterial(newMat);
            continue;
        }
        for (auto& slot : r->materials)
            if (slot == bodyMaterial) slot = newMat;
    }
}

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
    const bool localCar = !owner || view->isMine();

    bool readable = false;
    const vel::Color stored = localCar ? storedColor() : GetDefaultColor();
    newMat->color = mapPaint(owner.get(), localCar, stored, &readable);
    if (!readable) world().log().debug("Setting Color Failed For " + (owner ? owner->nickname() : std::string()));
}

VehicleColorPainter& ensureColorPainter(vel::SceneObject& car, float vehicleID, std::string_view bodyPart) {
    VehicleColorPainter* p = car.get<VehicleColorPainter>();
    if (!p) {
        p = &car.add<VehicleColorPainter>();
        p->vehicleID = vehicleID;
    }
    vel::SceneObject* body = car.findDescendant(bodyPart);
    vel::MeshRenderer* r = body ? body->get<vel::MeshRenderer>() : nullptr;
    if (r) {
        if (!p->bodyMaterial) p->bodyMaterial = r->sharedMaterial();
        if (p->renderers.empty()) p->renderers.push_back(r);
    }
    return *p;
}

} // namespace game
