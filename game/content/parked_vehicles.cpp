/*
 * Places the parked vans of a map, each built from simple meshes around one rigid body with a
 * single box collider. The spot lists give a position on the ground and a yaw, and
 * buildParkedVehicles turns each spot into a van. A spot's index decides the van's name, paint and
 * network view number, so all devices in a room need the same list in the same order. An empty
 * list builds nothing.
 */
#include "game/content/parked_vehicles.h"

#include <memory>
#include <string>

#include "game/netsync/vehicle_network_controller.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"

namespace game {

using vel::Color;
using vel::Quat;
using vel::SceneObject;
using vel::Vec3;

namespace {

// On the test pad, clear of the ramps, the cones and the barrier chicane.
constexpr ParkedSpot kDriveGround[] = {
    {{14.0f, 0.02f, -135.0f}, 90.0f}, {{14.0f, 0.02f, -128.0f}, 90.0f}, {{14.0f, 0.02f, -121.0f}, 90.0f}};
// Along the west side of the first street west of the boulevard, off the race's loop.
constexpr ParkedSpot kCyberTown[] = {
    {{-99.0f, 0.0f, -20.0f}, 0.0f}, {{-99.0f, 0.0f, -8.0f}, 0.0f}, {{-99.0f, 0.0f, 4.0f}, 180.0f}};

constexpr float kMass = 1600.0f;
// Full width, height and length in metres. The collider uses it directly and the visible parts are
// cut from it, so a change here moves both.
constexpr Vec3 kBodySize{2.0f, 2.1f, 4.9f};
constexpr float kRideHeight = 0.22f;  // the box's underside above the ground, m
constexpr float kFriction = 0.35f;    // a van on locked wheels slides farther than a crate

const Color kPaints[] = {{0.92f, 0.92f, 0.9f, 1}, {0.16f, 0.36f, 0.62f, 1}, {0.55f, 0.12f, 0.1f, 1}};

// Makes a visible part only. Collisions are left to the one collider on the van, so these parts
// can be reshaped without changing how it slides.
void box(vel::World& w, SceneObject& parent, const char* name, Vec3 pos, Vec3 size, std::shared_ptr<vel::Material> m) {
    SceneObject& o = w.create(name, &parent);
    o.setLocalPosition(pos);
    o.add<vel::MeshRenderer>(vel::Mesh::box(size), std::move(m));
}

} // namespace

std::span<const ParkedSpot> driveGroundParkedSpots() { return kDriveGround; }
std::span<const ParkedSpot> cyberTownParkedSpots() { return kCyberTown; }

void buildParkedVehicles(vel::World& w, std::span<const ParkedSpot> spots) {
    // Glass, rubber and the wheel mesh are made once and shared by the vans; the paint is made
    // anew for each one.
    auto glass = vel::Material::make({0.05f, 0.07f, 0.1f, 1}, "van glass");
    glass->smoothness = 0.95f;
    auto rubber = vel::Material::make({0.12f, 0.12f, 0.13f, 1}, "tyre");
    auto wheelMesh = vel::Mesh::wheel(0.38f, 0.26f);
    for (size_t k = 0; k < spots.size(); ++k) {
        const ParkedSpot& s = spots[k];
        SceneObject& van = w.create("ParkedVan" + std::to_string(k));
        van.setPose(s.foot, Quat::euler(0, s.yaw, 0));
        // The paints repeat after the third van: index 3 gets the colour of index 0 again.
        auto paint = vel::Material::make(kPaints[k % std::size(kPaints)], "van paint");
        paint->smoothness = 0.7f;
        // Half the height above the underside: 0.22 + 1.05 = 1.27. The collider therefore reaches
        // from 0.22 to 2.32 above the ground.
        const float mid = kRideHeight + kBodySize.y * 0.5f;
        box(w, van, "Body", {0, kRideHeight + 0.55f, 0}, {kBodySize.x, 1.1f, kBodySize.z}, paint);
        box(w, van, "Box", {0, kRideHeight + 1.55f, -0.45f}, {kBodySize.x - 0.05f, 1.0f, kBodySize.z - 0.9f}, paint);
        // The upper box ends at z = 1.55. The pane is centred at 2.45 - 0.93 = 1.52 and is 0.08
        // thick, so it stands 0.01 proud of that face and stays visible.
        box(w, van, "Windscreen", {0, kRideHeight + 1.5f, kBodySize.z * 0.5f - 0.93f}, {1.8f, 0.7f, 0.08f}, glass);
        for (float x : {-0.88f, 0.88f})
            for (float z : {-1.6f, 1.6f}) {
                SceneObject& wheel = w.create("Wheel", &van);
                // The height equals the 0.38 given to the wheel mesh, which sets the tyres on the
                // ground at the van's origin.
                wheel.setLocalPosition({x, 0.38f, z});
                wheel.add<vel::MeshRenderer>(wheelMesh, rubber);
            }
        vel::RigidBody& body = van.add<vel::RigidBody>();
        body.setMass(kMass);
        body.setConstraints(vel::kFreezeAll);  // parked: nothing moves it until a hit frees it
        vel::BoxCollider& shape = van.add<vel::BoxCollider>();
        shape.setSize(kBodySize);
        shape.setCenter({0, mid, 0});
        shape.setFriction(kFriction);
        van.add<vel::NetworkView>().setViewId(kParkedVanViewIdBase + static_cast<int>(k));
        van.add<VehicleNetworkController>();
    }
}

} // namespace game
