// The upgrade side of the painter (stored values, first start, copying into the controller),
// the upgrade rows and the panel refresher, on the game's own car templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/content/cars.h"
#include "game/progression/player_selector.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/progression/vehicle_mech_prop_updater.h"
#include "game/progression/vehicle_upgrade_ui_element.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_system.h"
#include "scene_fixture.h"
#include "support/temp_dir.h"

using namespace game;
using Kind = VehicleColorPainter::VehicleUpgradeProps;

namespace {
// The order matters: rows are built from kAll[i] and later looked up by the numeric value of the
// kind, so position and enum value must agree. kBase and the default row specs follow the same
// order.
const Kind kAll[] = {Kind::CarPower, Kind::ShiftPower, Kind::MaxSpeed, Kind::BrakePower};
// The stored keys without the car's id, which is appended: "CarPower" and "2" give "CarPower2" for
// the sports car.
const char* kBase[] = {"CarPower", "ShiftPower", "MaxSpeed", "BrakePower"};
} // namespace

// Car objects of the game's templates started in a map scene.
class UpgradeStart : public progtest::SceneFixture {
protected:
    // The map is loaded empty, so no car has started and no upgrade value is stored when a test
    // begins.
    void SetUp() override {
        SceneFixture::SetUp();
        registerCarTemplates(world);
        load(1, [](vel::World&) {});
    }
    // Adds a new car and runs the one frame in which its painter starts, which either stores first
    // values or applies the stored ones. Earlier cars stay in the world, so a second call with the
    // same template acts as that car's next start.
    VehicleControl& start(std::string_view templateName) {
        vel::SceneObject* car = world.instantiate(templateName);
        EXPECT_NE(car, nullptr);
        frames(1);
        return *car->get<VehicleControl>();
    }
    // The fallback -99 stands for a missing key. It must differ from -1, which a key may really
    // hold and which counts as never started.
    float stored(const std::string& key) { return world.prefs().getFloat(key, -99); }
};

TEST_F(UpgradeStart, FirstStartStoresTheInitialValuesAndKeepsTheBuiltSettings) {
    // Copied by value before any frame has run, so the start that follows cannot change what the
    // test compares with.
    const CarSetting built = world.instantiate(kSportsCarTemplate)->get<VehicleControl>()->carSetting;
    for (const char* k : kBase) EXPECT_EQ(stored(std::string(k) + "2"), -99) << "nothing before the first start";
    frames(1);
    // Each car stores its own first values (the sports car's here).
    EXPECT_EQ(stored("CarPower2"), 55);
    EXPECT_EQ(stored("ShiftPower2"), 70);
    EXPECT_EQ(stored("MaxSpeed2"), 230);
    EXPECT_EQ(stored("BrakePower2"), 12000);
    // Only one car exists in this world, so the first controller found is the sports car's.
    const CarSetting& now = world.findFirst<VehicleControl>()->carSetting;
    EXPECT_EQ(now.carPower, built.carPower);
    EXPECT_EQ(now.shiftPower, built.shiftPower);
    EXPECT_EQ(now.brakePower, built.brakePower);
    EXPECT_EQ(now.LimitForwardSpeed, built.LimitForwardSpeed);
    EXPECT_EQ(now.LimitBackwardSpeed, built.LimitBackwardSpeed);
    // The other cars have not started: nothing stored for them.
    EXPECT_EQ(stored("CarPower1"), -99);
}

TEST_F(UpgradeStart, TheNextStartAppliesTheStoredValues) {
    // This start writes the hatchback's first values, so the next one finds a car power and takes
    // the path that applies values. The writes below replace all four.
    start(kHatchbackTemplate);
    vel::Prefs& p = world.prefs();
    p.setFloat("CarPower1", 70);
    p.setFloat("ShiftPower1", 80);
    p.setFloat("MaxSpeed1", 220);
    p.setFloat("BrakePower1", 15000);
    // Not every value is copied as it is: the stored shift power 80 becomes 800 in the controller,
    // and the top speed 220 gives 220 forwards and half of it, 110, backwards. Car power and brake
    // power go over unchanged.
    const CarSetting& s = start(kHatchbackTemplate).carSetting;
    EXPECT_EQ(s.carPower, 70);
    EXPECT_EQ(s.shiftPower, 800);
    EXPECT_EQ(s.LimitForwardSpeed, 220);
    EXPECT_EQ(s.LimitBackwardSpeed, 110);
    EXPECT_EQ(s.brakePower, 15000);
    EXPECT_EQ(stored("CarPower1"), 70) << "a later start writes nothing";
}

TEST_F(UpgradeStart, ACarPowerOfExactlyMinusOneCountsAsNeverStarted) {
    vel::Prefs& p = world.prefs();
    // Car power alone decides whether a car has started before. With -1 there, the other three are
    // overwritten by first values too, even though they hold plausible numbers.
    p.setFloat("CarPower3", -1);
    p.setFloat("ShiftPower3", 99);
    p.setFloat("MaxSpeed3", 333);
    p.setFloat("BrakePower3", 22222);
    start(kPoliceCarTemplate);
    // The police car's own first values.
    EXPECT_EQ(stored("CarPower3"), 60);
    EXPECT_EQ(stored("ShiftPower3"), 70);
    EXPECT_EQ(stored("MaxSpeed3"), 200);
    EXPECT_EQ(stored("BrakePower3"), 14000);
}

TEST(UpgradeStore, TheFirstValuesReachTheDisk) {
    // Declared outside the block so the directory outlives both worlds. The first world is gone
    // when the second opens, which can therefore know the values only from the files.
    veltest::TempDir dir;
    {
        vel::World w{vel::WorldConfig{"upgrade-disk", dir.path()}};
        registerCarTemplates(w);
        w.registerScene(1, "map", [](vel::World&) {});
        w.loadScene(1);
        w.advance(2, progtest::kFrame);
        w.instantiate(kHatchbackTemplate);
        w.advance(1, progtest::kFrame);
    }
    vel::World again{vel::WorldConfig{"upgrade-disk-again", dir.path()}};
    EXPECT_EQ(again.prefs().getFloat("CarPower1", -99), 50);
    EXPECT_EQ(again.prefs().getFloat("BrakePower1", -99), 10000);
}

// A garage of two cars with one row per kind and a refresher, as the scene wires them.
class UpgradeRows : public progtest::SceneFixture {
protected:
    PlayerSelector* selector = nullptr;
    VehicleMechPropUpdater* updater = nullptr;
    std::vector<VehicleUpgradeUIElement*> rows;
    vel::Label* xpText = nullptr;

    // Step and price of one upgrade row, given in the order of kAll.
    struct RowSpec {
        float step;
        int price;
    };

    // Builds the garage and refreshes the rows once. The list needs four entries, since the
    // builder reads one per kind. It is captured by copy because the builder runs in a later
    // frame, during the load.
    void build(std::vector<RowSpec> specs = {{10, 100}, {10, 100}, {20, 100}, {1000, 100}}) {
        registerCarTemplates(world);
        load(0, [this, specs](vel::World& w) {
            w.system<vel::UiSystem>();
            vel::SceneObject& canvas = vel::UiFactory::canvas(w, "Canvas").object();
            vel::SceneObject& sel = w.create("Selector");
            selector = &sel.add<PlayerSelector>();
            for (auto name : {kHatchbackTemplate, kSportsCarTemplate}) {
                vel::SceneObject* car = w.instantiate(name);
                // The rules with the initial ceilings; the templates carry their own top speed.
                car->get<VehicleColorPainter>()->maxMaxSpeed = 400.0f;
                // Both cars are built inactive and the selector brings up the one to show. A car
                // starts only once shown, so the second has no stored values until a test switches
                // to it.
                car->setActive(false);
                selector->cars.push_back(car);
            }
            updater = &w.create("Updater").add<VehicleMechPropUpdater>();
            for (int i = 0; i < 4; ++i) {
                vel::SceneObject& o = vel::UiFactory::rect(canvas, "Row" + std::to_string(i)).object();
                auto& row = o.add<VehicleUpgradeUIElement>();
                row.playerSelector = selector;
                row.vehicleProp = kAll[i];
                row.txtLvl = &vel::UiFactory::label(o, "Lvl", "");
                row.txtLvlAdd = &vel::UiFactory::label(o, "Add", "");
                row.txtXPReq = &vel::UiFactory::label(o, "Req", "");
                // The range 0 to 1 is only a placeholder: a refresh sets the maximum to the shown
                // car's ceiling, 200 for the hatchback's car power.
                row.sliderLvl = &vel::UiFactory::slider(o, "Slider", 0, 1);
                row.objButton = &vel::UiFactory::button(o, "Buy", "Buy").object();
                row.probAddAmount = specs[static_cast<size_t>(i)].step;
                row.requiredXP = specs[static_cast<size_t>(i)].price;
                rows.push_back(&row);
                updater->vehicleUpgradeUIElements.push_back(&row);
            }
            xpText = &vel::UiFactory::label(canvas, "XP", "");
            updater->XPtxts.push_back(xpText);
        });
        // Runs after the load, when the shown car has started and stored the values the rows read.
        updater->UpdateProps();
    }
    // Changing the balance alone leaves texts and buttons as they were, so the rows are refreshed
    // with it.
    void setXP(int xp) {
        world.prefs().setInt("XP", xp);
        updater->UpdateProps();
    }
    int xp() { return world.prefs().getInt("XP", -1); }
    VehicleUpgradeUIElement& row(Kind k) { return *rows[static_cast<size_t>(k)]; }
    // The buy button in view and taking clicks.
    bool buyShown(Kind k) { return row(k).objButton->activeSelf() && row(k).objButton->get<vel::Button>()->interactable; }
    // In view but greyed: the step costs more than the balance.
    bool buyGreyed(Kind k) { return row(k).objButton->activeSelf() && !row(k).objButton->get<vel::Button>()->interactable; }
    // Calls the purchase directly instead of clicking, so it also runs when the button is greyed
    // or hidden. That lets a test see what Upgrade() itself refuses.
    void buy(Kind k) {
        row(k).Upgrade();
        updater->UpdateProps();
    }
};

TEST_F(UpgradeRows, ACarFirstShownStoresAndShowsTheInitialValues) {
    build();
    const char* shown[] = {"50", "60", "180", "10000"};
    for (Kind k : kAll) {
        EXPECT_EQ(row(k).txtLvl->text, shown[static_cast<int>(k)]);
        EXPECT_EQ(row(k).sliderLvl->value(), std::stof(shown[static_cast<int>(k)]));
    }
    // The hatchback's own ceilings (the top speed's is the fixture's).
    EXPECT_EQ(row(Kind::CarPower).sliderLvl->maxValue(), 200);
    EXPECT_EQ(row(Kind::ShiftPower).sliderLvl->maxValue(), 180);
    EXPECT_EQ(row(Kind::MaxSpeed).sliderLvl->maxValue(), 400);  // set by the fixture
    EXPECT_EQ(row(Kind::BrakePower).sliderLvl->maxValue(), 22000);
    EXPECT_EQ(row(Kind::MaxSpeed).txtLvlAdd->text, "+20");
    EXPECT_EQ(row(Kind::BrakePower).txtLvlAdd->text, "+1000");
    EXPECT_EQ(row(Kind::CarPower).txtXPReq->text, "100 XP (100 more)");
    EXPECT_EQ(xpText->text, "0");
    for (Kind k : kAll) EXPECT_TRUE(buyGreyed(k)) << "no XP: the price stays in view, the button greyed";
}

TEST_F(UpgradeRows, APurchaseWithExactlyThePriceLeavesNothingAndRaisesOnlyThatKind) {
    build();
    // The balance equals the price, the lowest amount that still buys: 100 - 100 leaves 0, and the
    // car power goes from 50 to 60.
    setXP(100);
    EXPECT_TRUE(buyShown(Kind::CarPower));
    buy(Kind::CarPower);
    EXPECT_EQ(xp(), 0);
    EXPECT_EQ(row(Kind::CarPower).txtLvl->text, "60");
    EXPECT_EQ(row(Kind::ShiftPower).txtLvl->text, "60");
    EXPECT_EQ(xpText->text, "0");
    EXPECT_TRUE(buyGreyed(Kind::CarPower));
    // One XP short: the row says so, and nothing happens.
    setXP(99);
    EXPECT_EQ(row(Kind::CarPower).txtXPReq->text, "100 XP (1 more)");
    // The button is greyed, but buy() goes round it. The unchanged 99 XP and the stored 60 show
    // that the purchase checks the balance on its own.
    buy(Kind::CarPower);
    EXPECT_EQ(xp(), 99);
    EXPECT_EQ(world.prefs().getFloat("CarPower1", 0), 60);
}

TEST_F(UpgradeRows, ThePurchaseThatPassesTheCeilingShowsMaxAndHidesTheButton) {
    build();
    // Written straight to the store, so the row shows it only after the refresh in setXP().
    world.prefs().setFloat("MaxSpeed1", 390);
    setXP(100000);
    EXPECT_EQ(row(Kind::MaxSpeed).txtLvl->text, "390");
    EXPECT_TRUE(buyShown(Kind::MaxSpeed));
    buy(Kind::MaxSpeed);
    // 390 + 20 passes the ceiling of 400 and is stored as 410, not cut back to 400. Only the row
    // turns it into "MAX".
    EXPECT_EQ(world.prefs().getFloat("MaxSpeed1", 0), 410);
    EXPECT_EQ(row(Kind::MaxSpeed).txtLvl->text, "MAX");
    EXPECT_FALSE(buyShown(Kind::MaxSpeed)) << "at MAX with plenty of XP";
    EXPECT_TRUE(buyShown(Kind::CarPower));
    // A direct call at MAX is not checked by the purchase itself; the hidden button is the guard.
    EXPECT_EQ(xp(), 100000 - 100);
}

TEST_F(UpgradeRows, AValueAtOrPastTheCeilingReadsMaxJustBelowItDoesNot) {
    build();
    setXP(100000);
    struct Case {
        float stored;
        const char* shown;
        bool buy;
    } cases[] = {{399.0f, "399", true}, {400.0f, "MAX", false}, {405.0f, "MAX", false}};  // ceiling 400
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        world.prefs().setFloat("MaxSpeed1", c.stored);
        updater->UpdateProps();
        EXPECT_EQ(row(Kind::MaxSpeed).txtLvl->text, c.shown);
        EXPECT_EQ(buyShown(Kind::MaxSpeed), c.buy);
        // buyShown() is also false for a greyed button, so this separate check makes sure the
        // button is really hidden.
        EXPECT_EQ(row(Kind::MaxSpeed).objButton->activeSelf(), c.buy) << "at MAX the button goes, greyed or not";
    }
}

TEST_F(UpgradeRows, EachStepACarAlreadyHasRaisesThePriceOfTheNext) {
    build();
    // The steps a car has are counted from its first value: 70 is two steps above 50, so 100 * 1.3
    // * 1.3 = 169, shown as 170. At 100 it is five steps, about 371, shown as 370. A value below
    // the first one, such as 20, counts as no step and costs 100.
    UpgradeRows::row(Kind::CarPower).priceGrowth = 1.3f;  // step 10 from the hatchback's 50, first price 100
    struct Case {
        float stored;
        int price;
    } cases[] = {{50.0f, 100}, {60.0f, 130}, {70.0f, 170}, {100.0f, 370}, {20.0f, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        world.prefs().setFloat("CarPower1", c.stored);
        // Giving exactly the expected price checks it twice: the text must have no "more" part,
        // and the purchase must leave 0.
        setXP(c.price);
        EXPECT_EQ(row(Kind::CarPower).nextPrice(), c.price);
        EXPECT_EQ(row(Kind::CarPower).txtXPReq->text, std::to_string(c.price) + " XP");
        buy(Kind::CarPower);
        EXPECT_EQ(xp(), 0) << "the purchase takes the rising price";
    }
}

TEST_F(UpgradeRows, UpgradingOneCarLeavesTheOtherCarIdAlone) {
    build();
    // The frame after the switch is needed, because the sports car stores its first values only
    // when it starts, and the purchases below add to them.
    selector->BTNNextCar();  // the sports car starts, storing its own first values
    frames(1);
    updater->UpdateProps();
    setXP(1000);
    for (Kind k : kAll) buy(k);
    // First value plus one step for each kind: 55 + 10, 70 + 10, 230 + 20 and 12000 + 1000. The
    // four purchases cost 400 of the 1000 XP.
    EXPECT_EQ(world.prefs().getFloat("CarPower2", 0), 65);
    EXPECT_EQ(world.prefs().getFloat("ShiftPower2", 0), 80);
    EXPECT_EQ(world.prefs().getFloat("MaxSpeed2", 0), 250);
    EXPECT_EQ(world.prefs().getFloat("BrakePower2", 0), 13000);
    EXPECT_EQ(world.prefs().getFloat("CarPower1", 0), 50);
    EXPECT_EQ(world.prefs().getFloat("ShiftPower1", 0), 60);
    EXPECT_EQ(world.prefs().getFloat("MaxSpeed1", 0), 180);
    EXPECT_EQ(world.prefs().getFloat("BrakePower1", 0), 10000);
    // Back on the first car its rows show its own values again.
    selector->BTNPreviousCar();
    updater->UpdateProps();
    EXPECT_EQ(row(Kind::BrakePower).txtLvl->text, "10000");
}

TEST_F(UpgradeRows, APurchaseDoesNotTouchTheShownCarsController) {
    build();
    setXP(1000);
    // A purchase changes the stored value only. The controller of a car already started keeps its
    // settings, and the new value reaches a car at its next start.
    VehicleControl* vc = selector->shownCar()->get<VehicleControl>();
    const float before = vc->carSetting.carPower;
    buy(Kind::CarPower);
    EXPECT_EQ(vc->carSetting.carPower, before);
}
