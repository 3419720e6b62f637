/*
 * Builds a drivable test scene from generated shapes: one long asphalt strip with patches, a ramp
 * and a wall on it, closed in by edge walls. Registration only stores a builder under the scene's
 * key. When that builder runs, it lays the ground and edges first, then spawns the stored car
 * choice at the start, hands it to the local player and attaches the camera view to it. The ground
 * and edge builders take nothing but the world, so they also work without a car.
 */
#include "game/content/test_track.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/content/cars.h"
#include "game/content/content.h"
#include "game/content/map_common.h"
#include "game/content/skidmarks_content.h"
#include "game/content/test_track_view.h"
#include "game/entry/launch.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_settings.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::Vec3;
using vel::World;

namespace {

// A flat slab whose top face lies at `top`, with a collider and a surface tag.
SceneObject& slab(World& w, std::string name, std::string_view tag, Vec3 centre, Vec3 size, float top, Color c) {
    SceneObject& o = w.create(std::move(name));
    o.setTag(std::string(tag));
    // Only x and z of the centre count; the height comes from the wanted top face. A top of 0.02
    // with a thickness of 0.1 puts the centre at -0.03, so the patch stands 2 cm proud of the
    // asphalt at height 0 and a wheel's cast from above meets it first.
    o.setPosition({centre.x, top - size.y * 0.5f, centre.z});
    o.add<vel::MeshRenderer>(vel::Mesh::box(size), vel::Material::make(c));
    o.add<vel::BoxCollider>().setSize(size);
    return o;
}

} // namespace

void buildTestTrackGround(World& world) {
    namespace tt = test_track;
    auto& look = world.system<vel::RenderSettings>();
    look.sky = vel::Material::makeSky();

    SceneObject& sun = world.create("Sun");
    sun.setRotation(vel::Quat::euler(50.0f, 30.0f, 0.0f));
    vel::Light& light = sun.add<vel::Light>(vel::LightType::Directional);
    light.intensity = 1.1f;
    light.color = {1.0f, 0.96f, 0.88f, 1.0f};
    // The render settings point at this light, so the sun object has to stay in the world as long
    // as they use it.
    look.sun = &light;

    // The asphalt: 400 m wide, from kRunBack behind the start to the end of the straight.
    const float length = tt::kStraightLength + tt::kRunBack;
    {
        // A triangle mesh, not a box: the wheels' ground casts lose the ground on a box this long.
        SceneObject& o = world.create("Asphalt");
        o.setTag(std::string(kStreetTag));
        // The plane is placed by its middle: (2400 - 600) / 2 = 900, and with a length of 3000 it
        // covers z from -600 to 2400.
        o.setPosition({0, 0, (tt::kStraightLength - tt::kRunBack) * 0.5f});
        auto m = vel::Mesh::plane(2 * tt::kHalfWidth, length, 8);
        o.add<vel::MeshRenderer>(m, vel::Material::make({0.22f, 0.22f, 0.24f, 1}));
        o.add<vel::MeshCollider>().setMesh(m->positions, m->indices);
    }
    // Dashes along the straight give a sense of speed; they are paint, without colliders.
    auto dashMesh = vel::Mesh::box({0.2f, 0.01f, 3.0f});
    // One mesh and one material serve all the dashes, which stand every 20 m from z = 10 to 2390.
    // At a height of 0.005 the 1 cm thick box rests on the asphalt and its top clears it.
    auto dashPaint = vel::Material::make({0.9f, 0.9f, 0.85f, 1}, "line");
    for (float z = 10.0f; z < tt::kStraightLength; z += 20.0f) {
        SceneObject& d = world.create("Dash");
        d.setPosition({0.0f, 0.005f, z});
        d.add<vel::MeshRenderer>(dashMesh, dashPaint).castShadows = false;
    }

    slab(world, "Grass", kGrassTag, tt::kGrassCentre, {40.0f, 0.1f, 40.0f}, 0.02f, {0.25f, 0.5f, 0.2f, 1});
    slab(world, "Dirt", kDirtTag, tt::kDirtCentre, {40.0f, 0.1f, 40.0f}, 0.02f, {0.5f, 0.38f, 0.25f, 1});

    SceneObject& ramp = world.create("Ramp");
    ramp.setTag(std::string(kStreetTag));
    // The position is half a length beyond the foot, z = 180 + 6 = 186. The slope climbs 2 m over
    // 12 m, about 9.5 degrees.
    ramp.setPosition(tt::kRampFoot + Vec3{0.0f, 0.0f, tt::kRampLength * 0.5f});
    auto rampMesh = vel::Mesh::ramp(8.0f, tt::kRampHeight, tt::kRampLength);
    ramp.add<vel::MeshRenderer>(rampMesh, vel::Material::make({0.35f, 0.35f, 0.38f, 1}, "ramp"));
    ramp.add<vel::MeshCollider>().setMesh(rampMesh->positions, rampMesh->indices);

    SceneObject& wall = world.create("Wall");
    wall.setTag("wall");
    wall.setPosition(tt::kWallCentre);
    // The height of 2 m matches the centre's height of 1 m, so the wall stands on the asphalt;
    // change one and the other must follow.
    const Vec3 wallSize{30.0f, 2.0f, 0.6f};
    wall.add<vel::MeshRenderer>(vel::Mesh::box(wallSize), vel::Material::make({0.7f, 0.3f, 0.25f, 1}, "wall"));
    wall.add<vel::BoxCollider>().setSize(wallSize);
}

void buildTestTrackEdges(World& world) {
    namespace tt = test_track;
    // These are ground plane corners: the second component of each is world z, not height.
    const vel::Vec2 min{-tt::kHalfWidth, -tt::kRunBack}, max{tt::kHalfWidth, tt::kStraightLength};
    mapBoundaryWalls(world, "Edge", min, max, 2.0f, 1.0f, {0.5f, 0.5f, 0.52f, 1});
    std::vector<Vec3> places;
    mapRoadLine(places, {0, 0, -tt::kRunBack + 10.0f}, {0, 0, tt::kStraightLength - 10.0f}, 10.0f);
    // The limits lie 1 m outside the wall rectangle, at x = ±201 and z from -601 to 2401, so a car
    // touching an edge wall still counts as inside. The road points stay 10 m short of both ends.
    mapBounds(world, min - vel::Vec2{1, 1}, max + vel::Vec2{1, 1}, tt::kFloorY, std::move(places));
}

void registerTestTrackScene(World& world) {
    world.registerScene(kTestTrackScene, "TestTrack", [](World& w) {
        buildTestTrackGround(w);
        buildTestTrackEdges(w);
        const auto cars = carTemplates();
        const int wanted = w.prefs().getInt(keys::SelectedCar, 0);
        // A stored choice outside the list falls back to the first car: with 5 cars, both -1 and 7
        // give 0. The sign is tested before the cast, as a negative number would turn into a huge
        // index.
        const size_t index = wanted >= 0 && static_cast<size_t>(wanted) < cars.size() ? static_cast<size_t>(wanted) : 0;
        SceneObject* car = w.instantiate(cars[index].templateName, test_track::kStart);
        // Without a car the scene keeps its ground and edges but gets no camera, HUD or skidmarks.
        if (!car) return;
        car->setName(std::string(kTestTrackCar));
        if (auto* vc = car->get<VehicleControl>()) {
            vc->takeControl();
            // The mode is set before the control is enabled, so it is in place from the first
            // enabled step; without the launch option the template's own mode stays.
            if (launchOptions(w).simpleControls) vc->controlMode = ControlMode::simple;
            vc->setEnabled(true);
        }
        buildTestTrackView(w, *car);
        buildSkidmarks(w);
    });
}

} // namespace game
