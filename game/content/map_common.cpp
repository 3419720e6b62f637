/*
 * Assembles a map scene from parts: ground, road, walls and ramps, the light, the keeper of the
 * bounds, and the play scene with camera, HUD and controller. The solid pieces pair what is drawn
 * with a collider of the same shape, so cars touch what the player sees; the upper barriers are
 * the exception, with a collider alone. The scenery layer ties the parts together: the chase
 * camera's line of sight tests it, and MapBounds uses it to tell an obstacle from the road.
 * buildMapGameScene creates its widgets first and the controller after them, since the controller
 * is handed their addresses.
 */
#include "game/content/map_common.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/content/car_hud.h"
#include "game/content/cars.h"
#include "game/content/map_bounds.h"
#include "game/content/menu_widgets.h"
#include "game/content/services_panels.h"
#include "game/content/skidmarks_content.h"
#include "game/content/ui_theme.h"
#include "game/gamescene/game_center.h"
#include "game/entry/player_prefs.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/world/settings_ranges.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/animator.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/render_settings.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::Quat;
using vel::SceneObject;
using vel::Vec2;
using vel::Vec3;
using vel::World;
using menu_ui::rectOf;
using menu_ui::topLeftLabel;

namespace {


// Takes the positions and indices of the mesh it is given, so a mesh that is also drawn is touched
// exactly where it is seen. The mesh must be complete before this call.
void withCollider(SceneObject& o, const std::shared_ptr<vel::Mesh>& m) {
    o.add<vel::MeshCollider>().setMesh(m->positions, m->indices);
}

} // namespace

SceneObject& mapGround(World& w, std::string name, std::string_view tag, Vec3 centre, float width, float depth,
                       int cells, Color color, int tiles) {
    SceneObject& o = w.create(name);
    o.setTag(std::string(tag));
    o.setPosition(centre);
    // This full-size mesh always shapes the collider; it is drawn too only when the ground is not
    // split into tiles. One collider leaves no seams between tiles for the wheels to meet.
    auto m = vel::Mesh::plane(width, depth, cells);
    auto material = vel::Material::make(color, std::string(tag));
    if (tiles <= 1) {
        o.add<vel::MeshRenderer>(m, material);
    } else {
        // Keeps the density of quads about the same as in the whole: 40 cells over 4 tiles give 10
        // a side for each piece. With fewer cells than tiles the division gives 0, which is raised
        // to 1.
        const int per = std::max(1, cells / tiles);
        auto piece = vel::Mesh::plane(width / static_cast<float>(tiles), depth / static_cast<float>(tiles), per);
        for (int i = 0; i < tiles; ++i)
            for (int k = 0; k < tiles; ++k) {
                SceneObject& t = w.create(name, &o);
                // Centres the pieces round the parent's origin. For a width of 100 and 4 tiles, i
                // = 0 gives 100 * (0.125 - 0.5) = -37.5 and i = 3 gives 37.5; each piece is 25
                // wide, so together they reach from -50 to 50.
                t.setLocalPosition({width * ((static_cast<float>(i) + 0.5f) / static_cast<float>(tiles) - 0.5f), 0.0f,
                                    depth * ((static_cast<float>(k) + 0.5f) / static_cast<float>(tiles) - 0.5f)});
                t.add<vel::MeshRenderer>(piece, material);
            }
    }
    withCollider(o, m);
    return o;
}

SceneObject& mapRoadLoop(World& w, std::string name, std::string_view tag, const std::vector<Vec2>& path, float width,
                         float y, Color color) {
    auto m = std::make_shared<vel::Mesh>();
    m->name = name;
    // The path must not be empty, since the points are indexed modulo n. The first point need not
    // be repeated at the end: the loop closes itself.
    const size_t n = path.size();
    const float half = width * 0.5f;
    float along = 0.0f;
    // Runs once more than there are points, so the first point gets a second pair of vertices at
    // the end. Sharing the first pair would make the texture run backwards over the last segment,
    // from nearly the whole length to 0. Four points give five pairs.
    for (size_t i = 0; i <= n; ++i) {
        const Vec2 p = path[i % n];
        const Vec2 prev = path[(i + n - 1) % n], next = path[(i + 1) % n];
        // The edge offset follows the mean direction of the two neighbouring segments.
        Vec2 d = next - prev;
        const float len = d.length();
        // The two neighbours can coincide, as they do on a path of two points; a fixed direction
        // then avoids a division by zero.
        d = len > 0.0f ? d / len : Vec2{0, 1};
        // The y of these Vec2 is the world's z. Heading along +z, d = (0, 1) gives right = (1, 0),
        // which is +x.
        const Vec2 right{d.y, -d.x};
        if (i > 0) along += (p - path[(i - 1) % n]).length();
        m->positions.push_back({p.x - right.x * half, y, p.y - right.y * half});
        m->positions.push_back({p.x + right.x * half, y, p.y + right.y * half});
        m->normals.push_back(Vec3::up());
        m->normals.push_back(Vec3::up());
        // Length is counted in road widths: 20 m along a road 10 m wide gives 2, so a square
        // texture keeps its proportions whatever the width.
        m->uvs.push_back({0, along / width});
        m->uvs.push_back({1, along / width});
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t l0 = 2 * i, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
        // Two triangles for each segment, both wound so that the face points up, like the normals
        // above. The last segment reaches the extra pair: with n = 4, i = 3 uses vertices 6 to 9.
        m->indices.insert(m->indices.end(), {l0, l1, r1, l0, r1, r0});
    }
    m->recalculateBounds();
    SceneObject& o = w.create(std::move(name));
    o.setTag(std::string(tag));
    o.add<vel::MeshRenderer>(m, vel::Material::make(color, std::string(tag)));
    withCollider(o, m);
    return o;
}

void mapBoundaryWalls(World& w, std::string_view prefix, float half, float height, float thickness, Color color) {
    mapBoundaryWalls(w, prefix, {-half, -half}, {half, half}, height, thickness, color);
}

void mapBoundaryWalls(World& w, std::string_view prefix, Vec2 min, Vec2 max, float height, float thickness,
                      Color color) {
    const std::string p(prefix);
    const Vec2 mid = (min + max) * 0.5f;
    const float sx = max.x - min.x, sz = max.y - min.y;
    struct Side {
        const char* name;
        // The north and south walls reach 1 m past each end, which closes the corners for walls up
        // to 2 m thick. Each wall is centred on the edge of the rectangle, so half its thickness
        // stands inside.
        Vec3 foot, size;
    } sides[] = {{"North", {mid.x, 0, max.y}, {sx + 2, height, thickness}},
                 {"South", {mid.x, 0, min.y}, {sx + 2, height, thickness}},
                 {"East", {max.x, 0, mid.y}, {thickness, height, sz}},
                 {"West", {min.x, 0, mid.y}, {thickness, height, sz}}};
    for (const Side& side : sides) {
        mapBlock(w, p + side.name, side.foot, side.size, 0.0f, color);
        // Above the wall, unseen, up to where no jump reaches: a boosted car off a ramp clears a
        // wall of a few metres. Off the scenery layer, so the chase camera sees through it.
        SceneObject& barrier = w.create(p + side.name + "Barrier");
        barrier.setTag("wall");
        // The barrier starts where the visible wall ends. For a wall 4 m high it is 116 m tall
        // with its centre at 62, so it spans 4 to 120. The wall must be lower than kBarrierTop for
        // the size to stay positive.
        const Vec3 size{side.size.x, map::kBarrierTop - height, side.size.z};
        barrier.setPosition({side.foot.x, height + size.y * 0.5f, side.foot.z});
        barrier.add<vel::BoxCollider>().setSize(size);
    }
}

MapBounds& mapBounds(World& w, Vec2 min, Vec2 max, float floorY, std::vector<Vec3> safePlaces) {
    MapBounds& b = w.create(std::string(map::kMapBounds)).add<MapBounds>();
    b.boundsMin = min;
    b.boundsMax = max;
    b.floorY = floorY;
    b.safePlaces = std::move(safePlaces);
    return b;
}

// Points are appended in travel order, and roadHeadingAt relies on that: it reads the heading from
// list neighbours no more than MapBounds::kRoadStep apart. A larger spacing could leave places
// without a heading.
void mapRoadLine(std::vector<Vec3>& out, Vec3 from, Vec3 to, float spacing) {
    const float length = Vec3::distance(from, to);
    // Rounded up, so that the steps never exceed the spacing: 25 m at a spacing of 10 gives 3
    // steps of 8.33 m and 4 points. The minimum of 1 avoids 0 / 0 when both ends coincide; that
    // point is then added twice. The spacing must be above zero.
    const int n = std::max(1, static_cast<int>(std::ceil(length / spacing)));
    for (int i = 0; i <= n; ++i) out.push_back(Vec3::blend(from, to, static_cast<float>(i) / static_cast<float>(n)));
}

SceneObject& mapBlock(World& w, std::string name, Vec3 foot, Vec3 size, float yaw, Color color, std::string_view tag) {
    SceneObject& o = w.create(std::move(name));
    o.setTag(std::string(tag));
    o.setLayer(map::kSceneryLayer);
    // The box is centred on its object, so the object is raised by half the height to stand on the
    // foot point.
    o.setPose({foot.x, foot.y + size.y * 0.5f, foot.z}, Quat::euler(0, yaw, 0));
    o.add<vel::MeshRenderer>(vel::Mesh::box(size), vel::Material::make(color));
    o.add<vel::BoxCollider>().setSize(size);
    return o;
}

SceneObject& mapRamp(World& w, std::string name, Vec3 foot, float yaw, float width, float height, float length,
                     Color color) {
    SceneObject& o = w.create(std::move(name));
    o.setTag(std::string(kStreetTag));
    o.setLayer(map::kSceneryLayer);
    const Quat turn = Quat::euler(0, yaw, 0);
    // The foot is the middle of the low edge while the pose sets the middle of the ramp, so it is
    // moved forward by half the length, in the turned direction. With yaw 90 and a length of 8,
    // the centre lies 4 m along +x from the foot.
    o.setPose(foot + turn * Vec3{0, 0, length * 0.5f}, turn);
    auto m = vel::Mesh::ramp(width, height, length);
    o.add<vel::MeshRenderer>(m, vel::Material::make(color, "ramp"));
    withCollider(o, m);
    return o;
}

void mapSunAndSky(World& w, Vec3 sunEuler, float intensity, Color sunColor) {
    // These settings belong to the world, so a second call would replace the sky and the sun set
    // here, while the first light would stay in the scene and go on shining.
    auto& look = w.system<vel::RenderSettings>();
    look.sky = vel::Material::makeSky();
    SceneObject& sun = w.create("Sun");
    sun.setRotation(Quat::euler(sunEuler));
    vel::Light& light = sun.add<vel::Light>(vel::LightType::Directional);
    light.intensity = intensity;
    light.color = sunColor;
    look.sun = &light;
    look.nightLight = {0.5f, 0.55f, 0.72f, 1};
}

GameCenter& buildMapGameScene(World& w, Vec3 spawn) {
    SceneObject& spawnPoint = w.create(std::string(map::kSpawnPoint));
    spawnPoint.setPosition(spawn);

    // The chase camera waits behind the spawn point until the car arrives.
    SceneObject& eye = w.create("Main Camera");
    eye.setTag(vel::Camera::kMainCameraTag);
    eye.setPose(spawn + Vec3{0.0f, 3.0f, -9.0f}, Quat::euler(12, 0, 0));
    // Two stored settings with similar names: this one is how far the camera sees, the one read
    // below is how far it follows behind the car.
    eye.add<vel::Camera>().farClip = storedSetting(w.prefs(), keys::CameraDistance, kCameraDistanceRange);
    eye.add<vel::AudioListener>();
    VehicleCamera& chase = eye.add<VehicleCamera>();
    chase.distance = storedSetting(w.prefs(), keys::CameraDistanceFromVehicle, kFollowDistanceRange);
    // A mask has one bit for each layer, so this is bit 9 alone. The ground and the unseen
    // barriers are not on that layer and do not block the view.
    chase.lineOfSightMask = 1u << map::kSceneryLayer;
    const CarHud hud = buildCarHud(w, chase);
    buildSkidmarks(w);

    // The game HUD: ping, frames per second and online users at the top left, the joined and
    // left messages under them, the score pick-up banner at the top centre.
    vel::Canvas& canvas = vel::UiFactory::canvas(w, std::string(map::kHudCanvas));
    canvas.sortOrder = 1;
    SceneObject& root = canvas.object();
    vel::Image& box = vel::UiFactory::panel(root, "HudInfo", theme::kHudStrip, {250, 96}, 10);
    box.pointerTarget = false;
    // Anchored to the top left corner with y growing upwards, so the offset of -16 moves the strip
    // down from the edge.
    rectOf(box.object()).anchorAt({0, 1});
    rectOf(box.object()).position = {16, -16};
    SceneObject& info = box.object();
    topLeftLabel(info, "PingCaption", "Ping", {12, -8}, {70, 26}, 18).color = {0.7f, 0.75f, 0.8f, 1};
    vel::Label& ping = topLeftLabel(info, std::string(map::kTxtPing), " - ", {84, -8}, {60, 26}, 18);
    topLeftLabel(info, "FpsCaption", "FPS", {140, -8}, {50, 26}, 18).color = {0.7f, 0.75f, 0.8f, 1};
    vel::Label& fps = topLeftLabel(info, std::string(map::kTxtFPS), "", {190, -8}, {60, 26}, 18);
    vel::Label& users = topLeftLabel(info, std::string(map::kTxtOnlinePlayers), "Offline", {12, -40}, {230, 26}, 20);
    users.fontStyle = vel::FontStyle::Bold;

    SceneObject& online = w.create(std::string(map::kOnlineObjs), &root);
    // The group covers the whole canvas, so its children are placed from the same corners as those
    // of the root, and one object switches them all.
    online.add<vel::UiRect>().stretch();
    vel::Label& badge = topLeftLabel(online, "OnlineBadge", "ONLINE", {16, -116}, {120, 22}, 16);
    badge.color = {0.3f, 1.0f, 0.4f, 1};
    badge.fontStyle = vel::FontStyle::Bold;

    vel::Label& joined = topLeftLabel(root, std::string(map::kTxtUserJoined), "", {18, -140}, {520, 220}, 20);
    // Starts fully transparent but active, so the label is there for the controller, and its alpha
    // must be raised before a message can be seen.
    joined.color.a = 0.0f;

    // Text only: nothing shows until a score source sets the message.
    vel::Image& banner = vel::UiFactory::panel(root, std::string(map::kScoreGet), Color::clear(), {420, 56}, 12);
    banner.pointerTarget = false;
    rectOf(banner.object()).anchorAt({0.5f, 1});
    rectOf(banner.object()).position = {0, -112};  // below the banner advertisement's place
    vel::Animator& pop = banner.object().add<vel::Animator>();
    pop.playTrigger = "GET";
    vel::Label& scoreText = vel::UiFactory::label(banner.object(), "uiScoreGetText", "", {400, 48}, 26);
    scoreText.hAlign = vel::HAlign::Center;
    scoreText.vAlign = vel::VAlign::Middle;
    scoreText.fontStyle = vel::FontStyle::Bold;
    scoreText.color = {1.0f, 0.85f, 0.2f, 1};
    vel::AudioSource& chime = banner.object().add<vel::AudioSource>();
    chime.clip = vel::ClipGenerator::pickupChime();
    // Otherwise the chime would sound when the scene starts, before anything is scored.
    chime.playOnStart = false;

    // The connection-error panel, shown by the connection manager when the link drops.
    vel::Image& panel = vel::UiFactory::panel(root, std::string(map::kErrorPanel), {0.02f, 0.02f, 0.04f, 0.85f},
                                              {560, 240}, 16);
    SceneObject& errorPanel = panel.object();
    vel::Label& title = vel::UiFactory::label(errorPanel, "Title", "Connection Lost", {520, 44}, 32);
    title.hAlign = vel::HAlign::Center;
    title.fontStyle = vel::FontStyle::Bold;
    rectOf(title.object()).position = {0, 70};
    vel::Label& hint = vel::UiFactory::label(errorPanel, "Hint", "Check your internet connection, then reconnect.",
                                             {520, 40}, 20);
    hint.hAlign = vel::HAlign::Center;
    rectOf(hint.object()).position = {0, 20};
    vel::Button& reconnect = vel::UiFactory::button(errorPanel, std::string(map::kBtnReconnect), "Reconnect", {240, 60});
    rectOf(reconnect.object()).position = {0, -60};
    // Hidden only after its children are built; the controller gets the panel below and can show
    // it.
    errorPanel.setActive(false);

    GameCenter& gc = w.create(std::string(map::kGameCenter)).add<GameCenter>();
    // The controller depends on these links to the objects built above, so a new widget it is to
    // drive must be created before this point and linked here.
    gc.spwanLocation = &spawnPoint;
    gc.internetConnectionErrorPanel = &errorPanel;
    for (const CarTemplateInfo& car : carTemplates()) gc.cars.emplace_back(car.templateName);
    gc.txtPing = &ping;
    gc.txtFPS = &fps;
    gc.txtOnlinePlayers = &users;
    gc.camera = &chase;
    gc.driver = hud.driver;
    gc.txtUserJoined = &joined;
    gc.onlineObjs = &online;
    gc.onlineBadge = &badge.object();
    gc.uiScoreGetAnimator = &pop;
    gc.uiScoreGetText = &scoreText;
    gc.scoreGetAudio = &chime;
    // The button keeps this handler and may outlive the controller. The Ref is tested before use,
    // so a click after the controller is gone does nothing, where a plain pointer would dangle.
    vel::Ref<GameCenter> self = &gc;
    reconnect.onClick.add([self] {
        if (self) self->Reconnect();
    });
    buildSceneAds(w);
    return gc;
}

} // namespace game
