// Three bot clients (launched as with --race-driver) race a map's route: each follows the route's
// centre line through the same on-screen controls a player uses, and the winners panel shows the order they finished.
#include <algorithm>
#include <cstdio>

#include "game/bots/race_bot.h"
#include "game/bots/route_driver.h"
#include "platform/ui/rich_text.h"
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using racetest::Player;
using racetest::Room;

namespace {

// The route driver that --race-driver put on the player's car, with its speed and lane.
game::RouteDriver& tuneBot(Player& p, float cruiseSpeed, float laneOffset) {
    game::RaceBot* bot = p.world().findFirst<game::RaceBot>();
    if (!bot || !bot->driver) throw std::runtime_error(p.name() + " has no route driver");
    bot->driver->settings.cruiseSpeed = cruiseSpeed;
    bot->driver->settings.laneOffset = laneOffset;
    return *bot->driver;
}

} // namespace

class RaceBots : public ::testing::TestWithParam<std::string_view> {};

TEST_P(RaceBots, ThreeBotsDriveTheRouteAndTheWinnersPanelShowsTheirOrder) {
    Room room;
    Player& ann = room.add("Ann", 1250, true);
    Player& bob = room.add("Bob", 420, true);
    Player& cy = room.add("Cy", 30, true);
    ASSERT_TRUE(room.meet(GetParam()));
    // Without a race the bots stand where they spawned.
    const vel::Vec3 spawned = ann.car()->position();
    room.run(1.0);
    EXPECT_LT(vel::Vec3::distance(ann.car()->position(), spawned), 0.5f);
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objStartRacePanel); }));
    ASSERT_TRUE(ann.click(game::race::kBtnPrepareRace));
    for (Player* p : {&bob, &cy}) {
        ASSERT_TRUE(room.until([&] { return Player::shown(p->ui().objPaneljoin); }));
        ASSERT_TRUE(p->click(game::race::kBtnJoin));
        ASSERT_TRUE(room.until([&] { return p->race().isJoinedRace; }));
    }

    // Ann from the front left, Bob behind her and slower in her lane, Cy from the second row's
    // right in the other lane, fastest: he has to overtake both.
    game::RouteDriver& annBot = tuneBot(ann, 20.0f, -4.0f);
    game::RouteDriver& bobBot = tuneBot(bob, 15.0f, -4.0f);
    game::RouteDriver& cyBot = tuneBot(cy, 25.0f, 4.0f);
    room.run(1.0);
    EXPECT_LT(vel::Vec3::distance(bob.car()->position(), bob.race().raceStartPositions[2]->position()), 1.5f)
        << "a held car drove off";

    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    const double start = ann.world().time().timeSinceSceneLoad();
    std::vector<double> finishedAt;
    std::vector<int> passed[3];  // each bot's checkpoints, in the order passed
    Player* bots[3] = {&ann, &bob, &cy};
    const bool done = room.until(
        [&] {
            for (int i = 0; i < 3; ++i) {
                const int at = bots[i]->race().thisPlayerRoadLocation;
                if (at != 0 && (passed[i].empty() || passed[i].back() != at)) passed[i].push_back(at);
            }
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

    // The first lap (the faster ones drive on): every checkpoint in order.
    for (int i = 0; i < 3; ++i) {
        passed[i].resize(std::min<size_t>(passed[i].size(), 9));
        EXPECT_EQ(passed[i], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << bots[i]->name() << " left the route";
    }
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
