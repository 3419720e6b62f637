// The first-run identity in the menu scene: the name panel, refused names, the control choice
// and the guide panel, through the menu's own widgets where they exist.
#include <gtest/gtest.h>

#include <optional>

#include "entry_support.h"
#include "platform/core/text.h"

using namespace game;
using entrytest::kFrame;

namespace {

// A world launched like the game with its data in `dir`, the menu loaded and started.
struct MenuWorld {
    // The order of steps matters: the world exists first, `prepare` fills its preferences next,
    // and only then are the game launched and the menu loaded. A name or guide flag set in
    // `prepare` is therefore already there when the menu decides which panels to open.
    explicit MenuWorld(const std::filesystem::path& dir, uint64_t seed = 1,
                       const std::function<void(vel::Prefs&)>& prepare = {}) {
        vel::WorldConfig wc;
        wc.dataDir = dir;
        wc.seed = seed;
        world = std::make_unique<vel::World>(wc);
        if (prepare) prepare(world->prefs());
        launchGame(*world, {});
        world->loadScene(kMenuScene);
        world->advance(2, kFrame);
    }
    CheckTextName& id() { return *world->findFirst<CheckTextName>(true); }
    // Reads the data folder through a second Prefs object, so it sees only what has been written
    // to disk. A value that was set in the running world but not saved is missing here, and that
    // is how the tests tell a saved value from one held in memory.
    vel::Prefs diskPrefs() {
        vel::Prefs p(world->dataDir());
        p.load();
        return p;
    }
    std::unique_ptr<vel::World> world;
};

} // namespace

TEST(CheckTextName, FirstRunOpensTheNamePanelWithAGeneratedName) {
    // Several seeds are tried, so the format and range are checked on more than one generated
    // number.
    for (uint64_t seed : {1, 2, 3, 42, 977}) {
        veltest::TempDir dir;
        MenuWorld m(dir.path(), seed);
        ASSERT_TRUE(m.id().panelStart);
        EXPECT_TRUE(m.id().panelStart->activeInHierarchy()) << seed;
        std::string text = m.id().txtName->text();
        // Seven characters of "PLAYER-" and four digits make 11. Asserting the length first also
        // keeps substr(7) within the text. The number must lie in 1000 to 9998, so "PLAYER-9998"
        // passes and "PLAYER-9999" does not.
        ASSERT_EQ(text.size(), 11u) << text;
        ASSERT_EQ(text.substr(0, 7), "PLAYER-") << text;
        std::optional<int> parsed = vel::parseInt(text.substr(7));
        ASSERT_TRUE(parsed) << text;
        int n = *parsed;
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 9998);
    }
}

TEST(CheckTextName, ANameAlreadyStoredKeepsThePanelClosed) {
    veltest::TempDir dir;
    MenuWorld m(dir.path(), 1, [](vel::Prefs& p) { p.setString(keys::PlayerName, "Road King"); });
    EXPECT_FALSE(m.id().panelStart->activeSelf());
}

TEST(CheckTextName, TheGuidePanelShowsUnlessPlayerGuidIsOne) {
    struct Case {
        const char* what;
        // An empty optional means the key is never written, which keeps "absent" apart from a
        // stored 0. The rows 2 and -1 show that only the exact value 1 hides the panel, not any
        // non-zero value.
        std::optional<int> stored;
        bool shown;
    } cases[] = {{"absent", std::nullopt, true}, {"0", 0, true}, {"1", 1, false}, {"2", 2, true}, {"-1", -1, true}};
    for (auto& c : cases) {
        veltest::TempDir dir;
        MenuWorld m(dir.path(), 1, [&](vel::Prefs& p) {
            if (c.stored) p.setInt(keys::PlayerGuid, *c.stored);
        });
        EXPECT_EQ(m.id().panelGuid->activeSelf(), c.shown) << c.what;
    }
}

// The expected results follow from lowering the typed name and leaving the list entries as they
// are. "ADMIN" becomes "admin" and meets the entry "admin", while an entry "Admin" can never equal
// a lowered name. Accepted names keep their case, outer blanks and non-ASCII bytes when stored.
TEST(CheckTextName, RefusedNamesWhateverTheirCaseAcceptedOnesStoredAsTyped) {
    struct Case {
        std::vector<std::string> blackList;
        std::string typed;
        bool refused;
    } cases[] = {
        {{"admin"}, "admin", true},
        {{"admin"}, "Admin", true},
        {{"admin"}, "ADMIN", true},
        {{"Admin"}, "Admin", false},  // an entry with an upper-case letter refuses nothing
        {{"Admin"}, "admin", false},
        {{"admin"}, " admin", false},  // compared exactly: blanks count
        {{"admin"}, "Road King", false},
        {{"admin"}, " Road King ", false},
        // A name nobody can read goes online as no name at all: refused like a black-listed one.
        {{"admin"}, "", true},
        {{}, "   ", true},
        {{}, "\xC2\xA0\xE3\x80\x80\xE2\x80\x8B", true},  // no-break, ideographic and zero-width spaces
        {{}, " x ", false},
        {{}, "\xC2\xA0Zo\xC3\xAB", false},
    };
    for (auto& c : cases) {
        veltest::TempDir dir;
        MenuWorld m(dir.path());
        CheckTextName& id = m.id();
        // Replaces the menu's own list before the check runs. The rows with an empty list show
        // that a blank name is refused without any entry matching it.
        id.blackListNames = c.blackList;
        // Hidden beforehand, so a visible message afterwards can only come from this check.
        id.msg->setActive(false);
        id.txtName->setText(c.typed);
        id.CheckName();
        std::string label = "'" + c.typed + "'";
        if (c.refused) {
            EXPECT_TRUE(id.msg->activeSelf()) << label;
            EXPECT_EQ(id.txtName->text(), "") << label;
            EXPECT_TRUE(id.panelStart->activeSelf()) << label;
            // A refusal must leave no key at all, neither in memory nor on disk. Even an empty
            // stored value would fail here.
            EXPECT_FALSE(m.world->prefs().hasKey(keys::PlayerName)) << label;
            EXPECT_FALSE(m.diskPrefs().hasKey(keys::PlayerName)) << label;
        } else {
            EXPECT_FALSE(id.msg->activeSelf()) << label;
            EXPECT_FALSE(id.panelStart->activeSelf()) << label;
            // The default "?" is not among the typed names, so a missing key cannot pass for a
            // stored one.
            EXPECT_EQ(m.world->prefs().getString(keys::PlayerName, "?"), c.typed) << label;
            EXPECT_EQ(m.diskPrefs().getString(keys::PlayerName, "?"), c.typed) << label << " saved at once";
        }
    }
}

TEST(CheckTextName, AfterARefusalThePanelOpensAgainAtTheNextStart) {
    veltest::TempDir dir;
    {
        // The inner block destroys the first world before the second opens the same folder, so the
        // second start depends on what the first one left on disk.
        MenuWorld m(dir.path());
        m.id().txtName->setText("Moderator");
        m.id().CheckName();
        EXPECT_TRUE(m.id().msg->activeSelf());  // the menu's own black list
        m.world->quit();
    }
    MenuWorld again(dir.path(), 9);
    EXPECT_TRUE(again.id().panelStart->activeSelf());
    // rfind with position 0 can match only at the start of the text, so this is a prefix test.
    EXPECT_EQ(again.id().txtName->text().rfind("PLAYER-", 0), 0u);
}

TEST(CheckTextName, ABlankStoredNameCountsAsNoName) {
    // The last value is a single ideographic space, three bytes in UTF-8. A stored key is not
    // enough to keep the panel closed: the name needs something visible in it.
    for (const char* stored : {"", "  ", "\xE3\x80\x80"}) {
        veltest::TempDir dir;
        MenuWorld m(dir.path(), 1, [&](vel::Prefs& p) { p.setString(keys::PlayerName, stored); });
        EXPECT_TRUE(m.id().panelStart->activeSelf()) << "'" << stored << "'";
        EXPECT_EQ(m.id().txtName->text().rfind("PLAYER-", 0), 0u);
    }
}

TEST(CheckTextName, ReturnInTheNameFieldConfirmsAClickElsewhereDoesNot) {
    veltest::TempDir dir;
    MenuWorld m(dir.path());
    vel::World& w = *m.world;
    CheckTextName& id = m.id();
    auto& ui = w.system<vel::UiSystem>();
    // Key down and key up each get a frame of their own, so the interface sees the press and a
    // later press of the same key counts as a new one.
    auto press = [&](vel::Key k) {
        w.input().setKey(k, true);
        w.runFrame(kFrame);
        w.input().setKey(k, false);
        w.runFrame(kFrame);
    };
    // The click has to come first, because typed text goes to the focused field. Clearing removes
    // the generated name, and the frame at the end delivers the typed characters. A failed ASSERT
    // in here leaves only the lambda, not the test.
    auto typeIntoName = [&](std::string_view text) {
        ui.click(id.txtName->object());
        ASSERT_TRUE(id.txtName->isFocused());
        id.txtName->setText("");
        w.input().typeText(text);
        w.runFrame(kFrame);
    };
    // Leaving the field for another widget of the panel is no confirmation.
    typeIntoName("Road King");
    ui.click(*w.find(menu::kBtnControlWheel));
    EXPECT_FALSE(id.txtName->isFocused());
    EXPECT_TRUE(id.panelStart->activeSelf());
    EXPECT_FALSE(w.prefs().hasKey(keys::PlayerName));

    // Return goes through the same refusal as the button: three blanks bring up the message and
    // store nothing. The field stays usable, as the accepted name below shows.
    typeIntoName("   ");
    press(vel::Key::Return);
    EXPECT_TRUE(id.msg->activeSelf());
    EXPECT_TRUE(id.panelStart->activeSelf());
    EXPECT_FALSE(w.prefs().hasKey(keys::PlayerName));

    typeIntoName("Road King");
    press(vel::Key::Return);
    EXPECT_FALSE(id.panelStart->activeSelf());
    EXPECT_EQ(m.diskPrefs().getString(keys::PlayerName, ""), "Road King");
}

TEST(CheckTextName, ControlChoiceStoresOnlyZeroOrOne) {
    struct Case {
        int set;
        // 7 is outside the accepted values, so reading it back means nothing was stored. Setting 2
        // gives 7, while setting 0 gives 0, which shows that zero is stored as a real choice.
        int expected;  // read with default 7
    } cases[] = {{0, 0}, {1, 1}, {2, 7}, {-1, 7}, {100, 7}};
    for (auto& c : cases) {
        veltest::TempDir dir;
        MenuWorld m(dir.path());
        m.id().SetController(c.set);
        EXPECT_EQ(m.world->prefs().getInt(keys::ControlType, 7), c.expected) << c.set;
        EXPECT_EQ(m.diskPrefs().getInt(keys::ControlType, 7), c.expected) << c.set << " saved at once";
    }
}

TEST(CheckTextName, GuideDismissalIsKeptInMemoryUntilTheNextSave) {
    veltest::TempDir dir;
    MenuWorld m(dir.path());
    // Dismissing the guide sets the value without writing the file. Choosing a control type does
    // write it, and the whole set of preferences goes along, so the guide flag reaches the disk
    // then.
    m.id().SetPlayerGuid();
    EXPECT_EQ(m.world->prefs().getInt(keys::PlayerGuid, 0), 1);
    EXPECT_FALSE(m.diskPrefs().hasKey(keys::PlayerGuid));
    m.id().SetController(1);  // any later save carries it
    EXPECT_EQ(m.diskPrefs().getInt(keys::PlayerGuid, 0), 1);
}

TEST(CheckTextName, TheMenuWidgetsDriveTheIdentity) {
    veltest::TempDir dir;
    MenuWorld m(dir.path());
    auto& ui = m.world->system<vel::UiSystem>();
    // Looks the widget up by name and clicks it through the interface system, so the wiring from
    // button to method is tested as well as the method. The null check ends the lambda before the
    // pointer is used.
    auto click = [&](std::string_view name) {
        vel::SceneObject* o = m.world->find(name);
        ASSERT_NE(o, nullptr) << name;
        ui.click(*o);
    };
    click(menu::kBtnControlWheel);
    EXPECT_EQ(m.world->prefs().getInt(keys::ControlType, 7), 1);
    // The second choice must overwrite the first: the wheel button stored 1, and this one brings
    // it back to 0.
    click(menu::kBtnControlButtons);
    EXPECT_EQ(m.world->prefs().getInt(keys::ControlType, 7), 0);

    m.id().txtName->setText("SYSTEM");
    click(menu::kBtnConfirmName);
    EXPECT_TRUE(m.id().msg->activeSelf());
    EXPECT_TRUE(m.id().panelStart->activeSelf());

    m.id().txtName->setText("Road King");
    click(menu::kBtnConfirmName);
    EXPECT_FALSE(m.id().panelStart->activeSelf());
    EXPECT_EQ(m.diskPrefs().getString(keys::PlayerName, ""), "Road King");

    click(menu::kBtnGuidOk);
    EXPECT_FALSE(m.id().panelGuid->activeSelf());
    EXPECT_EQ(m.world->prefs().getInt(keys::PlayerGuid, 0), 1);
}

// The warning says what is wrong (an empty name is a missing one, not a refused one) and goes
// when a new name is typed; the corner badge shows the accepted name at once.
TEST(CheckTextName, TheWarningSaysWhatIsWrongAndTheBadgeShowsTheNewName) {
    veltest::TempDir dir;
    MenuWorld m(dir.path());
    auto& ui = m.world->system<vel::UiSystem>();
    vel::SceneObject* confirm = m.world->find(menu::kBtnConfirmName);
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(m.id().msgText, nullptr);
    struct Case {
        const char* typed;
        const char* warning;
    } cases[] = {{"", "A name is needed: please type one."},
                 {"   ", "A name is needed: please type one."},
                 {"Admin", "That name is not allowed. Please choose another one."}};
    for (const Case& c : cases) {
        m.id().txtName->setText(c.typed);
        ui.click(*confirm);
        EXPECT_TRUE(m.id().msg->activeSelf()) << c.typed;
        EXPECT_EQ(m.id().msgText->text, c.warning) << c.typed;
        // This also prepares the next round: the message is hidden again, so its appearance after
        // the next click is a new one.
        m.id().txtName->setText("S");  // the player types again: the warning goes
        EXPECT_FALSE(m.id().msg->activeSelf()) << c.typed;
    }
    m.id().txtName->setText("Second");
    ui.click(*confirm);
    // The badge is read after one more frame, so the accepted name has to reach it within that
    // frame, without reloading the menu.
    m.world->runFrame(kFrame);
    vel::SceneObject* badge = m.world->find("txtCornerName");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->get<vel::Label>()->text, "Second");
}

// Typed names are lowered before the comparison, so a list entry with a capital letter would
// silently stop refusing anything. The loop at the end guards every entry, including those added
// later.
TEST(CheckTextName, TheMenuBlackListIsLowerCase) {
    auto list = menuBlackListNames();
    for (const char* w : {"admin", "moderator", "velmora", "system"})
        EXPECT_NE(std::find(list.begin(), list.end(), w), list.end()) << w;
    for (auto& w : list) EXPECT_EQ(vel::toLower(w), w);
}
