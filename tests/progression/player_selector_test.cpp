/*
 * Tests the carousel, the paint swatch and the level icon on small hand-made scenes, calling their
 * handlers directly instead of clicking. Carousel::build() stores a choice, makes cars that each
 * have a material of their own and hands them to the selector while the scene loads. Tests then
 * step, select or paint, and compare the selector's index with what is visible, what the materials
 * hold and what was stored. The swatch and icon tests make a new world for each score, so no
 * stored value or lock carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/progression/color_btn.h"
#include "game/progression/level_icon_button.h"
#include "game/progression/player_selector.h"
#include "game/progression/vehicle_color_painter.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/sprite.h"
#include "scene_fixture.h"

using namespace game;
using vel::Color;

// A garage of plain car objects (car i has car id 10 + i), two stepping buttons and a swatch.
class Carousel : public progtest::SceneFixture {
protected:
    PlayerSelector* selector = nullptr;
    // Filled in step with paints and selector->cars, so one index means the same car in all three.
    std::vector<vel::SceneObject*> cars;
    std::vector<std::shared_ptr<vel::Material>> paints;
    vel::SceneObject* next = nullptr;
    vel::SceneObject* previous = nullptr;

    // Only appends to cars and paints, so a test that builds again has to clear both first. The
    // choice is stored before load(), in time for the selector to find it.
    void build(int carCount, int storedChoice) {
        world.prefs().setInt("SelectedCar", storedChoice);
        load(0, [this, carCount](vel::World& w) {
            selector = &w.create("Garage").add<PlayerSelector>();
            for (int i = 0; i < carCount; ++i) {
                vel::SceneObject& car = w.create("Car" + std::to_string(i));
                paints.push_back(vel::Material::make(Color::white()));
                w.create("Body", &car).add<vel::MeshRenderer>(vel::Mesh::box(), paints.back());
                // Ids 10, 11 and 12 differ from the indices 0, 1 and 2, so a preference key built
                // from the index would be noticed.
                ensureColorPainter(car, 10.0f + i, "Body");
                cars.push_back(&car);
                selector->cars.push_back(&car);
            }
            next = &w.create("next");
            previous = &w.create("previous");
            selector->btnNext = next;
            selector->btnPrevious = previous;
        });
    }
    // Which car is shown, -1 for none; fails when more than one is.
    int shown() const {
        int which = -1;
        for (size_t i = 0; i < cars.size(); ++i)
            if (cars[i]->activeSelf()) {
                // Fails at the second active car; with exactly one active, which is still -1 here.
                EXPECT_EQ(which, -1) << "two cars shown";
                which = static_cast<int>(i);
            }
        return which;
    }
    // The index and the visible car are checked separately, because a step could change one and
    // forget the other.
    void expectState(int car, bool prevShown, bool nextShown) {
        EXPECT_EQ(selector->selectedCar, car);
        EXPECT_EQ(shown(), car);
        EXPECT_EQ(previous->activeSelf(), prevShown);
        EXPECT_EQ(next->activeSelf(), nextShown);
    }
};

// Runs 2, 1, 0, 0, 1, 2, 2: the carousel stops at both ends and does not wrap around.
TEST_F(Carousel, ThreeCarsFromTheLastOneBackToTheFirst) {
    build(3, 2);
    expectState(2, true, false);
    selector->BTNPreviousCar();
    expectState(1, true, true);
    selector->BTNPreviousCar();
    expectState(0, false, true);
    selector->BTNPreviousCar();  // at the first car: stays
    expectState(0, false, true);
    selector->BTNNextCar();
    selector->BTNNextCar();
    selector->BTNNextCar();  // at the last car: stays
    expectState(2, true, false);
}

TEST_F(Carousel, ASingleCarKeepsItsNextButtonThatChangesNothing) {
    build(1, 0);
    // The only car is both first and last. The previous button is hidden as usual, but next stays
    // shown, unlike at the last of three cars.
    expectState(0, false, true);
    selector->BTNNextCar();
    expectState(0, false, true);
}

TEST_F(Carousel, OnlySelectStoresTheChoice) {
    build(3, 0);
    selector->BTNNextCar();
    // Still the 0 that build() stored; the default of -1 would reveal a missing key.
    EXPECT_EQ(world.prefs().getInt("SelectedCar", -1), 0);
    selector->SelectCar();
    EXPECT_EQ(world.prefs().getInt("SelectedCar", -1), 1);
}

TEST_F(Carousel, AStoredChoiceOutsideTheCarsShowsCarZero) {
    // The first index past the end, one far past it and one below zero.
    for (int stored : {3, 7, -1}) {
        cars.clear();
        paints.clear();
        // Emptied so that the message found below comes from this round and not from an earlier
        // one.
        world.log().clearCaptured();
        build(3, stored);
        expectState(0, false, true);
        EXPECT_TRUE(world.log().hasLineContaining("SelectedCar " + std::to_string(stored))) << stored;
        // Stepping to car 1 shows that the index itself was reset to 0; with a stale 7 the step
        // would end elsewhere.
        selector->BTNNextCar();
        expectState(1, true, true);
    }
}

TEST_F(Carousel, AnEmptyGarageShowsNothingAndPaintsNothing) {
    build(0, 0);
    // With no cars there is no valid index, so both steps must leave selectedCar at 0 rather than
    // move it to 1 or -1.
    selector->BTNNextCar();
    selector->BTNPreviousCar();
    vel::Image swatch;
    selector->SetActiveCarsColor(swatch);
    EXPECT_EQ(selector->selectedCar, 0);
    EXPECT_EQ(selector->shownCar(), nullptr);
}

TEST_F(Carousel, APainterStartsWhenItsCarIsFirstShown) {
    world.prefs().setInt("PlayerLevel", 100);
    // The key of the second car, whose id is 10 + 1.
    world.prefs().setString("CarColor11", "0,1,0,1");
    build(3, 0);
    auto* second = cars[1]->get<VehicleColorPainter>();
    // The stored green is not applied while the car is hidden: its material still has the white it
    // was made with.
    EXPECT_FALSE(second->started());
    EXPECT_EQ(paints[1]->color, Color::white());
    selector->BTNNextCar();
    // Showing the car is not enough for this check; its painter gets a frame in which to start.
    frames(1);
    EXPECT_TRUE(second->started());
    EXPECT_EQ(paints[1]->color, Color::green());
}

TEST(PaintSwatch, LevelThreeIsLockedAt299AndOpensAt300) {
    struct Case {
        int score;
        bool locked;
    } cases[] = {{299, true}, {300, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.score);
        vel::World w{vel::WorldConfig{"swatch"}};
        w.prefs().setInt("PlayerLevel", c.score);
        PlayerSelector* sel = nullptr;
        ColorBTN* btn = nullptr;
        vel::SceneObject* lock = nullptr;
        vel::Label* lockLabel = nullptr;
        std::shared_ptr<vel::Material> paint = vel::Material::make(Color::white());
        // The callback runs inside loadScene() and fills these variables by reference, so they are
        // declared ahead of it and read only after the load.
        w.registerScene(0, "menu", [&](vel::World& s) {
            vel::SceneObject& car = s.create("Car");
            s.create("Body", &car).add<vel::MeshRenderer>(vel::Mesh::box(), paint);
            ensureColorPainter(car, 10, "Body");
            sel = &s.create("Garage").add<PlayerSelector>();
            sel->cars.push_back(&car);
            vel::SceneObject& sw = s.create("Swatch");
            sw.add<vel::Image>().color = Color::red();
            btn = &sw.add<ColorBTN>();
            lock = &s.create("Lock", &sw);
            lockLabel = &s.create("Level", lock).add<vel::Label>();
            btn->lockicon = lock;
            btn->lvlRequire = lockLabel;
            btn->requredLVL = 3;
        });
        w.loadScene(0);
        w.advance(2, progtest::kFrame);
        // Taken after the start, because the painter may already have replaced the white the
        // material was made with.
        const Color before = paint->color;

        EXPECT_EQ(lock->activeSelf(), c.locked);
        EXPECT_EQ(lockLabel->text, c.locked ? "3" : "");
        // Called directly, so the swatch itself has to refuse while locked; no hidden or disabled
        // button stands in the way.
        btn->ChangeColor(sel);
        if (c.locked) {
            EXPECT_EQ(paint->color, before);
            EXPECT_FALSE(w.prefs().hasKey("CarColor10"));
        } else {
            EXPECT_EQ(paint->color, Color::red());
            EXPECT_EQ(w.prefs().getString("CarColor10", ""), "1,0,0,1");
        }
    }
}

TEST(LevelIcon, ShowsTheLockedLookBelowItsLevel) {
    struct Case {
        int score;
        // A negative score counts as below the level instead of wrapping to a large one.
        bool locked;
    } cases[] = {{299, true}, {300, false}, {-50, true}};
    // Made once outside the loop, since the check below compares which sprite is set, not its
    // pixels.
    auto on = vel::Sprite::make(vel::Bitmap(4, 4, Color::white()), "on");
    auto off = vel::Sprite::make(vel::Bitmap(4, 4, Color::black()), "off");
    for (auto c : cases) {
        SCOPED_TRACE(c.score);
        vel::World w{vel::WorldConfig{"icon"}};
        w.prefs().setInt("PlayerLevel", c.score);
        LevelIconButton* icon = nullptr;
        vel::SceneObject* cover = nullptr;
        w.registerScene(0, "menu", [&](vel::World& s) {
            vel::SceneObject& o = s.create("Icon");
            icon = &o.add<LevelIconButton>();
            icon->RequiredLevel = 3;
            icon->img = &o.add<vel::Image>();
            icon->enabledSprite = on;
            icon->disabledSprite = off;
            cover = &s.create("Locked", &o);
            icon->locked = cover;
            // The label is a child of the cover, so it disappears with it; its text is emptied as
            // well once the level is reached.
            icon->txtLevelRequired = &s.create("Text", cover).add<vel::Label>();
        });
        w.loadScene(0);
        w.advance(2, progtest::kFrame);
        EXPECT_EQ(icon->img->sprite, c.locked ? off : on);
        EXPECT_EQ(cover->activeSelf(), c.locked);
        EXPECT_EQ(icon->txtLevelRequired->text, c.locked ? "3" : "");
    }
}

TEST_F(Carousel, PaintGoesToTheShownCarUnderItsOwnId) {
    build(3, 0);
    selector->BTNNextCar();
    selector->BTNNextCar();
    vel::Image swatch;
    // These fractions are exact in binary, so both the colour and its text can be compared
    // exactly.
    swatch.color = {0.5f, 0.25f, 0.125f, 1};
    // No frame runs between the steps and this call, so painting a car just shown must not depend
    // on one.
    selector->SetActiveCarsColor(swatch);
    EXPECT_EQ(paints[2]->color, swatch.color);
    // The first car wears the default paint from its own start, which is neither the white of
    // build() nor the swatch's colour.
    EXPECT_EQ(paints[0]->color, VehicleColorPainter::GetDefaultColor());
    EXPECT_EQ(world.prefs().getString("CarColor12", ""), "0.5,0.25,0.125,1");
    EXPECT_FALSE(world.prefs().hasKey("CarColor10"));
}
