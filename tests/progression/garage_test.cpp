/*
 * Drives the garage screen the way a player does, by clicking its named buttons, and checks the
 * result in the selector, the widgets, the stored preferences and the drawn materials. Most tests
 * call build(), which stores a score and a car choice, registers the car templates and loads a
 * scene holding a canvas, one foreign widget and the garage. The preferences link the steps:
 * choice, paint, XP and upgrades are written there by clicks, or planted by a test so that the
 * screen shows them. Cars and swatches start once first shown, so checks that depend on their
 * start run a frame after opening or stepping.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/content/cars.h"
#include "game/content/garage.h"
#include "game/content/garage_upgrades.h"
#include "game/progression/garage_camera_rotation.h"
#include "game/content/menu_scene.h"
#include "game/progression/color_btn.h"
#include "game/progression/player_selector.h"
#include "game/progression/users_avatars.h"
#include "game/progression/vehicle_color_painter.h"
#include "platform/physics/rigid_body.h"
#include "platform/core/text.h"
#include "platform/render/light.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_system.h"
#include "scene_fixture.h"

using namespace game;
using vel::Color;

// The garage with the game's three cars on a canvas of its own, as the menu builds it.
class Garage : public progtest::SceneFixture {
protected:
    PlayerSelector* selector = nullptr;
    vel::SceneObject* canvas = nullptr;
    vel::SceneObject* title = nullptr;  // another widget of the parent

    // The score, the stored choice and the templates must be in place before load(), because the
    // garage is built from them during it. A test that wants stored paint at the cars' start sets
    // it before calling this.
    void build(int levelScore = 0, int storedChoice = 0) {
        setLevelScore(levelScore);
        world.prefs().setInt("SelectedCar", storedChoice);
        registerCarTemplates(world);
        load(0, [this](vel::World& w) {
            w.system<vel::UiSystem>();
            canvas = &vel::UiFactory::canvas(w, "MenuCanvas").object();
            title = &vel::UiFactory::label(*canvas, "Title", "menu").object();
            buildGarage(w, *canvas);
        });
        selector = world.findFirst<PlayerSelector>();
        ASSERT_NE(selector, nullptr);
    }
    // Looks under the canvas first and falls back to the whole world, so the same helper also
    // reaches garage objects that do not hang below the canvas.
    vel::SceneObject& find(std::string_view name) {
        vel::SceneObject* o = canvas->findDescendant(name);
        if (!o) o = world.find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    void click(std::string_view name) { world.system<vel::UiSystem>().click(find(name)); }
    void open() { click(garage::kBtnOpen); }
    // The index is the position in the carousel, not the vehicleID that the preference keys are
    // made from.
    VehicleColorPainter& painter(int car) { return *selector->cars[static_cast<size_t>(car)]->get<VehicleColorPainter>(); }
};

// With choice 2 stored, the third car must be the one active object. The loop also pins the order:
// cars[i] has to carry the vehicleID of carTemplates()[i], which other tests rely on when they
// build keys from an index.
TEST_F(Garage, HoldsEveryCarWithItsPainterAndShowsTheStoredOne) {
    build(0, 2);
    ASSERT_EQ(selector->cars.size(), carTemplates().size());
    for (size_t i = 0; i < selector->cars.size(); ++i) {
        ASSERT_TRUE(selector->cars[i]);
        EXPECT_EQ(painter(static_cast<int>(i)).vehicleID, carTemplates()[i].vehicleID);
        EXPECT_TRUE(painter(static_cast<int>(i)).bodyMaterial);
        EXPECT_EQ(selector->cars[i]->activeSelf(), i == 2);
    }
    EXPECT_NE(UsersAvatars::Instance(world), nullptr);
}

TEST_F(Garage, ButtonsStepTheCarouselAndSelectStoresIt) {
    build(0, 0);
    open();
    vel::SceneObject& prev = find(garage::kBtnPrevious);
    vel::SceneObject& next = find(garage::kBtnNext);
    // The ends of the carousel do not wrap. At car 0 there is no previous button, and two steps
    // on, at car 2, the last of three, the next button goes instead.
    EXPECT_FALSE(prev.activeSelf());
    EXPECT_TRUE(next.activeSelf());
    click(garage::kBtnNext);
    click(garage::kBtnNext);
    EXPECT_EQ(selector->selectedCar, 2);
    EXPECT_TRUE(prev.activeSelf());
    EXPECT_FALSE(next.activeSelf());
    click(garage::kBtnNext);  // hidden: no effect
    EXPECT_EQ(selector->selectedCar, 2);
    // Reads the label afresh on each call, since the text depends on both the shown car and the
    // stored choice.
    auto selectText = [&] { return find(garage::kBtnSelect).getAllInChildren<vel::Label>(true).front()->text; };
    EXPECT_EQ(selectText(), "SELECT");
    click(garage::kBtnSelect);
    EXPECT_EQ(world.prefs().getInt("SelectedCar", -1), 2);
    EXPECT_EQ(selectText(), "SELECTED") << "the choice shows";
    // Stepping changes only the shown car. The preference stays 2 while car 1 is on show, and
    // returning to car 2 brings the SELECTED text back without another click on select.
    click(garage::kBtnPrevious);
    EXPECT_EQ(selector->selectedCar, 1);
    EXPECT_EQ(world.prefs().getInt("SelectedCar", -1), 2);
    EXPECT_EQ(selectText(), "SELECT") << "another car than the chosen one";
    click(garage::kBtnNext);
    EXPECT_EQ(selectText(), "SELECTED");
}

TEST_F(Garage, OpenHidesTheMenusWidgetsAndBackRestoresThem) {
    build();
    vel::SceneObject& panel = find(garage::kPanel);
    EXPECT_FALSE(panel.activeSelf());
    click(garage::kBtnNext);  // closed garage: its buttons take no clicks
    EXPECT_EQ(selector->selectedCar, 0);
    open();
    EXPECT_TRUE(panel.activeSelf());
    // The title is a sibling that the garage did not create, so this shows that opening hides
    // whatever else the parent holds, not just the garage's own button.
    EXPECT_FALSE(title->activeSelf());
    EXPECT_FALSE(find(garage::kBtnOpen).activeSelf());
    click(garage::kBtnBack);
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(title->activeSelf());
    EXPECT_TRUE(find(garage::kBtnOpen).activeSelf());
}

TEST_F(Garage, SwatchesUnlockByLevelAndPaintTheShownCar) {
    // A level takes 100 points, so 299 is the last score of level 2. Swatches asking for 0, 0, 0
    // and 2 are open, as an equal level is enough, while those asking for 5, 10, 20 and 50 keep
    // their lock and show the level they need.
    build(299);  // level 2
    open();
    frames(1);   // the swatches start once shown
    const auto swatches = garageSwatches();
    const int levels[] = {0, 0, 0, 2, 5, 10, 20, 50};
    ASSERT_EQ(swatches.size(), 8u);
    for (size_t i = 0; i < swatches.size(); ++i) {
        EXPECT_EQ(swatches[i].requiredLevel, levels[i]);
        vel::SceneObject& sw = find("Swatch" + std::to_string(i));
        vel::SceneObject* lock = sw.findChild(garage::kSwatchLock);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->activeSelf(), levels[i] > 2) << i;
        if (levels[i] > 2) {
            auto* text = lock->findDescendant(garage::kSwatchLevel)->get<vel::Label>();
            EXPECT_EQ(text->text, std::to_string(levels[i]));
        }
    }
    // The ID is a float, and formatFloat writes a whole one without decimals, as in CarColor1.
    // std::to_string would give 1.000000 and miss the key.
    const std::string key = "CarColor" + vel::formatFloat(carTemplates()[0].vehicleID);
    // Taken before the clicks, so the later colour check holds only if painting recolours this
    // very material instead of putting another in its place.
    auto body = painter(0).bodyMaterial;
    click("Swatch4");  // level 5: locked
    // The absent key proves two things: the locked swatch stored nothing, and showing the car did
    // not write a default paint either.
    EXPECT_FALSE(world.prefs().hasKey(key));
    click("Swatch3");  // level 2: open
    EXPECT_EQ(body->color, swatches[3].color);
    EXPECT_EQ(world.prefs().getString(key, ""), VehicleColorPainter::StringFromColor(swatches[3].color));
}

TEST_F(Garage, EachCarWearsItsStoredPaintAsTheMapWould) {
    // Painted before the first score: the garage shows the colour the map would give the car.
    const Color red{0.8f, 0.06f, 0.08f, 1}, green{0.1f, 0.62f, 0.25f, 1};
    // Only cars 0 and 1 get a stored paint. The third is left without a key to reach the default
    // colour.
    auto key = [](int car) { return "CarColor" + vel::formatFloat(carTemplates()[static_cast<size_t>(car)].vehicleID); };
    world.prefs().setString(key(0), VehicleColorPainter::StringFromColor(red));
    world.prefs().setString(key(1), VehicleColorPainter::StringFromColor(green));
    build(0, 0);
    open();
    // What the player sees: the material the car's painted shell is drawn with.
    auto shellColor = [&] {
        // Goes through the shell's renderer instead of the painter, so a painter holding a
        // material that the shell is not drawn with would fail here.
        vel::SceneObject* shell = selector->shownCar()->findDescendant(kCarBodyPart);
        return shell->get<vel::MeshRenderer>()->material()->color;
    };
    EXPECT_EQ(shellColor(), red);
    click(garage::kBtnNext);
    frames(1);  // a car's painter starts when it is first shown
    EXPECT_EQ(shellColor(), green);
    click(garage::kBtnNext);  // nothing stored: the default paint
    frames(1);
    EXPECT_EQ(shellColor(), VehicleColorPainter::GetDefaultColor());
}

TEST_F(Garage, ShowCarsStandStillUnderTheLight) {
    build();
    vel::SceneObject* car = selector->shownCar();
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->get<vel::RigidBody>());
    // A kinematic body is not moved by gravity or contacts, which is what keeps the car in place
    // over the 60 frames below.
    EXPECT_TRUE(car->get<vel::RigidBody>()->isKinematic());
    const vel::Vec3 before = car->position();
    frames(60);
    EXPECT_LT(vel::Vec3::distance(car->position(), before), 1e-3f);

    vel::SceneObject& lamp = find(garage::kLight);
    auto* light = lamp.get<vel::Light>();
    ASSERT_TRUE(light && light->lit());
    const vel::Vec3 toCar = car->position() - lamp.position();
    EXPECT_LT(toCar.length(), light->range);
    // spotAngle is the full width of the cone, so the car has to lie within half of it from the
    // axis: for a cone of 60 degrees, at most 30 to either side.
    EXPECT_LT(vel::Vec3::angle(light->direction(), toCar), light->spotAngle * 0.5f);
}

// Valid choices for three cars are 0 to 2. A stored 9 falls back to car 0 and leaves a log line
// naming the bad value.
TEST_F(Garage, AStoredChoiceOutsideTheCarsShowsCarZeroWithoutCrashing) {
    build(0, 9);
    EXPECT_EQ(selector->selectedCar, 0);
    EXPECT_TRUE(selector->cars[0]->activeSelf());
    EXPECT_TRUE(world.log().hasLineContaining("SelectedCar 9"));
}

// The real menu scene is loaded here instead of build(), so canvas and selector stay null and the
// lookups go straight to the world.
TEST_F(Garage, MenuSceneCarriesTheGarage) {
    registerCarTemplates(world);
    registerMenuScene(world);
    world.loadScene(0);
    frames(2);
    EXPECT_NE(world.find(garage::kRoot), nullptr);
    EXPECT_NE(world.find(garage::kBtnOpen), nullptr);
    EXPECT_NE(world.findFirst<PlayerSelector>(), nullptr);
}

// The car panel: name, the four rows with their bars, buying by the row's button, refreshed
// after each purchase and carousel step; the mark on the shown car's swatch.
TEST_F(Garage, CarPanelShowsTheShownCarAndBuysForIt) {
    build(0, 0);
    open();
    frames(1);
    // The rows use the same child names, so a label or button is reached through its own row,
    // whose name is the prefix plus the kind, 0 to 3.
    auto rowText = [&](int kind) {
        return find(std::string(garage::kUpgradeRow) + std::to_string(kind)).findChild("txtLvl")->get<vel::Label>()->text;
    };
    // Counts a buy button as usable only if it is both visible and interactable.
    auto buyShown = [&](int kind) {
        vel::SceneObject* b = find(std::string(garage::kUpgradeRow) + std::to_string(kind)).findChild(garage::kBtnBuy);
        return b->activeSelf() && b->get<vel::Button>()->interactable;
    };
    auto priceText = [&](int kind) {
        return find(std::string(garage::kUpgradeRow) + std::to_string(kind)).findChild("txtXPReq")->get<vel::Label>()->text;
    };
    EXPECT_EQ(find(garage::kTxtCarName).get<vel::Label>()->text, "Hatchback");
    EXPECT_EQ(rowText(0), "50");
    EXPECT_EQ(rowText(1), "60");
    EXPECT_EQ(rowText(2), "180");
    EXPECT_EQ(rowText(3), "10000");
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(buyShown(k)) << "no XP yet";
        const int price = garageUpgradeSteps()[static_cast<size_t>(k)].price;
        // With no XP the missing amount equals the whole price, so a price of 300 would read "300
        // XP (300 more)".
        EXPECT_EQ(priceText(k), std::to_string(price) + " XP (" + std::to_string(price) + " more)");
    }

    // XP earned elsewhere shows when the garage is opened again.
    world.prefs().setInt("XP", 5000);
    click(garage::kBtnBack);
    open();
    EXPECT_EQ(find(garage::kTxtXP).get<vel::Label>()->text, "5000");
    ASSERT_TRUE(buyShown(0));
    const UpgradeStep& engine = garageUpgradeSteps()[0];
    // Clicks row 0's own button, because the bare button name would not say which row is meant.
    world.system<vel::UiSystem>().click(*find(std::string(garage::kUpgradeRow) + "0").findChild(garage::kBtnBuy));
    EXPECT_EQ(rowText(0), vel::formatFloat(50 + engine.step)) << "refreshed after the purchase";
    EXPECT_EQ(find(garage::kTxtXP).get<vel::Label>()->text, std::to_string(5000 - engine.price));

    // The next car: its own name and, once it started, its own first values.
    click(garage::kBtnNext);
    frames(2);
    EXPECT_EQ(find(garage::kTxtCarName).get<vel::Label>()->text, "Sports Car");
    EXPECT_EQ(rowText(0), "55");
    EXPECT_EQ(rowText(2), "230");
    // The first car has ID 1, so its upgrade sits under CarPower1. Stepping to the next car must
    // neither move nor reset it.
    EXPECT_EQ(world.prefs().getFloat("CarPower1", 0), 50 + engine.step);
}

TEST_F(Garage, TheShownCarsPaintIsMarkedAndTheRigTurnsByDragOnlyWithTheScreenOpen) {
    build(0, 0);
    // Stored after the scene was built but before the screen opens, so the mark has to reflect the
    // preference as it stands at opening.
    world.prefs().setString("CarColor1", VehicleColorPainter::StringFromColor(garageSwatches()[2].color));
    open();
    frames(1);
    vel::SceneObject& row = find(garage::kSwatchRow);
    auto marked = [&](int i) { return row.findChild("Swatch" + std::to_string(i))->findChild(garage::kSwatchMark)->activeSelf(); };
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(0));
    world.system<vel::UiSystem>().click(*row.findChild("Swatch1"));
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(2));

    auto* rig = world.findFirst<GarageCameraRotation>();
    ASSERT_NE(rig, nullptr);
    // The rig ignores drags unless allowed, so tying the flag to the screen keeps pointer movement
    // on the plain menu from turning it.
    EXPECT_TRUE(rig->isAllowed);
    click(garage::kBtnBack);
    EXPECT_FALSE(rig->isAllowed);
}
