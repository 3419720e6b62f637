// The level-up showcase across menu visits and the profile's badge, panel and rename.
#include <gtest/gtest.h>

#include <string>

#include "game/progression/avatar_badges.h"
#include "game/progression/player_level_up_showcase.h"
#include "game/progression/player_profile_controller.h"
#include "game/progression/users_avatars.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/image.h"
#include "platform/ui/input_field.h"
#include "platform/ui/canvas.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_system.h"
#include "scene_fixture.h"

using namespace game;

// A menu scene holding the avatar table and a showcase with its panel, and a map to leave to.
class ShowcaseVisits : public progtest::SceneFixture {
protected:
    // Pointers into the menu scene built last. The builder refills them on every visit, so read
    // them after visitMenu(); a test that needs an earlier showcase must hold on to its own
    // pointer.
    struct Panel {
        vel::Image* oldIcon = nullptr;
        vel::Image* newIcon = nullptr;
        vel::Label* oldTag = nullptr;
        vel::Label* newTag = nullptr;
        vel::SceneObject* panel = nullptr;
        PlayerLevelUpShowcase* showcase = nullptr;
    } shown;

    // Only registers the two scenes; nothing loads until a test calls visitMenu(). Each test can
    // therefore store its score before the first showcase starts, and the menu builder runs afresh
    // on each later visit.
    void SetUp() override {
        SceneFixture::SetUp();
        world.registerScene(0, "menu", [this](vel::World& w) {
            w.system<vel::UiSystem>();
            buildAvatarTable(w);
            vel::SceneObject& canvas = vel::UiFactory::canvas(w, "Canvas").object();
            // Clears what the previous visit left, so a widget the builder failed to make would
            // show up as null instead of as a pointer into the earlier menu.
            shown = {};
            shown.panel = &vel::UiFactory::panel(canvas, "showcaseLevelPanel", vel::Color::black()).object();
            shown.oldIcon = &vel::UiFactory::image(*shown.panel, "Old");
            shown.newIcon = &vel::UiFactory::image(*shown.panel, "New");
            shown.oldTag = &vel::UiFactory::label(*shown.panel, "OldTag", "");
            shown.newTag = &vel::UiFactory::label(*shown.panel, "NewTag", "");
            // The panel starts hidden, so panelShown() can only turn true through the showcase
            // itself.
            shown.panel->setActive(false);
            auto& s = w.create("PlayerLevelUpShowcase").add<PlayerLevelUpShowcase>();
            s.imgOldIcon = shown.oldIcon;
            s.imgNewIcon = shown.newIcon;
            s.txtOldTag = shown.oldTag;
            s.txtNewTag = shown.newTag;
            s.showcaseLevelPanel = shown.panel;
            shown.showcase = &s;
        });
        // The map is empty on purpose: going there leaves the menu, and whatever showcase is still
        // found afterwards survived the scene change by itself.
        world.registerScene(1, "map", [](vel::World&) {});
    }
    // The score must be stored before the load, because the showcase compares it while starting.
    // Two frames are needed: the scene is built at the end of the first, and its components have
    // started after the second.
    void visitMenu(int levelScore) {
        setLevelScore(levelScore);
        world.loadScene(0);
        frames(2);
    }
    void visitMap() {
        world.loadScene(1);
        frames(2);
    }
    bool panelShown() const { return shown.panel->activeSelf(); }
};

TEST_F(ShowcaseVisits, ShowsTheRankAtTheBaseAndTheRankNowOnce) {
    // No showcase exists yet, so there is nothing to compare 150 with. This one becomes the
    // instance, keeps 150 as its base and is marked to survive scene loads.
    visitMenu(150);
    EXPECT_FALSE(panelShown()) << "the first visit sets the base";
    ASSERT_EQ(PlayerLevelUpShowcase::Instance(world), shown.showcase);
    EXPECT_EQ(shown.showcase->onOpenScore, 150);
    EXPECT_TRUE(shown.showcase->object().keepOnLoad());

    visitMap();
    EXPECT_NE(PlayerLevelUpShowcase::Instance(world), nullptr) << "the instance outlives the menu";
    // The menu builds a second showcase while the first still holds 150. The scores 150 and 450
    // give different avatars (Junior and Rider), so the panel opens with the base's rank as old
    // and the stored score's rank as new.
    visitMenu(450);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(shown.oldTag->text, "Junior");
    EXPECT_EQ(shown.newTag->text, "Rider");
    const UsersAvatars* table = UsersAvatars::Instance(world);
    // Only there because GetSpriteByLevel() wants a string to pass; the sprites are what is
    // compared.
    std::string title;
    EXPECT_EQ(shown.newIcon->sprite, table->GetSpriteByLevel(title, 450));
    EXPECT_EQ(shown.oldIcon->sprite, table->GetSpriteByLevel(title, 150));
    EXPECT_EQ(PlayerLevelUpShowcase::Instance(world), shown.showcase) << "the showcase shown is the new base";
    EXPECT_EQ(shown.showcase->onOpenScore, 450);
    EXPECT_EQ(world.findAll<PlayerLevelUpShowcase>(true).size(), 1u) << "the earlier one is gone";

    visitMap();
    // 590 has the same avatar as 450, so the new showcase neither opens the panel nor takes over
    // as instance. The base stays at 450, not 590: it moves only when a rank change is shown.
    visitMenu(590);
    EXPECT_FALSE(panelShown()) << "same avatar as the base 450";
    EXPECT_NE(PlayerLevelUpShowcase::Instance(world), shown.showcase) << "a plain scene object this time";
    EXPECT_EQ(PlayerLevelUpShowcase::Instance(world)->onOpenScore, 450);
    EXPECT_EQ(logCount("OnOpenScore : 450 | Saved Score : 590"), 1);

    visitMap();
    // Compared with the base 450, which the previous visit left in place. One panel goes straight
    // from Rider to Bolt, however many ranks lie between the two scores.
    visitMenu(1234);
    ASSERT_TRUE(panelShown()) << "ranks skipped in between are not shown one by one";
    EXPECT_EQ(shown.oldTag->text, "Rider");
    EXPECT_EQ(shown.newTag->text, "Bolt");
}

// The profile's widgets, as the menu wires them.
class Profile : public progtest::SceneFixture {
protected:
    // All of these are set by the scene builder inside build() and are null before it has run.
    PlayerProfileController* profile = nullptr;
    vel::Label *cornerName = nullptr, *cornerLevel = nullptr, *xp = nullptr, *level = nullptr, *tag = nullptr;
    vel::Slider *cornerSlider = nullptr, *slider = nullptr;
    vel::Image *cornerIcon = nullptr, *icon = nullptr;
    vel::InputField* input = nullptr;
    vel::SceneObject *errorPanel = nullptr, *panel = nullptr;
    vel::Label* errorText = nullptr;

    // Stores the player's values first, then loads the menu, so the controller finds them when it
    // starts. The load runs two frames, about 0.033 s, which is less than the controller's delay
    // of 0.1 s: the widgets are still blank on return, and a test has to advance time before
    // reading them.
    void build(int levelScore, int xpBalance, std::string name) {
        setLevelScore(levelScore);
        world.prefs().setInt("XP", xpBalance);
        world.prefs().setString("PlayerName", name);
        load(0, [this](vel::World& w) {
            w.system<vel::UiSystem>();
            buildAvatarTable(w);
            vel::SceneObject& canvas = vel::UiFactory::canvas(w, "Canvas").object();
            cornerName = &vel::UiFactory::label(canvas, "CornerName", "");
            cornerLevel = &vel::UiFactory::label(canvas, "CornerLevel", "");
            cornerSlider = &vel::UiFactory::slider(canvas, "CornerSlider", 0, 100);
            cornerIcon = &vel::UiFactory::image(canvas, "CornerIcon");
            panel = &vel::UiFactory::panel(canvas, "Profile", vel::Color::black()).object();
            xp = &vel::UiFactory::label(*panel, "XP", "");
            input = &vel::UiFactory::inputField(*panel, "Name", "");
            level = &vel::UiFactory::label(*panel, "Level", "");
            slider = &vel::UiFactory::slider(*panel, "Slider", 0, 100);
            icon = &vel::UiFactory::image(*panel, "Icon");
            tag = &vel::UiFactory::label(*panel, "Tag", "");
            errorPanel = &vel::UiFactory::panel(canvas, "NameError", vel::Color::black()).object();
            // Hidden at the start, so an active error panel means that a name was refused.
            errorPanel->setActive(false);
            errorText = &vel::UiFactory::label(*errorPanel, "Message", "");
            auto& p = w.create("Profile").add<PlayerProfileController>();
            p.txtCornerName = cornerName;
            p.txtCornerLevel = cornerLevel;
            p.sliderCornerLevel = cornerSlider;
            p.imgCornerLevelIcon = cornerIcon;
            p.txtXP = xp;
            p.inputName = input;
            p.txtLevel = level;
            p.sliderLevel = slider;
            p.imgLevelIcon = icon;
            p.txtLevelTag = tag;
            p.nameErrorPanel = errorPanel;
            p.txtNameError = errorText;
            p.objProfilePanel = panel;
            profile = &p;
        });
    }
    // The fallback "?" tells a name that was never stored from one stored as an empty string.
    std::string storedName() { return world.prefs().getString("PlayerName", "?"); }
};

TEST_F(Profile, FillsEveryWidgetATenthOfASecondAfterStart) {
    build(1234, 777, "Racer");
    EXPECT_EQ(cornerLevel->text, "") << "not before the delay";
    // Together with the two frames of build() this is about 0.18 s, well past the delay of 0.1 s.
    world.advanceSeconds(0.15);
    EXPECT_EQ(cornerName->text, "Racer");
    // The score 1234 splits into level 12 (1234 / 100) and the remainder 34, which is the position
    // on the sliders running from 0 to 100.
    EXPECT_EQ(cornerLevel->text, "12");
    EXPECT_EQ(level->text, "12");
    EXPECT_EQ(cornerSlider->value(), 34);
    EXPECT_EQ(slider->value(), 34);
    EXPECT_EQ(tag->text, "Bolt");
    std::string title;
    const auto bolt = UsersAvatars::Instance(world)->GetSpriteByLevel(title, 1234);
    // Without this check a failed lookup would pass unnoticed, since two null sprites compare
    // equal.
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(cornerIcon->sprite, bolt);
    EXPECT_EQ(icon->sprite, bolt);
    // The argument is the whole score, 1234, and not the level 12 shown in the badge.
    EXPECT_EQ(UsersAvatars::GetIDByLevel(1234), 5);
    EXPECT_EQ(xp->text, "777");
    EXPECT_EQ(input->text(), "Racer");
}

TEST_F(Profile, RefusedNamesShowTheErrorAndStoreNothing) {
    build(0, 0, "Old");
    world.advanceSeconds(0.15);
    // Refusal ignores case: "Player" and "player" both fail, and so does a word in capitals.
    for (const char* name : {"Player", "FUCK", "", "player", "Asshole"}) {
        // Hides the panel left open by the previous name, so each name has to bring it up again.
        errorPanel->setActive(false);
        input->setText(name);
        profile->SavePlayerName();
        EXPECT_TRUE(errorPanel->activeSelf()) << name;
        // An empty name is a missing one: the message says a name is needed.
        EXPECT_EQ(errorText->text, *name ? "That name is not allowed.\nPlease choose another one."
                                         : "A name is needed.\nPlease type one.")
            << name;
        // The profile stays open after a refusal so the player can type another name, and the old
        // name remains stored.
        EXPECT_TRUE(panel->activeSelf()) << name;
        EXPECT_EQ(storedName(), "Old") << name;
    }
}

TEST_F(Profile, AcceptedNamesAreStoredAsTypedAndShownLiterally) {
    build(0, 0, "Old");
    world.advanceSeconds(0.15);
    struct Case {
        const char* typed;
        const char* shownInCorner;
    };
    // The refused words count only as the whole name. "player1" and a phrase containing a refused
    // word pass, and so does "player" after two spaces, because the spaces are neither trimmed nor
    // ignored.
    for (Case c : {Case{"Racer", "Racer"}, Case{"player1", "player1"}, Case{"  player", "  player"},
                   Case{"the fuck stopper", "the fuck stopper"}}) {
        // An accepted name closes the profile panel, so it is reopened for each round to make the
        // check below mean something.
        panel->setActive(true);
        input->setText(c.typed);
        profile->SavePlayerName();
        EXPECT_FALSE(errorPanel->activeSelf()) << c.typed;
        EXPECT_FALSE(panel->activeSelf()) << c.typed;
        EXPECT_EQ(storedName(), c.typed);
        EXPECT_EQ(cornerName->plainText(), c.shownInCorner);
    }
    // A name that is too long is shortened to 64 bytes and accepted, not refused.
    input->setText(std::string(100, 'x'));
    profile->SavePlayerName();
    EXPECT_EQ(storedName(), std::string(64, 'x'));
    // Markup in a name stays text in the corner badge.
    input->setText("<color=red>Bob</color>");
    profile->SavePlayerName();
    EXPECT_EQ(storedName(), "<color=red>Bob</color>");
    // Looks at the text left once markup is resolved. Had the name been taken as markup, its tag
    // would be missing here and the rest would read just "Bob".
    EXPECT_EQ(vel::RichText::plainText(cornerName->text).find("color=red") != std::string::npos, true);
}

// capBytes() needs no world or scene, so it is tested directly. The limit counts bytes, not
// characters, and a character that would cross it is left out whole.
TEST(ProfileNames, LongNamesAreCutOnACharacterBoundary) {
    const std::string ascii(100, 'a');
    EXPECT_EQ(PlayerProfileController::capBytes(ascii, 64), std::string(64, 'a'));
    // 63 ASCII bytes and a two-byte character: the character does not fit whole and goes.
    const std::string split = std::string(63, 'a') + "\xC3\xA9" + "b";
    // The two-byte character would end at byte 65. The "b" after it goes too, although one byte is
    // still free: the name is cut there, not closed up around the gap.
    EXPECT_EQ(PlayerProfileController::capBytes(split, 64), std::string(63, 'a'));
    // Four-byte characters: 16 of them fit exactly.
    std::string emoji;
    // Twenty characters of four bytes make 80 bytes, more than either limit below. With 64 bytes
    // 16 fit (16 * 4 = 64); with 63 the sixteenth lacks one byte, so 15 remain, which is 60 bytes.
    for (int i = 0; i < 20; ++i) emoji += "\xF0\x9F\x9A\x97";
    EXPECT_EQ(PlayerProfileController::capBytes(emoji, 64).size(), 64u);
    EXPECT_EQ(PlayerProfileController::capBytes(emoji, 63).size(), 60u);
    EXPECT_EQ(PlayerProfileController::capBytes("short", 64), "short");
}
