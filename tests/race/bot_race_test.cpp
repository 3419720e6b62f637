// Three bot clients race a map's route: each follows the route's centre line through the
// same on-screen controls a player uses, and the winners panel shows the order they finished.
#include <cstdio>

#include "game/bots/route_driver.h"
#include "game/race/race_route.h"
#include "platform/ui/rich_text.h"
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using racetest::Player;
using racetest::Room;

namespace {

game::RouteDriver& addBot(Player& p, float cruiseSpeed, float laneOffset) {
    vel::WorldScope scope(p.world());
    const game::RaceRoute* route = p.world().findFirst<game::RaceRoute>();
    if (!route) throw std::runtime_error("no race route");
    game::RouteDriver& bot = p.gc()->object().add<game::RouteDriver>();
    bot.controls = p.gc()->camera;
    bot.line = route->centreLine;
    bot.settings.cruiseSpeed = cruiseSpeed;
    bot.settings.laneOffset = laneOffset;
    bot.pickNearest();
    return bot;
}

} // namespace

class RaceBots : public ::testing::TestWithParam<std::string_view> {};

TEST_P(RaceBots, ThreeBotsDriveTheRouteAndTheWinnersPanelShowsTheirOrder) {
    Room room;
    Player& ann = room.add("Ann", 1250);
    Player& bob = room.add("Bob", 420);
    Player& cy = room.add("Cy", 30);
    ASSERT_TRUE(room.meet(GetParam()));
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objStartRacePanel); }));
    ASSERT_TRUE(ann.click(game::race::kBtnPrepareRace));
    for (Player* p : {&bob, &cy}) {
        ASSERT_TRUE(room.until([&] { return Player::shown(p->ui().objPaneljoin); }));
        ASSERT_TRUE(p->click(game::race::kBtnJoin));
        ASSERT_TRUE(room.until([&] { return p->race().isJoinedRace; }));
    }

    // Ann from the front left, Bob behind her and slower in her lane, Cy from the second row's
    // right in the other lane, fastest: he has to overtake both.
    game::RouteDriver& annBot = addBot(ann, 20.0f, -4.0f);
    game::RouteDriver& bobBot = addBot(bob, 15.0f, -4.0f);
    game::RouteDriver& cyBot = addBot(cy, 25.0f, 4.0f);
    room.run(1.0);
    EXPECT_LT(vel::Vec3::distance(bob.car()->position(), bob.race().raceStartPositions[2]->position()), 1.5f)
        << "a held car drove off";

    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    const double start = ann.world().time().timeSinceSceneLoad();
    std::vector<double> finishedAt;
    const bool done = room.until(
        [&] {
            while (finishedAt.size() < ann.race().winners.size())
                finishedAt.push_back(ann.world().time().timeSinceSceneLoad() - start);
            for (Player* p : {&ann, &bob, &cy})
                if (!Player::shown(p->ui().objPanelWinners)) return false;
            return true;
        },
        static_cast<int>(400.0 / racetest::kFrame), 600.0);
    for (size_t i = 0; i < finishedAt.size(); ++i)
        std::printf("[ bots ] place %zu: %s after %.1f s\n", i + 1,
                    ann.race().winners[i]->nickname().c_str(), finishedAt[i]);
    std::printf("[ bots ] recoveries: Ann %d, Bob %d, Cy %d\n", annBot.recoveries(), bobBot.recoveries(),
                cyBot.recoveries());
    ASSERT_TRUE(done) << "the race did not end; " << ann.race().winners.size() << " finished";

    for (Player* p : {&ann, &bob, &cy}) {
        SCOPED_TRACE(p->name());
        EXPECT_EQ(vel::RichText::plainText(p->ui().winner1Name->text), "Cy");
        EXPECT_EQ(vel::RichText::plainText(p->ui().winner2Name->text), "Ann");
        EXPECT_EQ(vel::RichText::plainText(p->ui().winner3Name->text), "Bob");
        EXPECT_EQ(p->race().status, CarRaceManageStatus::None);
    }
    EXPECT_EQ(ann.race().winners.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Maps, RaceBots, ::testing::Values(game::menu::kBtnDriveGround, game::menu::kBtnCyberTown),
                         [](const auto& info) { return info.param == game::menu::kBtnDriveGround ? "DriveGround" : "CyberTown"; });
