#include "game/content/score_boxes.h"

#include <array>
#include <string>

#include "game/content/cyber_town_map.h"
#include "game/content/drive_ground_map.h"
#include "game/progression/score_box.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Color;
using vel::Vec3;

namespace {

namespace dg = drive_ground;
namespace ct = cyber_town;

constexpr float kGateHeight = 4.0f;
constexpr float kGateDepth = 3.0f;
constexpr float kSheetThickness = 0.02f;  // m, the drawn sheet in the gate's middle

// Road gates span the road and a little more; the jump boxes hang where a car flies.
constexpr std::array<ScoreBoxPlace, 6> kDriveGround{{
    {"ScoreBoxWestStraight", {-dg::kLoopHalfX, 0.0f, 40.0f}, 0.0f, {dg::kLoopWidth + 2, kGateHeight, kGateDepth},
     20, 80, "Speed Trap!", true},
    {"ScoreBoxEastStraight", {dg::kLoopHalfX, 0.0f, 0.0f}, 0.0f, {dg::kLoopWidth + 2, kGateHeight, kGateDepth},
     50, 150, "Flat Out!", true},
    {"ScoreBoxNorthBend", {0.0f, 0.0f, dg::kLoopHalfZ}, 90.0f, {dg::kLoopWidth + 2, kGateHeight, kGateDepth},
     10, 60, "Keep It Rolling!", false},
    {"ScoreBoxRampMid", {20.0f, 2.2f, -180.0f}, 0.0f, {8.0f, 3.5f, 6.0f}, 25, 60, "Nice Jump!", true},
    {"ScoreBoxRampHigh", {60.0f, 3.2f, -176.0f}, 0.0f, {8.0f, 4.0f, 8.0f}, 50, 75, "Big Air!", true},
    {"ScoreBoxDirtJump", {20.0f, 1.6f, 126.0f}, 0.0f, {8.0f, 3.0f, 6.0f}, 15, 45, "Dirt Flyer!", false},
}};

// CyberTown's streets between the blocks: x = +-93 and +-163, z = +-35, +-105, +-175.
constexpr std::array<ScoreBoxPlace, 4> kCyberTown{{
    {"ScoreBoxBoulevardSouth", {0.0f, 0.0f, -60.0f}, 0.0f, {2 * ct::kBoulevardHalfWidth, kGateHeight, kGateDepth},
     20, 100, "Boulevard Blast!", true},
    {"ScoreBoxBoulevardNorth", {0.0f, 0.0f, 120.0f}, 0.0f, {2 * ct::kBoulevardHalfWidth, kGateHeight, kGateDepth},
     50, 150, "Neon Rush!", true},
    {"ScoreBoxBackStreet", {-128.0f, 0.0f, 35.0f}, 90.0f, {ct::kStreetWidth, kGateHeight, kGateDepth}, 10, 50,
     "Back Street Cruiser", false},
    {"ScoreBoxAlley", {93.0f, 0.0f, -140.0f}, 0.0f, {ct::kStreetWidth, kGateHeight, kGateDepth}, 15, 70,
     "Alley Cat!", true},
}};

// The bigger the reward, the warmer the glow.
Color glowFor(int amount) {
    // Tested from the largest limit down, since an amount of 50 would pass the 20 test as well. A
    // limit belongs to the higher colour: 19 is green, 20 blue and 50 gold.
    if (amount >= 50) return {1.0f, 0.78f, 0.15f, 1};
    if (amount >= 20) return {0.25f, 0.75f, 1.0f, 1};
    return {0.35f, 1.0f, 0.45f, 1};
}

} // namespace

// The table is a constant with the lifetime of the program, so the span stays valid however long
// the caller keeps it.
std::span<const ScoreBoxPlace> driveGroundScoreBoxes() { return kDriveGround; }
std::span<const ScoreBoxPlace> cyberTownScoreBoxes() { return kCyberTown; }

vel::SceneObject& buildScoreBox(vel::World& w, const ScoreBoxPlace& p) {
    vel::SceneObject& o = w.create(std::string(p.name));
    o.setPosition(p.foot + Vec3{0, p.size.y * 0.5f, 0});
    o.setRotation(vel::Quat::euler(0, p.yaw, 0));
    auto& trigger = o.add<vel::BoxCollider>();
    trigger.setTrigger(true);
    trigger.setSize(p.size);
    ScoreBox& box = o.add<ScoreBox>();
    box.scoreAmount = p.amount;
    box.minimumSpeed = p.minimumSpeed;
    box.message = std::string(p.message);
    box.showGrantedScore = p.showAmount;

    // A faint sheet of light with bright edges, so the gate reads from far away. A sheet, not the
    // trigger's volume: the chase camera passes through the gate at its height, and from inside
    // a box its faces, the top one seen edge-on, drew a bright band across the view.
    const Color glow = glowFor(p.amount);
    auto sheet = vel::Material::make({glow.r, glow.g, glow.b, 0.18f}, "score box");
    sheet->transparent = true;
    sheet->emission = {glow.r * 0.5f, glow.g * 0.5f, glow.b * 0.5f, 1};
    o.add<vel::MeshRenderer>(vel::Mesh::box({p.size.x, p.size.y, kSheetThickness}), sheet).castShadows = false;
    auto edge = vel::Material::make(glow, "score box edge");
    edge->emission = glow;
    const float bar = 0.18f;
    const float hx = p.size.x * 0.5f, hy = p.size.y * 0.5f;
    auto post = vel::Mesh::box({bar, p.size.y, bar});
    auto beam = vel::Mesh::box({p.size.x, bar, bar});
    for (float side : {-hx, hx}) {
        vel::SceneObject& e = w.create("Edge", &o);
        e.setLocalPosition({side, 0, 0});
        e.add<vel::MeshRenderer>(post, edge).castShadows = false;
    }
    vel::SceneObject& top = w.create("Edge", &o);
    top.setLocalPosition({0, hy, 0});
    top.add<vel::MeshRenderer>(beam, edge).castShadows = false;
    return o;
}

void buildScoreBoxes(vel::World& w, std::span<const ScoreBoxPlace> places) {
    for (const ScoreBoxPlace& p : places) buildScoreBox(w, p);
}

} // namespace game
