#include "game/content/menu_widgets.h"
#include "game/content/race_content.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/content/cyber_town_map.h"
#include "game/content/drive_ground_map.h"
#include "game/content/map_common.h"
#include "game/content/ui_theme.h"
#include "game/entry/launch.h"
#include "game/progression/avatar_badges.h"
#include "game/progression/users_avatars.h"
#include "game/race/car_race_main_collider.h"
#include "game/race/car_race_manager.h"
#include "game/race/car_race_road_collider.h"
#include "game/race/race_route.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/box_collider.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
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
using menu_ui::place;
using menu_ui::placedButton;
using menu_ui::rectOf;

namespace {

constexpr Color kArch{1.0f, 0.45f, 0.05f, 1};
constexpr Color kFinishDark{0.08f, 0.08f, 0.08f, 1};
constexpr Color kFinishLight{0.95f, 0.95f, 0.95f, 1};
constexpr float kArchHeight = 5.0f;   // m, clear height under the crossbar
constexpr float kGateDepth = 3.0f;    // m, depth of a checkpoint's trigger along the road
constexpr float kGridRow = 8.0f;      // m between rows of the start grid
constexpr float kGridColumn = 4.0f;   // m from the centre line to each column
constexpr float kGridHeight = 1.0f;   // m above the ground, as the spawn point
// The finish gets this ID too, so a gate added to or taken from the array in buildRace means
// changing this number as well.
constexpr int32_t kLastCheckpointId = 9;  // the number of checkpoints below

// A point and heading on the course's centre line.
struct Gate {
    Vec3 at;
    float yaw;  // degrees, the driving direction
};

// The four straights, in driving order: start, end and heading.
struct Straight {
    Vec2 from, to;
    float yaw;
};

// raceCentreLine and buildRace rely on the order west, north, east, south by index. Both ends are
// drawn in by the corner radius, so a side ends where its corner begins. The radius has to stay
// below both half extents, or a side would run backwards. With halfZ 175 and radius 12, the west
// side goes from z -163 to 163.
std::array<Straight, 4> straights(const RaceCourse& c) {
    const float x0 = c.centre.x - c.halfX, x1 = c.centre.x + c.halfX;
    const float z0 = c.centre.z - c.halfZ, z1 = c.centre.z + c.halfZ, r = c.cornerRadius;
    return {{{{x0, z0 + r}, {x0, z1 - r}, 0.0f},
             {{x0 + r, z1}, {x1 - r, z1}, 90.0f},
             {{x1, z1 - r}, {x1, z0 + r}, 180.0f},
             {{x1 - r, z0}, {x0 + r, z0}, 270.0f}}};
}

// A fraction of 0 is the side's start and 1 its end, so rising fractions follow the driving
// direction.
Gate gateOn(const Straight& s, float fraction, float y) {
    const Vec2 p = s.from + (s.to - s.from) * fraction;
    return {{p.x, y, p.y}, s.yaw};
}

// An arch over the road with its trigger: orange for a checkpoint, chequered for the finish.
SceneObject& buildGate(World& w, const RaceCourse& c, const Gate& g, std::string name) {
    SceneObject& gate = w.create(std::move(name));
    gate.setPose(g.at, Quat::euler(0, g.yaw, 0));
    // The posts stand 1.5 m outside the road's edges. Turning that offset by the heading keeps
    // them across the road on the east-west sides too.
    const float half = c.roadWidth * 0.5f + 1.5f;
    const Quat turn = Quat::euler(0, g.yaw, 0);
    // The name alone selects the chequered look, so the finish has to be created as exactly
    // race::kFinish.
    const bool finish = gate.name() == race::kFinish;
    for (float side : {-half, half})
        mapBlock(w, gate.name() + "Post", g.at + turn * Vec3{side, 0, 0}, {0.6f, kArchHeight + 0.8f, 0.6f}, g.yaw,
                 finish ? kFinishLight : kArch, "wall");
    // The crossbar, and a band painted across the road.
    SceneObject& bar = w.create("Crossbar", &gate);
    // The bar is 0.8 m tall and centred 5.4 m up, so it spans 5.0 to 5.8 m: the clear height below
    // it, and a top that matches the posts' height of 5.8 m.
    bar.setLocalPosition({0, kArchHeight + 0.4f, 0});
    bar.add<vel::MeshRenderer>(vel::Mesh::box({2 * half, 0.8f, 0.5f}), vel::Material::make(finish ? kFinishDark : kArch));
    const int squares = finish ? 16 : 1;
    const float cell = c.roadWidth / static_cast<float>(squares);
    auto dark = vel::Material::make(finish ? kFinishDark : kArch, "line");
    auto light = vel::Material::make(kFinishLight, "line");
    auto square = vel::Mesh::box({cell, 0.01f, finish ? cell : 0.6f});
    for (int row = 0; row < (finish ? 2 : 1); ++row)
        for (int k = 0; k < squares; ++k) {
            SceneObject& band = w.create("Band", &gate);
            // Cell k is centred k + 0.5 cells from the left edge: on a 16 m road the finish's cell
            // 0 is at x -7.5. Subtracting g.at.y cancels the gate's own height and puts the band
            // at world height 0.035.
            band.setLocalPosition({-c.roadWidth * 0.5f + cell * (static_cast<float>(k) + 0.5f), 0.035f - g.at.y,
                                   (static_cast<float>(row) - 0.5f) * cell});
            // The parity of k + row flips with a step either way, which makes the chequers. A
            // checkpoint's single band has parity 0 and so takes the arch colour.
            band.add<vel::MeshRenderer>(square, (k + row) % 2 == 0 ? dark : light).castShadows = false;
        }
    vel::BoxCollider& trigger = gate.add<vel::BoxCollider>();
    trigger.setTrigger(true);
    trigger.setSize({c.roadWidth + 2.0f, kArchHeight, kGateDepth});
    trigger.setCenter({0, kArchHeight * 0.5f - g.at.y, 0});
    return gate;
}

constexpr Vec2 kButtonSize{240, 56};

// Where the race's widgets stand (1280 x 720 layout units, right edges 160 from the screen's).
// At the right they sit under the mini-map (its frame ends 317 units down) and above the boost
// button (470 down); the invitation and the host's start go under the report line they belong to.
constexpr Vec2 kRightEdge{1, 0.5f};
constexpr Vec2 kTopCentre{0.5f, 1};
constexpr Vec2 kZoneOffer{-160, -2};       // the zone's start and join panels: 322..402 down
constexpr Vec2 kRaceButton{-160, -76};     // leave (a joiner) or cancel (the host): 408..464 down
constexpr Vec2 kUnderReport{0, -262};      // the invitation, the host's start: 262..342 down

// A small panel holding one button.
SceneObject& buttonPanel(SceneObject& root, std::string_view panelName, std::string_view buttonName,
                         std::string caption, Vec2 anchor, Vec2 at, std::function<void(CarRaceManager&)> press,
                         vel::Ref<CarRaceManager> race) {
    vel::Image& panel = vel::UiFactory::panel(root, std::string(panelName), theme::kMapPanel, {280, 80}, 12);
    place(panel.object(), anchor, at);
    vel::Button& b = vel::UiFactory::button(panel.object(), std::string(buttonName), std::move(caption), kButtonSize);
    b.onClick.add([race, press] {
        if (race) press(*race);
    });
    panel.object().setActive(false);
    return panel.object();
}

struct WinnerPlace {
    vel::Image* avatar;
    vel::Label* name;
    vel::Label* tag;
};

WinnerPlace winnerPlace(SceneObject& panel, int place, float x) {
    static const char* const kPlaces[] = {"1st", "2nd", "3rd"};
    SceneObject& column = vel::UiFactory::rect(panel, "Winner" + std::to_string(place + 1), {200, 260}).object();
    rectOf(column).position = {x, -20};
    vel::Label& rank = vel::UiFactory::label(column, "Place", kPlaces[place], {200, 40}, 30);
    rank.hAlign = vel::HAlign::Center;
    rank.fontStyle = vel::FontStyle::Bold;
    rank.color = place == 0 ? theme::kTitle : Color::white();
    rectOf(rank.object()).position = {0, 105};
    vel::Image& avatar = vel::UiFactory::image(column, "winner" + std::to_string(place + 1) + "Avatar", {96, 96});
    avatar.preserveAspect = true;
    avatar.color = Color::clear();  // nothing until a winner's picture arrives
    rectOf(avatar.object()).position = {0, 35};
    vel::Label& name = vel::UiFactory::label(column, "winner" + std::to_string(place + 1) + "Name", "", {200, 34}, 22);
    name.hAlign = vel::HAlign::Center;
    name.fontStyle = vel::FontStyle::Bold;
    name.richText = true;
    rectOf(name.object()).position = {0, -40};
    vel::Label& tag = vel::UiFactory::label(column, "winner" + std::to_string(place + 1) + "Tag", "", {200, 30}, 18);
    tag.hAlign = vel::HAlign::Center;
    tag.color = {0.75f, 0.8f, 0.85f, 1};
    rectOf(tag.object()).position = {0, -75};
    return {&avatar, &name, &tag};
}

// The race widgets, wired to the coordinator; the zone's panels are returned through `zone`.
void buildRaceHud(World& w, CarRaceManager& race, CarRaceMainCollider& zone) {
    vel::Canvas& canvas = vel::UiFactory::canvas(w, std::string(race::kCanvas));
    canvas.sortOrder = 2;
    SceneObject& root = canvas.object();
    _RaceManagerUIElements& ui = race.uIElements;
    vel::Ref<CarRaceManager> self = &race;

    vel::Label& report = vel::UiFactory::label(root, std::string(race::kTxtReport), "", {760, 80}, 26);
    report.hAlign = vel::HAlign::Center;
    report.fontStyle = vel::FontStyle::Bold;
    report.color.a = 0.0f;
    report.pointerTarget = false;
    place(report.object(), {0.5f, 1}, {0, -150});
    ui.txtReport = &report;

    vel::Label& big = vel::UiFactory::label(root, std::string(race::kTxtBigTimeStart), "", {400, 240}, 180);
    big.hAlign = vel::HAlign::Center;
    big.vAlign = vel::VAlign::Middle;
    big.fontStyle = vel::FontStyle::Bold;
    big.color = theme::kTitle;
    big.pointerTarget = false;
    place(big.object(), {0.5f, 0.5f}, {0, 60});
    big.object().setActive(false);
    ui.txtBigTimeStart = &big;

    ui.objPaneljoin = &buttonPanel(root, race::kPanelJoin, race::kBtnJoin, "Join The Race", kTopCentre, kUnderReport,
                                   [](CarRaceManager& r) { r.JoinRace(); }, self);
    ui.objPanelStartTheRace = &buttonPanel(root, race::kPanelStartTheRace, race::kBtnStartTheRace, "Start The Race",
                                           kTopCentre, kUnderReport, [](CarRaceManager& r) { r.StartTheRace(); }, self);
    SceneObject& startPanel = buttonPanel(root, race::kZoneStartPanel, race::kBtnPrepareRace, "Start A Race",
                                          kRightEdge, kZoneOffer, [](CarRaceManager& r) { r.PrepareRace(); }, self);
    SceneObject& joinPanel = buttonPanel(root, race::kZoneJoinPanel, race::kBtnZoneJoin, "Join The Race", kRightEdge,
                                         kZoneOffer, [](CarRaceManager& r) { r.JoinRace(); }, self);
    ui.objPanelStartRace = &startPanel;
    zone.objStartRacePanel = &startPanel;
    zone.objJoinRacePanel = &joinPanel;
    // The zone's message has a line of its own: leaving the zone empties it, which must not
    // take the race news of the report line with it.
    vel::Label& zoneReport = vel::UiFactory::label(root, std::string(race::kTxtZoneReport), "", {760, 40}, 22);
    zoneReport.hAlign = vel::HAlign::Center;
    zoneReport.pointerTarget = false;
    place(zoneReport.object(), {0.5f, 1}, {0, -215});
    zone.txtReport = &zoneReport;

    vel::Button& leave = placedButton(root, race::kBtnLeaveTheRace, "Leave The Race", kRightEdge, kRaceButton, kButtonSize);
    leave.onClick.add([self] {
        if (self) self->LeaveTheRace();
    });
    leave.object().setActive(false);
    ui.btnLeaveTheRace = &leave;

    // In the middle of the screen, alone: the race is over, its Close is all there is to press.
    vel::Image& winners = vel::UiFactory::panel(root, std::string(race::kPanelWinners), theme::kMapPanel, {660, 420}, 18);
    place(winners.object(), {0.5f, 0.5f}, {0, 40});
    vel::Label& caption = vel::UiFactory::label(winners.object(), "Caption", "Winners", {600, 50}, 36);
    caption.hAlign = vel::HAlign::Center;
    caption.fontStyle = vel::FontStyle::Bold;
    caption.color = theme::kTitle;
    rectOf(caption.object()).position = {0, 170};
    const WinnerPlace p1 = winnerPlace(winners.object(), 0, 0), p2 = winnerPlace(winners.object(), 1, -215),
                      p3 = winnerPlace(winners.object(), 2, 215);
    ui.winner1Avatar = p1.avatar, ui.winner1Name = p1.name, ui.winner1Tag = p1.tag;
    ui.winner2Avatar = p2.avatar, ui.winner2Name = p2.name, ui.winner2Tag = p2.tag;
    ui.winner3Avatar = p3.avatar, ui.winner3Name = p3.name, ui.winner3Tag = p3.tag;
    vel::Button& close = vel::UiFactory::button(winners.object(), std::string(race::kBtnCloseWinners), "Close", {180, 50});
    close.padBack = true;  // B on a game controller
    rectOf(close.object()).position = {0, -170};
    vel::Ref<SceneObject> winnersRef = &winners.object();
    close.onClick.add([winnersRef] {
        if (winnersRef) winnersRef->setActive(false);
    });
    winners.object().setActive(false);
    ui.objPanelWinners = &winners.object();

    // Cancels a race this device hosts; after a race it closes the winners panel too.
    vel::Button& cancel = placedButton(root, race::kBtnCancelRace, "Cancel Race", kRightEdge, kRaceButton, kButtonSize);
    cancel.onClick.add([self, winnersRef] {
        if (self) self->CancelTheRace();
        if (winnersRef) winnersRef->setActive(false);
    });
    cancel.object().setActive(false);
    ui.btnCancelRace = &cancel;
}

} // namespace

// Measured from the spawn's z, checkpoint 9 is at -50, the zone covers -45 to 45 and the start
// line is at 90. The grid's last row is 38 m behind that line, at 52, so it is clear of the zone.
RaceCourse driveGroundRaceCourse() {
    namespace dg = drive_ground;
    RaceCourse c;
    c.centre = {0, 0, 0};
    c.halfX = dg::kLoopHalfX;
    c.halfZ = dg::kLoopHalfZ;
    c.cornerRadius = 90.0f;
    c.roadWidth = dg::kLoopWidth;
    c.startZ = dg::kSpawn.z + 90.0f;
    c.lastCheckpointZ = dg::kSpawn.z - 50.0f;
    c.zoneCentre = {dg::kSpawn.x, 3.0f, dg::kSpawn.z};
    c.zoneSize = {44.0f, 6.0f, 90.0f};
    return c;
}

RaceCourse cyberTownRaceCourse() {
    namespace ct = cyber_town;
    // The boulevard north, the third street east, down the fifth avenue and back along the
    // third street from the south.
    constexpr float east = 163.0f, north = 175.0f;
    RaceCourse c;
    // Half of 163 as both centre and half extent puts the west side at x 0 and the east side at x
    // 163; the north and south sides lie at z 175 and -175.
    c.centre = {east * 0.5f, 0, 0};
    c.halfX = east * 0.5f;
    c.halfZ = north;
    c.cornerRadius = 12.0f;
    c.roadWidth = ct::kStreetWidth;
    // From the spawn's z, the zone ends at 45, checkpoint 9 is at 65, the grid's last row at 92
    // and this line at 130, so here the checkpoint comes after the zone.
    c.startZ = ct::kSpawn.z + 130.0f;
    c.lastCheckpointZ = ct::kSpawn.z + 65.0f;
    c.zoneCentre = {ct::kSpawn.x, 3.0f, ct::kSpawn.z};
    c.zoneSize = {40.0f, 6.0f, 90.0f};
    return c;
}

// Each piece adds its first point but not its last, because the next piece starts there. The start
// point is not repeated at the end either, so a reader of the line has to join the last point to
// the first. step must be above zero, as lengths are divided by it.
std::vector<Vec3> raceCentreLine(const RaceCourse& c, float step) {
    std::vector<Vec3> line;
    const auto s = straights(c);
    const float y = c.centre.y + kGridHeight;
    auto straight = [&](Vec2 a, Vec2 b) {
        // Rounding up keeps the spacing at or below step: 20 m at a step of 6 gives 4 pieces of 5
        // m. The minimum of 1 keeps a piece of no length from dividing by zero.
        const int n = std::max(1, static_cast<int>(std::ceil((b - a).length() / step)));
        for (int k = 0; k < n; ++k) {
            const Vec2 p = a + (b - a) * (static_cast<float>(k) / static_cast<float>(n));
            line.push_back({p.x, y, p.y});
        }
    };
    // From the start line up the west side, then each corner (clockwise from above) and straight.
    const float x0 = c.centre.x - c.halfX;
    straight({x0, c.startZ}, s[0].to);
    for (int i = 0; i < 4; ++i) {
        const Straight& a = s[static_cast<size_t>(i)];
        const Straight& b = s[static_cast<size_t>((i + 1) % 4)];
        // The corner's centre: level with the end of a vertical straight and the start of a
        // horizontal one.
        const bool vertical = a.from.x == a.to.x;
        const Vec2 mid = vertical ? Vec2{b.from.x, a.to.y} : Vec2{a.to.x, b.from.y};
        // The angle of the corner's entry point seen from its centre. A quarter turn is then taken
        // off it in steps, since falling angles run clockwise here: the first corner goes from 180
        // degrees to 90.
        const float a0 = std::atan2(a.to.y - mid.y, a.to.x - mid.x);
        const float arc = c.cornerRadius * vel::kPi * 0.5f;
        // At a step of 6, a radius of 12 gives 18.85 m of arc and so 4 points; a radius of 90
        // gives 141.4 m and 24 points.
        const int n = std::max(2, static_cast<int>(std::ceil(arc / step)));
        for (int k = 0; k < n; ++k) {
            const float t = a0 - 0.5f * vel::kPi * static_cast<float>(k) / static_cast<float>(n);
            line.push_back({mid.x + c.cornerRadius * std::cos(t), y, mid.y + c.cornerRadius * std::sin(t)});
        }
        // The west side is left out after the last corner: its part up to the start line is added
        // below, and the rest was added before the loop.
        if (i < 3) straight(b.from, b.to);
    }
    straight(s[0].from, {x0, c.startZ});
    return line;
}

void buildRace(World& w, const RaceCourse& c) {
    // The winners panel's pictures and titles come from the avatar table.
    if (!w.findFirst<UsersAvatars>(true)) buildAvatarTable(w);

    SceneObject& coordinator = w.create(std::string(race::kCoordinator));
    coordinator.add<vel::NetworkView>().setViewId(CarRaceManager::kViewId);
    CarRaceManager& manager = coordinator.add<CarRaceManager>();
    if (const auto& driver = launchOptions(w).raceDriver) driver(coordinator);

    // The grid behind the start line, two columns, facing the road: 0 the host, 1 beside it.
    const float x0 = c.centre.x - c.halfX;
    for (int i = 0; i < race::kStartPositions; ++i) {
        SceneObject& p = w.create(std::string(race::kStartPosition) + std::to_string(i), &coordinator);
        const float column = i % 2 == 0 ? -kGridColumn : kGridColumn;
        const float row = static_cast<float>(i / 2);
        p.setPose({x0 + column, c.centre.y + kGridHeight, c.startZ - 6.0f - kGridRow * row}, Quat::identity());
        manager.raceStartPositions.emplace_back(&p);
    }

    SceneObject& zoneObject = w.create(std::string(race::kStartZone));
    zoneObject.setPosition(c.zoneCentre);
    vel::BoxCollider& zoneBox = zoneObject.add<vel::BoxCollider>();
    zoneBox.setTrigger(true);
    zoneBox.setSize(c.zoneSize);
    CarRaceMainCollider& zone = zoneObject.add<CarRaceMainCollider>();

    // The route: checkpoints 1..8 spread over the straights, 9 on the run-in, the finish with
    // the last checkpoint's number on the start line.
    SceneObject& routeObject = w.create(std::string(race::kRoute));
    RaceRoute& route = routeObject.add<RaceRoute>();
    route.centreLine = raceCentreLine(c);
    route.roadWidth = c.roadWidth;
    const auto s = straights(c);
    const float y = c.centre.y;
    const Straight west{{x0, c.startZ}, s[0].to, 0.0f};
    const Gate gates[] = {gateOn(west, 0.5f, y),       gateOn(s[1], 1.0f / 3, y), gateOn(s[1], 2.0f / 3, y),
                          gateOn(s[2], 0.25f, y),      gateOn(s[2], 0.5f, y),     gateOn(s[2], 0.75f, y),
                          gateOn(s[3], 1.0f / 3, y),   gateOn(s[3], 2.0f / 3, y), {{x0, y, c.lastCheckpointZ}, 0.0f}};
    int id = 0;
    for (const Gate& g : gates) {
        ++id;
        SceneObject& gate = buildGate(w, c, g, std::string(race::kCheckpoint) + std::to_string(id));
        gate.setParent(&routeObject, true);
        gate.add<CarRaceRoadCollider>().ID = id;
    }
    SceneObject& finish = buildGate(w, c, {{x0, y, c.startZ}, 0.0f}, std::string(race::kFinish));
    finish.setParent(&routeObject, true);
    CarRaceRoadCollider& line = finish.add<CarRaceRoadCollider>();
    line.isFinal = true;
    line.ID = kLastCheckpointId;

    buildRaceHud(w, manager, zone);
}

} // namespace game
