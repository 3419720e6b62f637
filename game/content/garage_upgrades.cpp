/*
 * Fills the garage screen's upgrade panel: the shown car's name, one row for each entry of the
 * step table with a level bar and a buy button, and the XP line. It also puts a paint mark under
 * each swatch and makes the camera rig turnable. One shared refresh function rereads the
 * selector's shown car and updates the rows, the name and the marks; the handlers added to the
 * buy, arrow, open and swatch buttons all end in it. Those handlers are added after the ones the
 * garage gave the same buttons, and count on running after them, so that they read the new state.
 */
#include "game/content/garage_upgrades.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/content/cars.h"
#include "game/content/garage.h"
#include "game/content/ui_theme.h"
#include "game/progression/garage_camera_rotation.h"
#include "game/progression/player_selector.h"
#include "game/progression/vehicle_mech_prop_updater.h"
#include "game/progression/vehicle_upgrade_ui_element.h"
#include "platform/core/routine.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"

namespace game {

using vel::Color;
using vel::SceneObject;
using vel::UiFactory;
using vel::Vec2;
using Kind = VehicleColorPainter::VehicleUpgradeProps;

namespace {

// Six steps a row on every car (its first values and ceilings are set to that); prices rise
// by kUpgradePriceGrowth a step. The cheapest first step comes after some 4 minutes of driving
// at 60 XP a minute, a car's full set (about 16000 XP) after some 4 and a half hours: the
// table and its reasoning are in docs/progression.md.
constexpr std::array<UpgradeStep, 4> kSteps{{
    {Kind::CarPower, "Engine", 25.0f, 400},
    {Kind::ShiftPower, "Boost", 20.0f, 300},
    {Kind::MaxSpeed, "Top Speed", 10.0f, 400},
    {Kind::BrakePower, "Brakes", 2000.0f, 250},
}};

constexpr Color kTrack{0.22f, 0.25f, 0.33f, 1};
constexpr Color kFill{0.30f, 0.70f, 1.0f, 1};
constexpr Vec2 kPanelSize{420, 440};
constexpr float kRowHeight = 84;

void place(SceneObject& o, Vec2 pos) { o.get<vel::UiRect>()->position = pos; }

// Makes a one-line label centred vertically in its box. Callers that pass an empty value keep the
// returned reference, so that the text can be set later.
vel::Label& text(SceneObject& parent, std::string_view name, std::string value, Vec2 pos, Vec2 size, float fontSize,
                 Color color, vel::HAlign align) {
    vel::Label& l = UiFactory::label(parent, std::string(name), std::move(value), size, fontSize);
    place(l.object(), pos);
    l.color = color;
    l.hAlign = align;
    l.vAlign = vel::VAlign::Middle;
    l.wrap = false;
    return l;
}

// Does nothing when the slider has no such part or the part carries no image.
void tint(SceneObject& slider, std::string_view part, Color c) {
    if (SceneObject* o = slider.findDescendant(part))
        if (auto* img = o->get<vel::Image>()) img->color = c;
}

VehicleUpgradeUIElement& buildRow(SceneObject& panel, const UpgradeStep& s, int index, PlayerSelector& selector) {
    // The name ends in the number of the upgrade kind, not in the row's index, so reordering the
    // table keeps the names while renumbering the enum changes them.
    vel::UiRect& r = UiFactory::rect(panel, std::string(garage::kUpgradeRow) + std::to_string(static_cast<int>(s.kind)),
                                     {kPanelSize.x - 30, kRowHeight - 6});
    // Rows go down from 120 in steps of 84: 120, 36, -48, -132. Each is 78 high, which leaves a
    // gap of 6. A fifth would land at -216, past the XP line at -185, so a longer table needs a
    // taller panel.
    place(r.object(), {0, 120 - kRowHeight * static_cast<float>(index)});
    SceneObject& row = r.object();
    text(row, "Caption", std::string(s.caption), {-95, 22}, {180, 28}, 22, Color::white(), vel::HAlign::Left);
    vel::Label& lvl = text(row, "txtLvl", "", {40, 22}, {110, 28}, 22, theme::kTitle, vel::HAlign::Right);
    lvl.fontStyle = vel::FontStyle::Bold;
    vel::Slider& bar = UiFactory::slider(row, "sliderLvl", 0, 1, {250, 14});
    // The slider only displays the level: it takes no input, and its handle is hidden below.
    bar.interactable = false;
    place(bar.object(), {-65, -6});
    tint(bar.object(), "Fill", kFill);
    if (SceneObject* h = bar.object().findDescendant("Handle")) h->setActive(false);
    if (auto* track = bar.object().get<vel::Image>()) track->color = kTrack;
    vel::Label& add = text(row, "txtLvlAdd", "", {-125, -30}, {120, 24}, 18, theme::kMuted, vel::HAlign::Left);
    vel::Label& req = text(row, "txtXPReq", "", {-5, -30}, {130, 24}, 18, theme::kMuted, vel::HAlign::Left);
    vel::Button& buy = UiFactory::button(row, std::string(garage::kBtnBuy), "BUY", {96, 46});
    place(buy.object(), {140, -10});
    if (auto* img = buy.object().get<vel::Image>()) {
        img->color = theme::kGo;
        img->cornerRadius = 8;
    }

    // The element works on this row's own widgets and takes the kind, step size and first price
    // from the table, so a new upgrade needs a table entry rather than code here.
    VehicleUpgradeUIElement& e = row.add<VehicleUpgradeUIElement>();
    e.playerSelector = &selector;
    e.vehicleProp = s.kind;
    e.txtLvl = &lvl;
    e.txtLvlAdd = &add;
    e.txtXPReq = &req;
    e.sliderLvl = &bar;
    e.objButton = &buy.object();
    e.probAddAmount = s.step;
    e.requiredXP = s.price;
    e.priceGrowth = kUpgradePriceGrowth;
    return e;
}

// A car object started this frame stores its first values only in the start pass that follows:
// the panel reads them again one frame later.
vel::Routine refreshNextFrame(std::shared_ptr<std::function<void()>> refresh) {
    // The shared pointer is taken by value, so the function stays alive while the routine is
    // suspended, even after the caller has returned.
    co_await vel::nextFrame();
    (*refresh)();
}

} // namespace

std::span<const UpgradeStep> garageUpgradeSteps() { return kSteps; }

// An unknown template name comes back unchanged as a view of the argument, so the result must not
// outlive the string passed in. The refresh copies it into a string at once.
std::string_view carDisplayName(std::string_view templateName) {
    if (templateName == kHatchbackTemplate) return "Hatchback";
    if (templateName == kSportsCarTemplate) return "Sports Car";
    if (templateName == kPoliceCarTemplate) return "Police Car";
    return templateName;
}

// The screen must already have a parent holding the open button, and the arrows, back button and
// swatches must exist: a button that is not found here is skipped silently and gets no handler.
void buildGarageUpgrades(vel::World& world, SceneObject& screen, PlayerSelector& selector, SceneObject& swatchRow,
                         SceneObject& rig) {
    vel::Image& panelImg = UiFactory::panel(screen, std::string(garage::kUpgradePanel), theme::kGaragePanel, kPanelSize, theme::kPanelRadius);
    panelImg.object().get<vel::UiRect>()->anchorAt({1, 0.5f});
    place(panelImg.object(), {-24, 20});
    SceneObject& panel = panelImg.object();
    vel::Label& name = text(panel, garage::kTxtCarName, "", {0, 185}, {380, 44}, 32, theme::kTitle, vel::HAlign::Center);
    name.fontStyle = vel::FontStyle::Bold;
    text(panel, "XPCaption", "XP", {-60, -185}, {100, 30}, 20, theme::kMuted, vel::HAlign::Right);
    vel::Label& xp = text(panel, garage::kTxtXP, "", {80, -185}, {160, 30}, 24, Color::white(), vel::HAlign::Left);

    VehicleMechPropUpdater& updater = world.create(std::string(garage::kUpdater), &panel).add<VehicleMechPropUpdater>();
    for (size_t i = 0; i < kSteps.size(); ++i) {
        VehicleUpgradeUIElement& row = buildRow(panel, kSteps[i], static_cast<int>(i), selector);
        updater.vehicleUpgradeUIElements.push_back(&row);
    }
    updater.XPtxts.push_back(&xp);

    // Each swatch carries a bar under it that marks the shown car's paint.
    std::vector<vel::Ref<SceneObject>> marks;
    // Runs parallel to marks: both get one entry per swatch, so index i means the same swatch in
    // each. A child without an image leaves a null entry, which the refresh skips.
    std::vector<vel::Ref<vel::Image>> swatches;
    for (SceneObject* sw : swatchRow.children()) {
        vel::Image& mark = UiFactory::panel(*sw, std::string(garage::kSwatchMark), Color::white(), {48, 6}, 3);
        mark.pointerTarget = false;
        place(mark.object(), {0, -42});
        marks.push_back(&mark.object());
        swatches.push_back(sw->get<vel::Image>());
    }

    vel::Ref<PlayerSelector> sel(&selector);
    vel::Ref<VehicleMechPropUpdater> upd(&updater);
    vel::Ref<vel::Label> nameRef(&name);
    // Refreshes the panel, the car's name and the swatch mark for the car shown.
    auto refresh = std::make_shared<std::function<void()>>([sel, upd, nameRef, marks, swatches] {
        if (upd) upd->UpdateProps();
        if (!sel) return;
        if (nameRef) {
            // Can be null, as a car whose template is missing keeps an empty place in the
            // carousel; the name is then cleared.
            const SceneObject* car = sel->shownCar();
            nameRef->text = car ? std::string(carDisplayName(car->name())) : std::string();
        }
        const VehicleColorPainter* painter = sel->shownPainter();
        const std::string paint = painter ? painter->GetPlayersColor() : std::string();
        // Colours are compared as text, so a mark shows only on an exact match. The swatch's
        // current image colour serves as its identity: tinting the image, to show a press for
        // example, would lose the mark.
        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i] && swatches[i])
                marks[i]->setActive(VehicleColorPainter::StringFromColor(swatches[i]->color) == paint);
    });
    // Used where another car may come into view: the first refresh answers the tap at once, the
    // second picks up values stored by the car's start pass.
    auto refreshNowAndNext = [upd, refresh] {
        (*refresh)();
        if (upd) upd->startRoutine(refreshNextFrame(refresh));
    };

    for (const vel::Ref<VehicleUpgradeUIElement>& r : updater.vehicleUpgradeUIElements) {
        if (auto* buy = r->objButton->get<vel::Button>())
            buy->onClick.add([r, refresh] {
                if (r) r->Upgrade();
                (*refresh)();
            });
    }
    // The arrows are children of the screen, but the open button sits beside it under the same
    // parent, hence the two lookups.
    for (std::string_view step : {garage::kBtnNext, garage::kBtnPrevious, garage::kBtnOpen})
        if (SceneObject* b = step == garage::kBtnOpen ? screen.parent()->findChild(step) : screen.findChild(step))
            if (auto* button = b->get<vel::Button>()) button->onClick.add(refreshNowAndNext);
    // A new paint starts no car object, so one immediate refresh is enough here.
    for (SceneObject* sw : swatchRow.children())
        if (auto* button = sw->get<vel::Button>()) button->onClick.add([refresh] { (*refresh)(); });

    // The rig turns on its own; a drag turns it while the garage screen is up.
    GarageCameraRotation& cam = rig.add<GarageCameraRotation>();
    // Horizontal angle first, then tilt. Starting from the rig's present angle, 150 degrees as the
    // stage sets it, keeps the three-quarter view.
    cam.currentRotation = {rig.localEulerAngles().y, 0};
    cam.Yspeed = 0.2f;
    // Tilted further up the camera would sink below the turntable.
    cam.maxYAngle = 15.0f;
    vel::Ref<GarageCameraRotation> rc(&cam);
    if (SceneObject* open = screen.parent()->findChild(garage::kBtnOpen))
        if (auto* b = open->get<vel::Button>()) b->onClick.add([rc] { if (rc) rc->SetAllowed(true); });
    if (SceneObject* back = screen.findDescendant(garage::kBtnBack))
        if (auto* b = back->get<vel::Button>()) b->onClick.add([rc] { if (rc) rc->SetAllowed(false); });
    // The labels were created empty, so this fills them for the first car before any button is
    // pressed.
    refreshNowAndNext();
}

} // namespace game
