#include "game/content/garage.h"

#include <array>
#include <memory>
#include <vector>
#include <string>

#include "game/content/garage_upgrades.h"
#include "game/content/menu_widgets.h"
#include "game/entry/player_prefs.h"
#include "game/progression/avatar_badges.h"
#include "game/progression/color_btn.h"
#include "game/progression/player_selector.h"
#include "game/progression/users_avatars.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_listener.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/physics/rigid_body.h"
#include "platform/prefs/prefs.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/bitmap.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/sprite.h"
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

namespace {

// White, black and red for everyone; the rest as the player climbs.
constexpr std::array<PaintSwatch, 8> kSwatches{{
    {{0.95f, 0.95f, 0.95f, 1}, 0},
    {{0.06f, 0.06f, 0.07f, 1}, 0},
    {{0.80f, 0.06f, 0.08f, 1}, 0},
    {{0.98f, 0.50f, 0.08f, 1}, 2},
    {{0.10f, 0.62f, 0.25f, 1}, 5},
    {{0.98f, 0.85f, 0.10f, 1}, 10},
    {{0.45f, 0.15f, 0.70f, 1}, 20},
    {{0.83f, 0.69f, 0.22f, 1}, 50},
}};

constexpr Vec3 kTurntable{0, 0, 0};
constexpr float kTurntableRadius = 4.2f;
constexpr Vec2 kSwatchSize{64, 64};
constexpr float kSwatchGap = 14;

// A padlock, painted by our own code: shackle ring over a rounded body.
std::shared_ptr<vel::Sprite> padlock() {
    constexpr int s = 64;
    vel::Bitmap b(s, s, Color::clear());
    const Color metal{0.92f, 0.92f, 0.95f, 1};
    b.ring(s * 0.5f, s * 0.36f, s * 0.22f, s * 0.14f, metal);
    b.fillRect(s * 0.20f, s * 0.36f, s * 0.60f, s * 0.04f, Color::clear());
    b.fillRoundedRect(s * 0.18f, s * 0.40f, s * 0.64f, s * 0.46f, s * 0.08f, metal);
    // The keyhole, a dot with a slot below it, goes on after the body, which would otherwise paint
    // over it.
    b.fillCircle(s * 0.5f, s * 0.60f, s * 0.06f, {0.25f, 0.25f, 0.3f, 1});
    b.fillRect(s * 0.47f, s * 0.60f, s * 0.06f, s * 0.14f, {0.25f, 0.25f, 0.3f, 1});
    return vel::Sprite::make(std::move(b), "padlock");
}

// Height of the car's origin above its wheels' contact points, from its wheel models.
float rideHeight(SceneObject& car) {
    // A wheel model's local y is its centre's height relative to the car's origin, and the ground
    // is one radius below that centre. So the origin stands Radius - y above the ground: a radius
    // of 0.35 with the wheel at y = -0.20 gives 0.55, at y = 0.05 it gives 0.30. Only the front
    // right wheel is asked; a car without the control or that wheel gets a flat 0.6.
    auto* vc = car.get<VehicleControl>();
    if (!vc || !vc->carWheels.wheels.frontRight) return 0.6f;
    return vc->carWheels.setting.Radius - vc->carWheels.wheels.frontRight->localPosition().y;
}

// Makes one show car below the root, or returns null when the template cannot be instantiated,
// which the caller logs. The car is placed twice, since rideHeight can only measure the wheels
// once the instance exists.
SceneObject* garageCar(World& world, SceneObject& root, const CarTemplateInfo& info) {
    SceneObject* car = world.instantiate(info.templateName, kTurntable, Quat::identity(), &root);
    if (!car) return nullptr;
    car->setLocalPosition(kTurntable + Vec3{0, rideHeight(*car), 0});
    // A show car: it stands still on the turntable and never talks to the room service.
    if (auto* body = car->get<vel::RigidBody>()) body->setKinematic(true);
    if (auto* vc = car->get<VehicleControl>()) vc->setEnabled(false);
    // A car may carry several views, so all of them are switched off, not just the first.
    for (auto* view : car->getAll<vel::NetworkView>()) view->setEnabled(false);
    ensureColorPainter(*car, info.vehicleID, kCarBodyPart);
    // Hidden until the carousel shows it: a car's painter starts when it is first shown.
    car->setActive(false);
    return car;
}

void buildStage(World& world, SceneObject& root) {
    SceneObject& floor = world.create("Turntable", &root);
    floor.setLocalPosition(kTurntable + Vec3{0, -0.05f, 0});
    auto& fr = floor.add<vel::MeshRenderer>(vel::Mesh::cylinder(kTurntableRadius, 0.1f, 48),
                                            vel::Material::make({0.16f, 0.17f, 0.19f, 1}, "turntable"));
    // Matte enough that the spot overhead makes no bright highlight that turns with the table.
    fr.material()->smoothness = 0.2f;

    SceneObject& light = world.create(std::string(garage::kLight), &root);
    light.setLocalPosition(kTurntable + Vec3{0, 6.0f, 0});
    light.setLocalRotation(Quat::euler(90, 0, 0));  // straight down
    vel::Light& spot = light.add<vel::Light>(vel::LightType::Spot);
    spot.intensity = 3.0f;
    spot.range = 14.0f;
    spot.spotAngle = 75.0f;
    spot.color = {1.0f, 0.97f, 0.92f, 1};

    // A soft fill from the camera's side so the flanks do not go black.
    SceneObject& fill = world.create("GarageFillLight", &root);
    fill.setLocalPosition(kTurntable + Vec3{-3.0f, 2.5f, 4.0f});
    vel::Light& fl = fill.add<vel::Light>(vel::LightType::Point);
    fl.intensity = 1.2f;
    fl.range = 12.0f;

    SceneObject& rig = world.create(std::string(garage::kCameraRig), &root);
    rig.setLocalPosition(kTurntable + Vec3{0, 0.7f, 0});
    rig.setLocalRotation(Quat::euler(0, 150, 0));  // front three-quarter view
    SceneObject& cam = world.create(std::string(garage::kCamera), &rig);
    // Off to the side of the pivot, so the car stands left of the car panel on the right.
    const Vec3 eye{1.5f, 1.7f, -7.2f};
    cam.setLocalPosition(eye);
    cam.setLocalRotation(Quat::lookRotation(Vec3{1.5f, -0.2f, 0} - eye));
    vel::Camera& c = cam.add<vel::Camera>();
    c.fieldOfView = 50.0f;
    c.farClip = 200.0f;
    c.clearMode = vel::ClearMode::Color;
    c.clearColor = {0.09f, 0.10f, 0.13f, 1};
    cam.setTag(vel::Camera::kMainCameraTag);
    cam.add<vel::AudioListener>();
}

// Fills the row with one button per entry of kSwatches. Each is an image with its own Button, a
// lock cover as its child and a ColorBTN, which is handed the cover, the level label and the
// required level, so those are built before it.
void buildSwatches(SceneObject& panel, PlayerSelector& selector) {
    // Eight swatches and seven gaps: 8 * 78 - 14 = 610 wide. The last gap is taken off, otherwise
    // the centred row would look shifted to the left.
    vel::UiRect& row = vel::UiFactory::rect(panel, std::string(garage::kSwatchRow),
                                            {kSwatches.size() * (kSwatchSize.x + kSwatchGap) - kSwatchGap, kSwatchSize.y});
    place(row.object(), {0.5f, 0.0f}, {0, 100});
    auto lock = padlock();
    for (size_t i = 0; i < kSwatches.size(); ++i) {
        vel::Image& img = vel::UiFactory::image(row.object(), "Swatch" + std::to_string(i), kSwatchSize);
        img.color = kSwatches[i].color;
        img.cornerRadius = 10;
        place(img.object(), {0.0f, 0.5f}, {i * (kSwatchSize.x + kSwatchGap), 0});
        // With the pivot on the left edge the offset is where a swatch begins: the second at 78,
        // the last at 546, ending at 610 with the row.
        img.object().get<vel::UiRect>()->pivot = {0.0f, 0.5f};
        vel::Button& click = img.object().add<vel::Button>();

        // The lock covers the swatch and says the level it needs.
        vel::Image& cover = vel::UiFactory::panel(img.object(), std::string(garage::kSwatchLock), {0, 0, 0, 0.6f},
                                                  kSwatchSize, 10);
        vel::Image& icon = vel::UiFactory::image(cover.object(), "Padlock", {26, 26});
        icon.sprite = lock;
        icon.pointerTarget = false;
        place(icon.object(), {0.5f, 0.5f}, {0, 10});
        // "Lv" and the level the swatch opens at.
        vel::Label& lv = vel::UiFactory::label(cover.object(), "LevelCaption", "Lv", {28, 22}, 14);
        lv.hAlign = vel::HAlign::Right;
        lv.pointerTarget = false;
        lv.color = {0.8f, 0.8f, 0.85f, 1};
        place(lv.object(), {0.5f, 0.0f}, {-15, 9});
        vel::Label& lvl = vel::UiFactory::label(cover.object(), std::string(garage::kSwatchLevel), "", {30, 22}, 16);
        lvl.hAlign = vel::HAlign::Left;
        lvl.pointerTarget = false;
        place(lvl.object(), {0.5f, 0.0f}, {16, 9});
        // The cover lets the tap through to the swatch, which then refuses it while locked.
        cover.pointerTarget = false;

        ColorBTN& swatch = img.object().add<ColorBTN>();
        swatch.lockicon = &cover.object();
        swatch.lvlRequire = &lvl;
        swatch.requredLVL = kSwatches[i].requiredLevel;
        vel::Ref<PlayerSelector> sel = &selector;
        vel::Ref<ColorBTN> self = &swatch;
        // The handler outlives this call, so it copies the two refs and captures none of the local
        // references.
        click.onClick.add([sel, self] {
            if (self) self->ChangeColor(sel.get());
        });
    }
}

} // namespace

std::span<const PaintSwatch> garageSwatches() { return kSwatches; }

void buildGarage(World& world, SceneObject& uiParent, std::span<const CarTemplateInfo> cars) {
    SceneObject& root = world.create(std::string(garage::kRoot));
    buildStage(world, root);
    // The menu's level and title displays look their avatars up here.
    if (!world.findFirst<UsersAvatars>(true)) buildAvatarTable(world);

    SceneObject& selectorObject = world.create(std::string(garage::kSelector), &root);
    PlayerSelector& selector = selectorObject.add<PlayerSelector>();
    for (const CarTemplateInfo& info : cars) {
        SceneObject* car = garageCar(world, root, info);
        if (!car) world.log().error("garage: no car template '" + std::string(info.templateName) + "'");
        // A missing template keeps its place, so indices still match "SelectedCar".
        selector.cars.push_back(car);
    }

    // The screen: open hides every other widget of the parent, back shows them again.
    vel::Button& open = placedButton(uiParent, garage::kBtnOpen, "Garage", {0.0f, 1.0f}, {24, -24}, {200, 56});
    open.object().get<vel::UiRect>()->pivot = {0.0f, 1.0f};
    vel::UiRect& screen = vel::UiFactory::rect(uiParent, std::string(garage::kPanel), {0, 0});
    screen.stretch();
    SceneObject& panel = screen.object();
    vel::Label& caption = vel::UiFactory::label(panel, "Caption", "<b>Garage</b>", {400, 60}, 40);
    caption.hAlign = vel::HAlign::Center;
    place(caption.object(), {0.5f, 1.0f}, {0, -74});  // below the banner advertisement's place
    vel::Button& back = placedButton(panel, garage::kBtnBack, "Back", {0.0f, 1.0f}, {24, -24}, {160, 56});
    back.padBack = true;  // B on a game controller
    back.object().get<vel::UiRect>()->pivot = {0.0f, 1.0f};
    panel.setActive(false);

    auto hidden = std::make_shared<std::vector<vel::Ref<SceneObject>>>();
    vel::Ref<SceneObject> parentRef = &uiParent, panelRef = &panel;
    open.onClick.add([hidden, parentRef, panelRef] {
        if (!parentRef || !panelRef || panelRef->activeSelf()) return;
        hidden->clear();
        for (SceneObject* child : parentRef->children())
            if (child != panelRef.get() && child->activeSelf()) {
                hidden->push_back(child);
                child->setActive(false);
            }
        panelRef->setActive(true);
    });
    back.onClick.add([hidden, panelRef] {
        if (panelRef) panelRef->setActive(false);
        for (auto& o : *hidden)
            if (o) o->setActive(true);
        hidden->clear();
    });

    // The arrows flank the select button, leaving the right side to the car panel.
    vel::Button& prev = placedButton(panel, garage::kBtnPrevious, "<", {0.5f, 0.0f}, {-200, 30}, {80, 60});
    vel::Button& next = placedButton(panel, garage::kBtnNext, ">", {0.5f, 0.0f}, {200, 30}, {80, 60});
    vel::Button& select = placedButton(panel, garage::kBtnSelect, "SELECT", {0.5f, 0.0f}, {0, 30}, {240, 60});
    selector.btnPrevious = &prev.object();
    selector.btnNext = &next.object();

    vel::Ref<PlayerSelector> sel = &selector;
    prev.onClick.add([sel] { if (sel) sel->BTNPreviousCar(); });
    next.onClick.add([sel] { if (sel) sel->BTNNextCar(); });
    // The select button says whether the shown car is the one to drive: "SELECTED" on a green
    // button once chosen (a tap gave no sign before), "SELECT" on any other car.
    vel::Ref<vel::Button> selectRef(&select);
    const vel::Color selectColor = select.object().get<vel::Image>() ? select.object().get<vel::Image>()->color
                                                                      : vel::Color::white();
    auto showChoice = [sel, selectRef, selectColor] {
        if (!sel || !selectRef) return;
        const bool chosen = sel->world().prefs().getInt(keys::SelectedCar, 0) == sel->selectedCar;
        vel::SceneObject& o = selectRef->object();
        if (auto* img = o.get<vel::Image>()) img->color = chosen ? vel::Color{0.16f, 0.62f, 0.36f, 1} : selectColor;
        for (vel::Label* l : o.getAllInChildren<vel::Label>(true)) l->text = chosen ? "SELECTED" : "SELECT";
    };
    select.onClick.add([sel, showChoice] {
        if (sel) sel->SelectCar();
        showChoice();
    });
    prev.onClick.add(showChoice);
    next.onClick.add(showChoice);
    if (SceneObject* o = uiParent.findChild(garage::kBtnOpen))
        if (auto* b = o->get<vel::Button>()) b->onClick.add(showChoice);

    buildSwatches(panel, selector);
    buildGarageUpgrades(world, panel, selector, *panel.findChild(garage::kSwatchRow),
                        *root.findChild(garage::kCameraRig));
}

void buildGarage(World& world, SceneObject& uiParent) { buildGarage(world, uiParent, carTemplates()); }

} // namespace game
