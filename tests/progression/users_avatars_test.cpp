/*
 * Checks how a score becomes a level, a progress remainder and one of 24 avatar ranks, and how the
 * avatar table returns the picture and title of that rank. The rule and rank tests call free or
 * static functions and need no world. The AvatarLookup tests first build a table in scene 0, then
 * compare the returned sprites with the table's own entries by pointer, so they check identity and
 * not pixels. The last test inspects the pixels of the badge list itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "game/progression/avatar_badges.h"
#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "platform/ui/sprite.h"
#include "scene_fixture.h"

using namespace game;

// Division and remainder both drop toward zero, so level * 100 + progress gives the score back
// even below zero: -250 is level -2 with progress -50. Rounding down instead would give -3 and 50.
TEST(LevelRules, LevelAndProgressTruncateTowardZero) {
    struct Case {
        int score, level, progress;
    } cases[] = {{0, 0, 0}, {99, 0, 99}, {100, 1, 0}, {199, 1, 99}, {200, 2, 0}, {250, 2, 50},
                 {1234, 12, 34}, {-5, 0, -5}, {-99, 0, -99}, {-100, -1, 0}, {-250, -2, -50}};
    for (auto c : cases) {
        EXPECT_EQ(levelFromScore(c.score), c.level) << c.score;
        EXPECT_EQ(levelProgressFromScore(c.score), c.progress) << c.score;
    }
}

// Every bound of the table: the bound belongs to its own row, one below it to the row before.
TEST(AvatarTable, EveryBoundStartsItsRow) {
    // Titles and bounds share the rank as their index and hold 24 entries, so a new rank has to be
    // added to both at the same position.
    const char* titles[] = {"Junior", "Driver",  "Rider",  "Pilot",   "Gear",    "Bolt",
                            "Rock",   "Wrench",  "Missile", "Falcon", "Eagle",   "Captain",
                            "Wolf",   "Cheetah", "Flash",  "Bullet",  "Rocket",  "Thunder",
                            "Lightning", "Ghost", "Pro",   "Boss",    "Legend",  "Sinister"};
    const int bounds[] = {0,    200,  400,  600,  800,  1000, 1400, 2000, 2600, 3000, 3600, 4000,
                          4400, 4600, 4800, 5000, 6200, 7000, 7700, 8000, 8400, 9000, 9500, 10000};
    for (int i = 0; i < kAvatarCount; ++i) {
        EXPECT_EQ(kAvatarRanks[i].title, titles[i]);
        EXPECT_EQ(kAvatarRanks[i].lowerBound, bounds[i]);
        // Despite the name, the argument is a raw score, not a level: 200 gives rank 1 and 199
        // gives rank 0.
        EXPECT_EQ(UsersAvatars::GetIDByLevel(bounds[i]), i) << bounds[i];
        if (i > 0) {
            EXPECT_EQ(UsersAvatars::GetIDByLevel(bounds[i] - 1), i - 1) << bounds[i] - 1;
        }
    }
}

TEST(AvatarTable, ScoresOutsideTheBoundsTakeTheEndRows) {
    // No row starts at or below a negative score, so rank 0 is the fallback. The two integer
    // extremes would expose arithmetic on the score that overflows.
    for (int s : {-1, -5, -100, -1000000, INT_MIN}) EXPECT_EQ(UsersAvatars::GetIDByLevel(s), 0) << s;
    for (int s : {10000, 10001, 250000, INT_MAX}) EXPECT_EQ(UsersAvatars::GetIDByLevel(s), 23) << s;
    EXPECT_EQ(UsersAvatars::GetIDByLevel(9999), 22);
}

class AvatarLookup : public progtest::SceneFixture {
protected:
    UsersAvatars* table = nullptr;
    void SetUp() override {
        SceneFixture::SetUp();
        // The builder has run by the time load returns, so tests can use the table at once. The
        // base SetUp comes first because load needs its world.
        load(0, [this](vel::World& w) { table = &buildAvatarTable(w); });
    }
    // Returns the same shared sprite the table holds. The index is not checked, so it must stay
    // below the current size of Avatars.
    std::shared_ptr<vel::Sprite> sprite(int i) const { return table->Avatars[static_cast<size_t>(i)].EnabledSprite; }
};

TEST_F(AvatarLookup, SpriteAndTitleComeFromTheScoreNotTheLevel) {
    ASSERT_EQ(UsersAvatars::Instance(world), table);
    // The old text shows that the call overwrites the name instead of leaving it or appending to
    // it.
    std::string name = "stale";
    EXPECT_EQ(table->GetSpriteByLevel(name, 199), sprite(0));
    EXPECT_EQ(name, "Junior");
    EXPECT_EQ(table->GetSpriteByLevel(name, 200), sprite(1));
    EXPECT_EQ(name, "Driver");
    EXPECT_EQ(table->GetSpriteByLevel(name, -5), sprite(0));
    EXPECT_EQ(name, "Junior");
    // 1234 lies between 1000 and 1400, which is rank 5. Had the level 12 been looked up instead,
    // the answer would be rank 0.
    EXPECT_EQ(table->GetSpriteByLevel(name, 1234), sprite(5));
    EXPECT_EQ(name, "Bolt");
    EXPECT_EQ(table->GetSpriteByLevel(name, 9999), sprite(22));
    EXPECT_EQ(name, "Legend");
    EXPECT_EQ(table->GetSpriteByLevel(name, 10000), sprite(23));
    EXPECT_EQ(name, "Sinister");
}

TEST_F(AvatarLookup, NewIconOnlyWhenTheSavedScoreRanksHigher) {
    std::shared_ptr<vel::Sprite> oldSprite, newSprite;
    std::string oldName, newName;
    EXPECT_TRUE(table->IsNewIconLevelAvailabe(oldSprite, oldName, newSprite, newName, 150, 250));
    EXPECT_EQ(oldName, "Junior");
    EXPECT_EQ(newName, "Driver");
    EXPECT_EQ(oldSprite, sprite(0));
    EXPECT_EQ(newSprite, sprite(1));

    // Several ranks at once: old and new are the two ends.
    EXPECT_TRUE(table->IsNewIconLevelAvailabe(oldSprite, oldName, newSprite, newName, -40, 10000));
    EXPECT_EQ(oldName, "Junior");
    EXPECT_EQ(newName, "Sinister");

    // These pairs do not climb: 250 and 399 share rank 1, 400 to 300 drops from rank 2 to 1, 10000
    // and 99999 are both the top rank, and -5 and 150 are both rank 0.
    struct Case {
        int onOpen, saved;
    } same[] = {{250, 399}, {400, 300}, {0, 0}, {10000, 99999}, {-5, 150}};
    for (auto c : same) {
        // Filled before each case so that a false result is seen to clear all four outputs, not
        // merely to leave them untouched.
        oldSprite = newSprite = sprite(3);
        oldName = newName = "stale";
        EXPECT_FALSE(table->IsNewIconLevelAvailabe(oldSprite, oldName, newSprite, newName, c.onOpen, c.saved))
            << c.onOpen << " -> " << c.saved;
        EXPECT_EQ(oldSprite, nullptr);
        EXPECT_EQ(newSprite, nullptr);
        EXPECT_EQ(oldName, "");
        EXPECT_EQ(newName, "");
    }
}

TEST_F(AvatarLookup, PublishedAtCreationForComponentsStartingInTheSameFrame) {
    // A component made in the same build finds the table in its own start, whatever the order.
    struct Reader : vel::Component {
        UsersAvatars* seen = nullptr;
        void onStart() override { seen = UsersAvatars::Instance(); }
    };
    Reader* reader = nullptr;
    UsersAvatars* second = nullptr;
    load(1, [&](vel::World& w) {
        // The reader is created before the table, so its start may run first. If the table were
        // published in its own start, the reader could still see null or the table of scene 0.
        reader = &w.create("reader").add<Reader>();
        second = &buildAvatarTable(w);
    });
    EXPECT_EQ(reader->seen, second);
}

TEST_F(AvatarLookup, AShortListShowsNoPictureInsteadOfReadingPastIt) {
    // Leaves ranks 0 to 2, while 5000 is rank 15. The title is still found because it comes from
    // the fixed rank table, not from this list.
    table->Avatars.resize(3);
    std::string name;
    EXPECT_EQ(table->GetSpriteByLevel(name, 5000), nullptr);
    EXPECT_EQ(name, "Bullet");
    std::shared_ptr<vel::Sprite> o, n;
    std::string on, nn;
    // The result depends on the ranks, 0 against 15, so it stays true although the new picture is
    // missing.
    EXPECT_TRUE(table->IsNewIconLevelAvailabe(o, on, n, nn, 0, 5000));
    EXPECT_EQ(o, sprite(0));
    EXPECT_EQ(n, nullptr);
    EXPECT_EQ(nn, "Bullet");
}

TEST(AvatarBadges, TwentyFourDistinctPicturesWithLockedVariants) {
    const auto& list = avatarBadges();
    ASSERT_EQ(list.size(), 24u);
    // Equal pictures collapse into one entry, so the final size counts the distinct ones.
    std::set<std::vector<uint8_t>> pictures;
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& a = list[i];
        ASSERT_TRUE(a.EnabledSprite && a.DisabledSprite) << i;
        EXPECT_EQ(a.EnabledSprite->width(), kAvatarBadgeSize);
        // The list stores levels while the rank table stores scores: 200 becomes 2 and 10000
        // becomes 100. The bounds tested above are multiples of 100, so nothing is lost in the
        // division.
        EXPECT_EQ(a.RequiredLevel, kAvatarRanks[i].lowerBound / 100);
        const vel::Bitmap& b = a.EnabledSprite->bitmap();
        pictures.insert(std::vector<uint8_t>(b.data(), b.data() + b.byteSize()));
        // The badge is drawn (opaque centre), its corner left clear.
        EXPECT_GT(b.pixel(kAvatarBadgeSize / 2, kAvatarBadgeSize / 2 + 20).a, 0.9f) << i;
        EXPECT_EQ(b.pixel(1, 1).a, 0.0f) << i;
        // The locked look is grey.
        const vel::Color g = a.DisabledSprite->bitmap().pixel(kAvatarBadgeSize / 2, kAvatarBadgeSize / 2 + 20);
        EXPECT_NEAR(g.r, g.g, 0.02f) << i;
        EXPECT_NEAR(g.g, g.b, 0.02f) << i;
    }
    EXPECT_EQ(pictures.size(), 24u);
}
