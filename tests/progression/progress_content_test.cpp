// The progression content of the game's own scenes: the score boxes on both maps driven
// through by the car this device spawned, and the menu's badge, profile panel and showcase.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "game/content/content.h"
#include "game/content/map_common.h"
#include "game/content/profile_panels.h"
#include "game/content/score_boxes.h"
#include "game/gamescene/game_center.h"
#include "game/progression/player_level_up_showcase.h"
#include "game/progression/score_box.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/mesh_renderer.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "scene_fixture.h"

using namespace game;

namespace {

// One map to test: its scene index and the function that lists its boxes. The function is called
// inside the test, not when the cases are registered. PrintTo makes googletest name the scene in
// its messages instead of dumping the bytes of the struct.
struct MapCase {
    int scene;
    std::span<const ScoreBoxPlace> (*boxes)();
    friend void PrintTo(const MapCase& c, std::ostream* os) { *os << "scene " << c.scene; }
};

// SceneFixture already brings the test base class, so only the parameter interface is added beside
// it.
class ScoreBoxContent : public progtest::SceneFixture, public ::testing::WithParamInterface<MapCase> {};

} // namespace

TEST_P(ScoreBoxContent, TheMapsBoxesStandAndTheFirstOneScoresTheSpawnedCar) {
    registerContent(world);
    world.loadScene(GetParam().scene);
    // Gives the scene time to spawn this device's car, which the next lines need.
    world.advanceSeconds(1.5);
    GameCenter* gc = GameCenter::Instance(world);
    ASSERT_NE(gc, nullptr);
    vel::SceneObject* car = gc->playerCar();
    ASSERT_NE(car, nullptr);

    const auto places = GetParam().boxes();
    // The loop sets one of these two for each box, so the check after it demands that the map has
    // both kinds.
    bool someShowTheAmount = false, someDoNot = false;
    for (const ScoreBoxPlace& p : places) {
        vel::SceneObject* o = world.find(p.name);
        ASSERT_NE(o, nullptr) << p.name;
        const ScoreBox* box = o->get<ScoreBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->scoreAmount, p.amount);
        EXPECT_EQ(box->minimumSpeed, p.minimumSpeed);
        // What is drawn of the gate is a sheet across the road: a camera that passes through
        // the trigger's volume must not find itself inside drawn faces.
        for (const vel::MeshRenderer* r : o->getAllInChildren<vel::MeshRenderer>(true)) {
            // The thinnest side decides. A sheet of 8 x 4 x 0.1 passes with 0.1, while a block of
            // 8 x 4 x 3 fails with 3.
            const vel::Vec3 size = r->mesh->bounds().size();
            EXPECT_LE(std::min({size.x, size.y, size.z}), 0.2f) << p.name << ": a drawn volume " << size.x << " x "
                                                                << size.y << " x " << size.z;
        }
        (p.showAmount ? someShowTheAmount : someDoNot) = true;
    }
    EXPECT_TRUE(someShowTheAmount && someDoNot);

    // Through the first box, on the road, a little faster than it asks.
    const ScoreBoxPlace& first = places.front();
    vel::RigidBody* body = car->get<vel::RigidBody>();
    // Starts the car 10 units before the box on the z axis, slightly above the road, and the
    // velocity then carries it along +z through the trigger. For a minimum speed of 50 that is 75
    // / 2.7, about 27.8 units per second, so the box is reached in roughly 0.4 of the simulated
    // second.
    car->setPose(first.foot + vel::Vec3{0, 0.8f, -10}, vel::Quat::identity());
    body->setVelocity({0, 0, (static_cast<float>(first.minimumSpeed) + 25.0f) / 2.7f});
    // Clears any spin left from the spawn, which could turn the car off its line.
    body->setAngularVelocity({});
    world.advanceSeconds(1.0);
    // This preference holds the points, not the level. Starting from nothing, it equals the amount
    // only if the box scored exactly once.
    EXPECT_EQ(world.prefs().getInt("PlayerLevel", 0), first.amount);
    vel::SceneObject* banner = world.find(map::kScoreGet);
    ASSERT_NE(banner, nullptr);
    const vel::Label* text = banner->getInChildren<vel::Label>(true);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->text.find(std::string(first.message)), std::string::npos) << text->text;
}

// The names come from a two-way choice, so a third map needs a branch of its own: it would
// otherwise also be called CyberTown, and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Maps, ScoreBoxContent,
                         ::testing::Values(MapCase{kDriveGroundScene, driveGroundScoreBoxes},
                                           MapCase{kCyberTownScene, cyberTownScoreBoxes}),
                         [](const auto& info) { return info.param.scene == kDriveGroundScene ? "DriveGround" : "CyberTown"; });

class MenuProfile : public progtest::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        world.prefs().setString("PlayerName", "Ann");
        world.prefs().setInt("PlayerGuid", 1);
        registerContent(world);
    }
    // Each call loads the menu anew and lets it run briefly, so a score set beforehand is what the
    // badge and the showcase see.
    void visitMenu() {
        world.loadScene(kMenuScene);
        world.advanceSeconds(0.3);
    }
    vel::SceneObject& named(std::string_view name) {
        vel::SceneObject* o = world.find(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    void click(std::string_view name) { world.system<vel::UiSystem>().click(named(name)); }
    std::string label(std::string_view name) { return named(name).get<vel::Label>()->text; }
};

TEST_F(MenuProfile, TheBadgeOpensTheProfileWhereARenameShowsInTheBadge) {
    // At 100 points a level, 1234 gives level 12, the remaining 34 being dropped, and that level
    // carries the tag Bolt.
    setLevelScore(1234);
    visitMenu();
    EXPECT_EQ(label(profile::kTxtCornerName), "Ann");
    EXPECT_EQ(label(profile::kTxtCornerLevel), "12");
    click(profile::kCornerBadge);
    ASSERT_TRUE(named(profile::kPanel).activeSelf());
    EXPECT_EQ(label(profile::kTxtLevelTag), "Bolt");
    // The name "Player" is refused: saving raises the error panel, which is dismissed before the
    // second try.
    named(profile::kInputName).get<vel::InputField>()->setText("Player");
    click(profile::kBtnSave);
    EXPECT_TRUE(named(profile::kNameErrorPanel).activeSelf());
    click(profile::kBtnNameErrorOk);
    named(profile::kInputName).get<vel::InputField>()->setText("Racer <b>");
    click(profile::kBtnSave);
    EXPECT_FALSE(world.find(profile::kPanel));
    // The preference keeps the raw text, while the label below holds the escaped form. A single
    // run that is not bold shows that the tag was not taken as markup.
    EXPECT_EQ(world.prefs().getString("PlayerName", ""), "Racer <b>");
    // Shown as typed: the "<b>" stays text instead of turning the rest bold.
    const auto& runs = named(profile::kTxtCornerName).get<vel::Label>()->runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].bold);
    EXPECT_EQ(label(profile::kTxtCornerName), vel::RichText::escape("Racer <b>"));
}

TEST_F(MenuProfile, ComingBackWithANewRankShowsTheShowcase) {
    // The first visit, at level 1, shows nothing and sets the rank to compare with. The second, at
    // level 4, finds a higher one and shows both tags, old and new.
    setLevelScore(150);
    visitMenu();
    EXPECT_FALSE(world.find(profile::kShowcasePanel));
    setLevelScore(450);
    visitMenu();
    ASSERT_NE(world.find(profile::kShowcasePanel), nullptr);
    EXPECT_EQ(label(profile::kTxtOldTag), "Junior");
    EXPECT_EQ(label(profile::kTxtNewTag), "Rider");
    click(profile::kBtnCloseShowcase);
    EXPECT_FALSE(world.find(profile::kShowcasePanel));
}
