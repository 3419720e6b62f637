// The start zone and the checkpoints react to the car this device drives, online only, and the
// finish counts only after the last checkpoint was the one passed last.
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using racetest::Player;
using racetest::Room;

namespace {

vel::Vec3 outsideZone(Player& p) { return p.zone().object().position() + vel::Vec3{60, -2, 0}; }
vel::Vec3 insideZone(Player& p) { return p.zone().object().position() + vel::Vec3{0, -2, 0}; }

// Through a gate by its name, along its own heading.
void through(Room& room, Player& p, const std::string& gate) {
    vel::SceneObject* g = p.world().find(gate);
    ASSERT_NE(g, nullptr) << gate;
    racetest::passGate(room, p, g->position(), g->eulerAngles().y);
}

} // namespace

TEST(RaceZone, OfflineTheZoneShowsNothingAndCheckpointsCountNothing) {
    Room room;
    Player& ann = room.add("Ann", 0);
    ASSERT_TRUE(room.offline(ann));
    room.run(0.5);  // the car stands in the zone, where it spawned
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel));
    EXPECT_EQ(ann.race().playerStarter.get(), nullptr);
    EXPECT_EQ(ann.race().thisPlayer.get(), nullptr) << "offline the coordinator gets no car";
    EXPECT_EQ(ann.logCount("CarRaceMainColider Trigger Enter"), 0);

    ann.race().status = CarRaceManageStatus::Racing;
    for (int id = 1; id <= 9; ++id) through(room, ann, std::string(game::race::kCheckpoint) + std::to_string(id));
    through(room, ann, std::string(game::race::kFinish));
    EXPECT_EQ(ann.race().thisPlayerRoadLocation, 0);
    EXPECT_TRUE(ann.race().winners.empty());
}

TEST(RaceZone, PanelsFollowTheLocalCarOnlyAndTheRaceState) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    ASSERT_TRUE(room.meet());

    // Both spawned in the zone. Its visitor is recognised by the car's root although the
    // trigger touches one of its parts.
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objStartRacePanel); }));
    EXPECT_EQ(ann.race().playerStarter.get(), ann.car());
    EXPECT_GE(ann.logCount("Player Trigger Enter"), 1);

    // Leaving hides the panel and forgets the starter.
    ann.placeCar(outsideZone(ann));
    ASSERT_TRUE(room.until([&] { return !Player::shown(ann.zone().objStartRacePanel); }));
    EXPECT_EQ(ann.race().playerStarter.get(), nullptr);

    // Bob's car driving out and back in changes nothing on Ann's device.
    bob.placeCar(outsideZone(bob));
    room.run(0.5);
    bob.placeCar(insideZone(bob));
    room.run(1.0);
    EXPECT_TRUE(Player::shown(bob.zone().objStartRacePanel)) << "on his own device it does";
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel));
    EXPECT_EQ(ann.race().playerStarter.get(), nullptr);

    // Bob announces a race: Ann, not joined, is offered to join when she enters the zone, and
    // leaving takes the offer away again.
    ASSERT_TRUE(bob.click(game::race::kBtnPrepareRace));
    ASSERT_TRUE(room.until([&] { return ann.race().status == CarRaceManageStatus::WaitingForPlayers; }));
    ann.placeCar(insideZone(ann));
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objJoinRacePanel); }));
    EXPECT_EQ(ann.zone().txtReport->text, "The race is waiting for players to join. Do you want to join?");
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel));
    ann.placeCar(outsideZone(ann));
    ASSERT_TRUE(room.until([&] { return !Player::shown(ann.zone().objJoinRacePanel); }));
    EXPECT_EQ(ann.zone().txtReport->text, "");

    // Joined (and moved to the grid, out of the zone), the zone offers nothing more; racing, it
    // shows and hides nothing.
    ann.placeCar(insideZone(ann));
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objJoinRacePanel); }));
    ASSERT_TRUE(ann.click(game::race::kBtnZoneJoin));
    ASSERT_TRUE(room.until([&] { return ann.race().isJoinedRace && !Player::shown(ann.zone().objJoinRacePanel); }));
    ann.placeCar(insideZone(ann));
    room.run(0.3);
    EXPECT_FALSE(Player::shown(ann.zone().objJoinRacePanel)) << "a joined player is not offered to join";
    ann.race().status = CarRaceManageStatus::Racing;
    ann.placeCar(outsideZone(ann));
    room.run(0.3);
    ann.zone().objStartRacePanel->setActive(true);
    ann.placeCar(insideZone(ann));
    room.run(0.3);
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel)) << "racing, the zone offers no start";
    EXPECT_FALSE(Player::shown(ann.zone().objJoinRacePanel));
}

TEST(RaceZone, AnOfferGoesWhenTheRaceStateNoLongerAllowsItAndComesBackAfterTheRace) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    ASSERT_TRUE(room.meet());
    // Both stand in the zone, where they spawned: each is offered to start.
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objStartRacePanel) && Player::shown(bob.zone().objStartRacePanel); }));

    // Bob announces: Ann, invited, is offered to join, no longer to start a race of her own.
    ASSERT_TRUE(bob.click(game::race::kBtnPrepareRace));
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.ui().objPaneljoin); }));
    room.run(0.1);
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel));
    EXPECT_FALSE(Player::shown(bob.zone().objStartRacePanel));

    // Ann drives out and back in: the zone offers joining. Bob cancels: both joins go, and the
    // start offer is back for the car still inside.
    ann.placeCar(outsideZone(ann));
    room.run(0.3);
    ann.placeCar(insideZone(ann));
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objJoinRacePanel); }));
    bob.placeCar(insideZone(bob));
    ASSERT_TRUE(bob.click(game::race::kBtnCancelRace));
    ASSERT_TRUE(room.until([&] { return ann.race().status == CarRaceManageStatus::None; }));
    room.run(0.1);
    EXPECT_FALSE(Player::shown(ann.zone().objJoinRacePanel));
    EXPECT_EQ(ann.zone().txtReport->text, "");
    EXPECT_FALSE(Player::shown(ann.ui().objPaneljoin));
    EXPECT_TRUE(Player::shown(ann.zone().objStartRacePanel));
    EXPECT_EQ(ann.race().playerStarter.get(), ann.car());
    ASSERT_TRUE(room.until([&] { return Player::shown(bob.zone().objStartRacePanel); }));

    // Without a room nothing is offered: no button that can do nothing over the lost connection.
    ann.net().leaveRoom();
    ASSERT_TRUE(room.until([&] { return !ann.net().inRoom(); }));
    room.run(0.1);
    EXPECT_FALSE(Player::shown(ann.zone().objStartRacePanel));
}

TEST(RaceCheckpoint, TheFinishCountsOnlyAfterTheLastCheckpointWasPassedLast) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    ASSERT_TRUE(room.meet());
    game::CarRaceManager& race = ann.race();

    struct Row {
        const char* what;
        CarRaceManageStatus status;
        std::vector<int> gates;  // checkpoint IDs in the order passed; 0 is the finish
        int roadLocation;        // afterwards
        bool finished;
    };
    const Row rows[] = {
        {"the whole route", CarRaceManageStatus::Racing, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 9, true},
        {"the finish before the last checkpoint", CarRaceManageStatus::Racing, {1, 2, 3, 4, 5, 6, 7, 8, 0}, 8, false},
        {"an earlier checkpoint after the last one lowers the location", CarRaceManageStatus::Racing, {9, 3, 0}, 3, false},
        {"the last one passed again counts again", CarRaceManageStatus::Racing, {9, 3, 9, 0}, 9, true},
        {"not racing: nothing counts", CarRaceManageStatus::WaitingForPlayers, {9, 0}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        race.status = row.status;
        race.thisPlayerRoadLocation = 0;
        race.winners.clear();
        bob.race().winners.clear();
        for (int id : row.gates)
            through(room, ann, id == 0 ? std::string(game::race::kFinish)
                                       : std::string(game::race::kCheckpoint) + std::to_string(id));
        room.run(0.3);
        EXPECT_EQ(race.thisPlayerRoadLocation, row.roadLocation);
        EXPECT_EQ(race.winners.size(), row.finished ? 1u : 0u);
        // Announced to the room: Bob's device records her too.
        ASSERT_TRUE(room.until([&] { return bob.race().winners.size() == (row.finished ? 1u : 0u); }));
    }

    // Bob's car through Ann's checkpoints moves nothing of hers; crossing the finish twice
    // records her once.
    race.status = CarRaceManageStatus::Racing;
    race.winners.clear();
    ann.world().log().clearCaptured();
    through(room, ann, std::string(game::race::kCheckpoint) + "9");
    through(room, bob, std::string(game::race::kCheckpoint) + "2");
    room.run(0.5);
    EXPECT_EQ(race.thisPlayerRoadLocation, 9);
    through(room, ann, std::string(game::race::kFinish));
    through(room, ann, std::string(game::race::kFinish));
    room.run(0.3);
    EXPECT_EQ(race.winners.size(), 1u);
    EXPECT_EQ(ann.logCount("Ann Reaches The Final | Place: 1"), 1);
}
