// The player list: one row per player of the room in the room's order, 55 units down and a
// step apart, with nickname, level and the avatar and title of the level score; the fallback
// row for a player whose level score cannot be read; the rows rebuilt on each opening.
#include <string>
#include <vector>

#include "game/progression/users_avatars.h"
#include "game/social/player_name_on_players_list.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_rect.h"
#include "social/social_fixture.h"

using game::NetworkChatSystem;
using game::PlayerNameOnPlayersList;
using socialtest::chatOf;
using socialtest::Player;
using socialtest::Room;

namespace {

struct Row {
    std::string name, level, title;
    float y;
    std::shared_ptr<vel::Sprite> avatar;
};

std::vector<Row> rowsOf(Player& p) {
    std::vector<Row> out;
    for (const auto& o : chatOf(p).playerNames) {
        if (!o) continue;
        const PlayerNameOnPlayersList* r = o->get<PlayerNameOnPlayersList>();
        out.push_back({socialtest::visible(*r->txtName), r->txtLevel->text, r->txtLevelName->text,
                       o->get<vel::UiRect>()->position.y, r->imgAvatar->sprite});
    }
    return out;
}

std::string titleOf(Player& p, int score, std::shared_ptr<vel::Sprite>* sprite = nullptr) {
    std::string t;
    auto s = game::UsersAvatars::Instance(p.world())->GetSpriteByLevel(t, score);
    if (sprite) *sprite = s;
    return t;
}

} // namespace

TEST(PlayerList, FourPlayersInRoomOrderWithLevelTitleAndAvatarThenTheFallbackRow) {
    Room room;
    const std::vector<std::pair<std::string, int>> who{{"Alice", 250}, {"<b>Bob</b>", 0}, {"Cleo", 4450}, {"Dan", 99}};
    std::vector<Player*> players;
    for (const auto& [name, score] : who) players.push_back(&room.add(name, score));
    ASSERT_TRUE(room.meet());
    // Everyone's level score has reached the first player.
    ASSERT_TRUE(room.until([&] {
        for (const vel::NetPlayerPtr& pl : players[0]->net().players())
            if (!pl->property("PlayerLevel")) return false;
        return true;
    }));
    Player& a = *players[0];
    EXPECT_FALSE(Player::shown(chatOf(a).objUsersPanel));
    ASSERT_TRUE(a.click(game::social::kBtnPlayers));
    EXPECT_TRUE(Player::shown(chatOf(a).objUsersPanel));
    std::vector<Row> rows = rowsOf(a);
    ASSERT_EQ(rows.size(), 4u);
    const float ys[] = {-55, -75, -95, -115};
    const char* levels[] = {"2", "0", "44", "0"};
    for (size_t i = 0; i < 4; ++i) {
        std::shared_ptr<vel::Sprite> sprite;
        EXPECT_EQ(rows[i].name, who[i].first) << i;  // shown literally
        EXPECT_EQ(rows[i].y, ys[i]) << i;
        EXPECT_EQ(rows[i].level, levels[i]) << i;
        EXPECT_EQ(rows[i].title, titleOf(a, who[i].second, &sprite)) << i;
        EXPECT_EQ(rows[i].avatar, sprite) << i;
        EXPECT_NE(rows[i].avatar, nullptr) << i;
    }
    EXPECT_EQ(rows[2].title, "Wolf");

    // Cleo's game publishes no level score, Dan's publishes it as text: the level-0 row.
    {
        vel::WorldScope s(players[2]->world());
        players[2]->net().setPlayerProperties({{"PlayerLevel", vel::NetValue()}});
    }
    {
        vel::WorldScope s(players[3]->world());
        players[3]->net().setPlayerProperties({{"PlayerLevel", vel::NetValue(std::string("99"))}});
    }
    ASSERT_TRUE(room.until([&] {
        const auto& pl = a.net().players();
        return !pl[2]->property("PlayerLevel") && pl[3]->property("PlayerLevel")->getIf<std::string>();
    }));
    ASSERT_TRUE(a.click(game::social::kBtnPlayers));  // closes
    EXPECT_FALSE(Player::shown(chatOf(a).objUsersPanel));
    EXPECT_EQ(rowsOf(a).size(), 4u);  // the rows stay while it is closed
    ASSERT_TRUE(a.click(game::social::kBtnPlayers));
    room.frame();  // the old rows are gone at the end of the frame
    rows = rowsOf(a);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(chatOf(a).playerListParent->children().size(), 4u);
    std::shared_ptr<vel::Sprite> zero;
    const std::string fallback = titleOf(a, 0, &zero) + std::string(NetworkChatSystem::kOutdatedSuffix);
    EXPECT_EQ(fallback, "Junior | Your Friend May Need To Update VELMORA");
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(rows[i].title, fallback) << i;
        EXPECT_EQ(rows[i].level, "0") << i;
        EXPECT_EQ(rows[i].avatar, zero) << i;
        EXPECT_EQ(rows[i].y, ys[i]) << i;
    }
    EXPECT_EQ(rows[0].level, "2");

    ASSERT_TRUE(a.click(game::social::kBtnHideUsers));
    EXPECT_FALSE(Player::shown(chatOf(a).objUsersPanel));
}
