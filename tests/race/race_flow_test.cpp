// Races between game clients in one room: invitation, joining, the start grid, the countdown,
// the finish and the winners panel, cancelling and leaving, and calls from players who are not
// the host.
#include <cmath>

#include "game/progression/users_avatars.h"
#include "game/race/race_clock.h"
#include "platform/ui/image.h"
#include "platform/ui/rich_text.h"
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using game::CarRaceManager;
using racetest::Player;
using racetest::Room;
using vel::Vec3;

namespace {

// What a label shows: its text without the tags it obeyed (the zero-width breaks that keep a
// "<" literal do not show).
std::string visible(const vel::Label& l) {
    std::string t = l.plainText();
    for (size_t at; (at = t.find("\xE2\x80\x8B")) != std::string::npos;) t.erase(at, 3);
    return t;
}

float flatDistance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

Vec3 startPosition(Player& p, int i) { return p.race().raceStartPositions[static_cast<size_t>(i)]->position(); }

// Held for the start: controller off, no motor torque, a brake on every wheel.
bool frozen(Player& p) {
    if (p.drive().enabled()) return false;
    for (const game::WheelComponent& w : p.drive().wheels)
        if (w.collider->motorTorque != 0.0f || w.collider->brakeTorque <= 0.0f) return false;
    return true;
}

std::string roomStatus(Player& p) {
    std::string s = "<unset>";
    if (const vel::NetRoom* r = p.net().currentRoom()) r->property(std::string(game::kRaceStatusProperty), s);
    return s;
}

bool bigShown(Player& p) { return Player::shown(p.ui().txtBigTimeStart); }

// The host, standing in the zone where it spawned, announces a race; the others get the invitation.
void prepare(Room& room, Player& host, std::vector<Player*> others) {
    ASSERT_TRUE(room.until([&] { return Player::shown(host.zone().objStartRacePanel); })) << "no start panel";
    ASSERT_TRUE(host.click(game::race::kBtnPrepareRace));
    ASSERT_TRUE(room.until([&] {
        for (Player* p : others)
            if (p->race().status != CarRaceManageStatus::WaitingForPlayers || !Player::shown(p->ui().objPaneljoin))
                return false;
        return true;
    })) << "no invitation";
}

void join(Room& room, Player& p) {
    ASSERT_TRUE(p.click(game::race::kBtnJoin));
    ASSERT_TRUE(room.until([&] { return p.race().isJoinedRace && Player::shown(p.ui().btnLeaveTheRace); }))
        << p.name() << " was not admitted";
}

// The host starts; frames run until every racer's car is released. The release is a moment of
// the shared clock (the wall clock here), so the frames keep to it.
void startRace(Room& room, Player& host, std::vector<Player*> racers) {
    ASSERT_TRUE(host.click(game::race::kBtnStartTheRace));
    ASSERT_TRUE(room.until([&] {
        for (Player* p : racers)
            if (p->race().status != CarRaceManageStatus::Racing || !p->drive().enabled()) return false;
        return true;
    }, 1200, racetest::kWait, true)) << "the race did not start";
}

void through(Room& room, Player& p, const std::string& gate) {
    vel::SceneObject* g = p.world().find(gate);
    ASSERT_NE(g, nullptr) << gate;
    racetest::passGate(room, p, g->position(), g->eulerAngles().y);
}

void finishRace(Room& room, Player& p) {
    through(room, p, std::string(game::race::kCheckpoint) + "9");
    through(room, p, std::string(game::race::kFinish));
}

struct Three {
    Player& ann;
    Player& bob;
    Player& cy;
};
Three addThree(Room& room) { return {room.add("Ann", 0), room.add("Bob", 0), room.add("Cy", 0)}; }

struct Place {
    std::string name, tag;
    bool avatar;
};
std::vector<Place> winnersShown(Player& p) {
    const game::_RaceManagerUIElements& ui = p.ui();
    return {{visible(*ui.winner1Name), ui.winner1Tag->text, ui.winner1Avatar->sprite != nullptr},
            {visible(*ui.winner2Name), ui.winner2Tag->text, ui.winner2Avatar->sprite != nullptr},
            {visible(*ui.winner3Name), ui.winner3Tag->text, ui.winner3Avatar->sprite != nullptr}};
}

} // namespace

TEST(RaceFlow, ThreePlayersGoFromInvitationThroughCountdownToTheWinnersPanel) {
    Room room;
    Player& ann = room.add("Ann", 1250);         // level 12, "Bolt"
    Player& bob = room.add("<b>Bob</b>", 420);   // markup in a name is shown as typed
    Player& cy = room.add("Cy", 30);             // level 0, "Junior"
    ASSERT_TRUE(room.meet());

    // Ann hosts: her car goes to position 0 and is held; the others are invited.
    prepare(room, ann, {&bob, &cy});
    EXPECT_TRUE(ann.race().isHost && ann.race().isJoinedRace);
    EXPECT_EQ(ann.race().status, CarRaceManageStatus::WaitingForPlayers);
    EXPECT_LT(flatDistance(ann.car()->position(), startPosition(ann, 0)), 0.3f);
    EXPECT_TRUE(frozen(ann));
    EXPECT_TRUE(Player::shown(ann.ui().objPanelStartTheRace));
    EXPECT_TRUE(Player::shown(ann.ui().btnCancelRace));
    EXPECT_EQ(roomStatus(ann), "WaitingForPlayers");
    EXPECT_EQ(bob.report(), "<color=yellow>Ann</color> wants to start a race. Would you like to join?");
    EXPECT_GT(bob.reportOpacity(), 999.0f);
    EXPECT_EQ(bob.race().playerHost, bob.net().player(ann.me()->actorNumber()));
    EXPECT_FALSE(bob.race().isHost);

    // Starting alone does nothing.
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    room.run(1.5);
    EXPECT_EQ(ann.race().status, CarRaceManageStatus::WaitingForPlayers);
    EXPECT_TRUE(Player::shown(ann.ui().objPanelStartTheRace));

    // Bob joins with his foot down: placed at position 2 (the third entry) and held with no
    // torque left on his wheels. His name shows literally in Ann's report.
    bob.controls().accelForward(1.0f);
    room.run(0.5);
    join(room, bob);
    EXPECT_LT(flatDistance(bob.car()->position(), startPosition(bob, 2)), 0.3f);
    EXPECT_TRUE(frozen(bob));
    EXPECT_FALSE(Player::shown(bob.ui().objPaneljoin));
    ASSERT_TRUE(room.until([&] { return ann.race().players.size() == 2; }));
    EXPECT_EQ(ann.report(), CarRaceManager::joinedText("<b>Bob</b>"));
    EXPECT_EQ(visible(*ann.ui().txtReport), "<b>Bob</b> Joined The Race :)");
    EXPECT_GT(ann.reportOpacity(), 9.9f);
    EXPECT_LE(ann.reportOpacity(), 10.0f);
    join(room, cy);
    EXPECT_LT(flatDistance(cy.car()->position(), startPosition(cy, 3)), 0.3f);

    // A second request is answered with the same place and adds nobody.
    bob.race().JoinRace();
    room.run(0.5);
    EXPECT_EQ(ann.race().players.size(), 3u);
    EXPECT_LT(flatDistance(bob.car()->position(), startPosition(bob, 2)), 0.3f);

    // The countdown: 3, 2, 1, 0 one second apart, the cars held until the fifth message.
    struct Shown {
        std::string text;
        double at;
    };
    std::vector<Shown> seen[3];
    Player* racers[3] = {&ann, &bob, &cy};
    const Vec3 bobHeld = bob.car()->position();
    double released = -1;
    float bobDrift = 0.0f;
    bool releasedEarly = false;
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    const double pressed = ann.world().time().timeSinceSceneLoad();
    const double pressedShared = game::raceClock(ann.world());
    EXPECT_EQ(ann.race().status, CarRaceManageStatus::Racing) << "the host races from the press";
    EXPECT_FALSE(Player::shown(ann.ui().objPanelStartTheRace));
    ASSERT_TRUE(room.until([&] {
        bool allGo = true;
        for (int i = 0; i < 3; ++i) {
            Player& p = *racers[i];
            if (bigShown(p) && (seen[i].empty() || seen[i].back().text != p.ui().txtBigTimeStart->text))
                seen[i].push_back({p.ui().txtBigTimeStart->text, p.world().time().timeSinceSceneLoad()});
            const bool go = p.drive().enabled();
            if (i == 0 && go && released < 0) released = game::raceClock(p.world());
            if (go && seen[i].size() < 4) releasedEarly = true;
            allGo = allGo && go && p.race().status == CarRaceManageStatus::Racing;
        }
        if (!bob.drive().enabled()) bobDrift = std::max(bobDrift, flatDistance(bob.car()->position(), bobHeld));
        return allGo;
    }, 1200, racetest::kWait, true));
    EXPECT_FALSE(releasedEarly);
    EXPECT_LT(bobDrift, 0.05f) << "a held car crept with its throttle down";
    // Five seconds on the shared clock; seen after the frame of the step that let it go.
    EXPECT_GE(released - pressedShared, 5.0 - 0.011);
    EXPECT_LE(released - pressedShared, 5.0 + 0.06);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(racers[i]->name());
        ASSERT_EQ(seen[i].size(), 4u);
        const char* values[] = {"3", "2", "1", "0"};
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(seen[i][k].text, values[k]);
        EXPECT_FALSE(bigShown(*racers[i]));
        EXPECT_FALSE(Player::shown(racers[i]->ui().btnLeaveTheRace));
    }
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(seen[0][k].at - pressed, 1.0 + static_cast<double>(k), 1.5 / 60);
    EXPECT_EQ(roomStatus(ann), "Racing");
    bob.controls().accelForward(0.0f);

    // Bob crosses the finish without the route: nothing. Cy finishes, crosses again (counted
    // once), Ann finishes: two of three, no panel yet. Bob finishes third: the panel.
    through(room, bob, std::string(game::race::kFinish));
    finishRace(room, cy);
    through(room, cy, std::string(game::race::kFinish));
    finishRace(room, ann);
    ASSERT_TRUE(room.until([&] { return ann.race().winners.size() == 2 && bob.race().winners.size() == 2; }));
    room.run(0.3);
    EXPECT_FALSE(Player::shown(ann.ui().objPanelWinners));
    finishRace(room, bob);
    ASSERT_TRUE(room.until([&] {
        for (Player* p : racers)
            if (!Player::shown(p->ui().objPanelWinners) || p->race().status != CarRaceManageStatus::None) return false;
        return true;
    })) << "no winners panel";
    for (Player* p : racers) {
        SCOPED_TRACE(p->name());
        const std::vector<Place> shown = winnersShown(*p);
        EXPECT_EQ(shown[0].name, "Cy");
        EXPECT_EQ(shown[0].tag, "Junior | 0");
        EXPECT_EQ(shown[1].name, "Ann");
        EXPECT_EQ(shown[1].tag, "Bolt | 12");
        EXPECT_EQ(shown[2].name, "<b>Bob</b>");
        EXPECT_EQ(shown[2].tag, "Rider | 4");
        for (const Place& place : shown) EXPECT_TRUE(place.avatar);
        EXPECT_FALSE(p->race().isHost || p->race().isJoinedRace);
        EXPECT_TRUE(p->drive().enabled());
        EXPECT_FALSE(Player::shown(p->ui().btnCancelRace)) << "nothing is left to cancel beside the panel";
        EXPECT_EQ(p->race().winners.size(), 3u);
    }
    EXPECT_EQ(roomStatus(cy), "None");
    ASSERT_TRUE(bob.click(game::race::kBtnCloseWinners));
    EXPECT_FALSE(Player::shown(bob.ui().objPanelWinners));
}

TEST(RaceFlow, TwoRacersEndAtTheSecondFinisherAndASecondRaceShowsOnlyItsOwn) {
    Room room;
    Player& ann = room.add("Ann", 1250);
    Player& bob = room.add("Bob", 420);
    ASSERT_TRUE(room.meet());

    prepare(room, ann, {&bob});
    join(room, bob);
    startRace(room, ann, {&ann, &bob});
    // Bob's level is gone from the room: he is shown at level 0, as the player list would.
    bob.net().setPlayerProperties({{"PlayerLevel", vel::NetValue()}});
    finishRace(room, bob);
    room.run(0.5);
    EXPECT_FALSE(Player::shown(ann.ui().objPanelWinners)) << "one of two is not the end";
    finishRace(room, ann);
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.ui().objPanelWinners) && Player::shown(bob.ui().objPanelWinners); }));
    for (Player* p : {&ann, &bob}) {
        const std::vector<Place> shown = winnersShown(*p);
        EXPECT_EQ(shown[0].name, "Bob");
        EXPECT_EQ(shown[0].tag, "Junior | 0");
        EXPECT_EQ(shown[1].name, "Ann");
        EXPECT_EQ(shown[2].name, "") << "with two winners the third place keeps what it showed";
    }
    ASSERT_TRUE(ann.click(game::race::kBtnCloseWinners));
    ASSERT_TRUE(bob.click(game::race::kBtnCloseWinners));

    // The second race: Ann hosts again from the zone. Bob's last checkpoint carries over, so his
    // first crossing of the finish already counts; only this race's finishers are shown.
    ann.placeCar(ann.zone().object().position() + Vec3{0, -2, 0});
    prepare(room, ann, {&bob});
    EXPECT_TRUE(ann.race().winners.empty());
    EXPECT_TRUE(bob.race().winners.empty());
    join(room, bob);
    startRace(room, ann, {&ann, &bob});
    finishRace(room, ann);
    room.run(0.3);
    through(room, bob, std::string(game::race::kFinish));
    ASSERT_TRUE(room.until([&] { return Player::shown(bob.ui().objPanelWinners); }));
    const std::vector<Place> shown = winnersShown(bob);
    EXPECT_EQ(shown[0].name, "Ann");
    EXPECT_EQ(shown[1].name, "Bob");
    EXPECT_EQ(ann.race().winners.size(), 2u);
}

TEST(RaceFlow, TheHostCancelsForEveryoneItInvitedAndIsNotToldOfItsOwnCancel) {
    Room room;
    auto [ann, bob, cy] = addThree(room);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    ann.race().report("<color=yellow>Bob</color> Joined The Race :)", 10.0f);

    ASSERT_TRUE(ann.click(game::race::kBtnCancelRace));
    ASSERT_TRUE(room.until([&] { return bob.race().status == CarRaceManageStatus::None && cy.race().status == CarRaceManageStatus::None; }));
    for (Player* p : {&ann, &bob}) {
        SCOPED_TRACE(p->name());
        EXPECT_FALSE(p->race().isHost || p->race().isJoinedRace);
        EXPECT_TRUE(p->drive().enabled()) << "released";
        EXPECT_FALSE(Player::shown(p->ui().btnLeaveTheRace));
        EXPECT_FALSE(Player::shown(p->ui().objPanelStartTheRace));
    }
    EXPECT_EQ(bob.report(), "The Host Canceled The Race.");
    EXPECT_EQ(ann.report(), "<color=yellow>Bob</color> Joined The Race :)") << "the host pressed it: not told of it";
    EXPECT_FALSE(Player::shown(ann.ui().btnCancelRace));
    EXPECT_EQ(roomStatus(ann), "None");
    // Cy never joined: the invitation goes with its race (its button could ask nobody), and he
    // hears why.
    EXPECT_FALSE(Player::shown(cy.ui().objPaneljoin));
    EXPECT_EQ(cy.report(), "The Host Canceled The Race.");
    cy.race().JoinRace();
    room.run(1.0);
    EXPECT_FALSE(cy.race().isJoinedRace);
    EXPECT_TRUE(cy.drive().enabled());

    // News fades out after about 50 s.
    room.run(43.0);
    EXPECT_EQ(bob.report(), "The Host Canceled The Race.");
    room.run(7.0);
    EXPECT_EQ(bob.report(), "");
    EXPECT_EQ(cy.report(), "");
}

TEST(RaceFlow, APlayerLeavingBeforeTheStartIsDroppedAndSeesNoneOfIt) {
    Room room;
    auto [ann, bob, cy] = addThree(room);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    join(room, cy);

    ASSERT_TRUE(bob.click(game::race::kBtnLeaveTheRace));
    EXPECT_EQ(bob.report(), "") << "his own leave is not reported to him";
    EXPECT_TRUE(bob.drive().enabled());
    EXPECT_FALSE(Player::shown(bob.ui().btnLeaveTheRace));
    ASSERT_TRUE(room.until([&] { return ann.race().players.size() == 2 && cy.report() == "<color=yellow>Bob</color> Left The Race :|"; }));
    EXPECT_EQ(ann.report(), "<color=yellow>Bob</color> Left The Race :|");

    // The race goes on without him: no countdown on his screen, and it ends at its second finisher.
    bool bobSawCountdown = false;
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    ASSERT_TRUE(room.until([&] {
        bobSawCountdown = bobSawCountdown || bigShown(bob);
        return cy.race().status == CarRaceManageStatus::Racing && cy.drive().enabled();
    }, 1200, racetest::kWait, true));
    EXPECT_FALSE(bobSawCountdown);
    finishRace(room, cy);
    finishRace(room, ann);
    ASSERT_TRUE(room.until([&] { return Player::shown(cy.ui().objPanelWinners); }));
    EXPECT_TRUE(Player::shown(ann.ui().objPanelWinners));
    room.run(0.5);
    EXPECT_FALSE(Player::shown(bob.ui().objPanelWinners));
}

TEST(RaceHost, TheHostLeavingResetsEveryDeviceAndTheMasterClearsRaceStatus) {
    Room room;
    auto [ann, bob, cy] = addThree(room);  // Ann is the master client: first in the room
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    ASSERT_TRUE(room.until([&] { return bigShown(bob); })) << "no countdown";

    // Ann goes in the middle of the countdown.
    ann.net().leaveRoom();
    ASSERT_TRUE(room.until([&] { return bob.net().playerCount() == 2 && cy.net().playerCount() == 2; }));
    for (Player* p : {&bob, &cy}) {
        SCOPED_TRACE(p->name());
        EXPECT_EQ(p->report(), "<color=yellow>Ann</color>, The Host Left The Game");
        EXPECT_EQ(p->race().status, CarRaceManageStatus::None);
        EXPECT_FALSE(p->race().isJoinedRace);
        EXPECT_FALSE(Player::shown(p->ui().objPaneljoin));
        EXPECT_TRUE(p->drive().enabled());
    }
    EXPECT_FALSE(bigShown(bob));
    EXPECT_FALSE(Player::shown(bob.ui().btnLeaveTheRace));
    room.run(2.0);
    EXPECT_FALSE(bob.drive().enabled() == false) << "a countdown from the gone host went on";
    ASSERT_TRUE(room.until([&] { return roomStatus(bob) == "None" && roomStatus(cy) == "None"; }))
        << "RaceStatus stayed " << roomStatus(bob);

    // A later loader finds no race.
    Player& dee = room.add("Dee", 0);
    ASSERT_TRUE(room.online(dee));
    EXPECT_EQ(dee.race().status, CarRaceManageStatus::None);
}

TEST(RaceHost, LateLoadersStartInTheStateRaceStatusNames) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob});

    // Loaded while the race waits: no host is recorded there, so joining asks nobody.
    Player& cy = room.add("Cy", 0);
    ASSERT_TRUE(room.online(cy));
    EXPECT_EQ(cy.race().status, CarRaceManageStatus::WaitingForPlayers);
    EXPECT_EQ(cy.race().playerHost, nullptr);
    cy.race().JoinRace();
    room.run(1.0);
    EXPECT_EQ(ann.race().players.size(), 1u);
    EXPECT_FALSE(cy.race().isJoinedRace);

    join(room, bob);
    startRace(room, ann, {&ann, &bob});
    Player& dee = room.add("Dee", 0);
    ASSERT_TRUE(room.online(dee));
    EXPECT_EQ(dee.race().status, CarRaceManageStatus::Racing) << "its checkpoints count";
}

TEST(RaceHost, APlayerIsAdmittedOnceOnAFreePlaceAndOnlyWhileTheRaceWaits) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    Player& cy = room.add("Cy", 0);
    Player& dee = room.add("Dee", 0);
    ASSERT_TRUE(room.meet());

    // A grid of four: the host's place, the empty one, and two for joiners.
    auto fullGrid = ann.race().raceStartPositions;
    ann.race().raceStartPositions.resize(4);
    prepare(room, ann, {&bob, &cy, &dee});
    join(room, bob);
    join(room, cy);
    EXPECT_LT(flatDistance(cy.car()->position(), startPosition(cy, 3)), 0.3f);
    ASSERT_TRUE(dee.click(game::race::kBtnJoin));
    ASSERT_TRUE(room.until([&] { return ann.report() == CarRaceManager::fullText("Dee"); })) << ann.report();
    room.run(0.5);
    EXPECT_FALSE(dee.race().isJoinedRace) << "a full race admits nobody";
    EXPECT_TRUE(dee.drive().enabled());
    EXPECT_EQ(ann.race().players.size(), 3u);

    // Bob leaves: his place is free again and goes to the next joiner, not to a taken one.
    ASSERT_TRUE(bob.click(game::race::kBtnLeaveTheRace));
    ASSERT_TRUE(room.until([&] { return ann.race().players.size() == 2; }));
    dee.race().JoinRace();
    ASSERT_TRUE(room.until([&] { return dee.race().isJoinedRace; }));
    EXPECT_LT(flatDistance(dee.car()->position(), startPosition(dee, 2)), 0.3f);
    EXPECT_EQ(ann.race().startSlots(), (std::vector<int>{0, 3, 2}));

    // After the start nobody is admitted (Bob would be held for a race under way).
    ann.race().raceStartPositions = fullGrid;
    startRace(room, ann, {&ann, &cy, &dee});
    bob.race().JoinRace();
    room.run(1.0);
    EXPECT_FALSE(bob.race().isJoinedRace);
    EXPECT_TRUE(bob.drive().enabled());
    EXPECT_EQ(ann.race().players.size(), 3u);
}

TEST(RaceHost, ALeaveMidRaceEndsItWhenTheFinishersAlreadyAreEnough) {
    Room room;
    auto [ann, bob, cy] = addThree(room);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    join(room, cy);
    startRace(room, ann, {&ann, &bob, &cy});
    finishRace(room, bob);
    finishRace(room, ann);
    room.run(0.5);
    EXPECT_FALSE(Player::shown(ann.ui().objPanelWinners));

    // Cy, the one still driving, leaves the room: two of the two left have finished.
    cy.net().leaveRoom();
    ASSERT_TRUE(room.until([&] { return Player::shown(ann.ui().objPanelWinners) && Player::shown(bob.ui().objPanelWinners); }))
        << "the race never ended";
    EXPECT_EQ(winnersShown(bob)[0].name, "Bob");
    EXPECT_EQ(winnersShown(bob)[1].name, "Ann");
}

TEST(RaceForged, HostCallsFromAnotherPlayerAreIgnored) {
    Room room;
    auto [ann, bob, cy] = addThree(room);  // Cy is invited, never joins, and tries to run Ann's race
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    const Vec3 held = bob.car()->position();

    struct Row {
        const char* call;
        std::vector<vel::NetValue> args;
    };
    const Row rows[] = {
        {"StartTheRaceByNetwork", {vel::NetValue(-1.0f), vel::NetValue(0.0)}},  // would release Bob for a race
        {"StartTheRaceByNetwork", {vel::NetValue(3.0f), vel::NetValue(cy.net().serverTime() + 4.0)}},
        {"AcceptJoinRequestByNetwork", {vel::NetValue(int32_t{5})}},  // would move Bob
        {"RaceCanceledByHost", {}},
        {"RaceFinishedByHost", {vel::NetValue(vel::NetList{vel::NetValue(int32_t{3})})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ASSERT_TRUE(cy.race().view->rpcValues(row.call, vel::RpcTargets::Others, row.args));
        room.run(0.5);
        EXPECT_EQ(ann.race().status, CarRaceManageStatus::WaitingForPlayers);
        EXPECT_TRUE(ann.race().isHost);
        EXPECT_EQ(ann.race().players.size(), 2u);
        EXPECT_EQ(bob.race().status, CarRaceManageStatus::WaitingForPlayers);
        EXPECT_TRUE(bob.race().isJoinedRace);
        EXPECT_TRUE(frozen(bob));
        EXPECT_FALSE(bigShown(bob));
        EXPECT_FALSE(Player::shown(bob.ui().objPanelWinners));
        EXPECT_LT(flatDistance(bob.car()->position(), held), 0.05f);
    }
    EXPECT_GE(bob.logCount("who is not the host, ignored"), 4);
    EXPECT_EQ(roomStatus(ann), "WaitingForPlayers");

    // Cy announces a race of his own (his device thinking none is on): Ann and Bob stay in hers.
    cy.race().status = CarRaceManageStatus::None;
    cy.race().playerStarter = cy.car();
    cy.race().PrepareRace();
    room.run(0.5);
    EXPECT_TRUE(ann.race().isHost);
    EXPECT_EQ(bob.race().playerHost, bob.net().player(ann.me()->actorNumber()));
    EXPECT_TRUE(frozen(bob));

    // Ann's own calls still work.
    startRace(room, ann, {&ann, &bob});
}

TEST(RaceHost, TheLastJoinerLeavingTheRoomCancelsTheRaceAndClearsRaceStatus) {
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "racing" : "waiting");
        Room room;
        Player& ann = room.add("Ann", 0);
        Player& bob = room.add("Bob", 0);
        ASSERT_TRUE(room.meet());
        prepare(room, ann, {&bob});
        join(room, bob);
        if (started) startRace(room, ann, {&ann, &bob});
        EXPECT_NE(roomStatus(ann), "None");

        // Two players were left in the race; one goes, and the host is alone in it.
        bob.net().leaveRoom();
        ASSERT_TRUE(room.until([&] { return ann.net().playerCount() == 1; }));
        room.run(0.2);
        EXPECT_EQ(roomStatus(ann), "None");
        EXPECT_EQ(ann.race().status, CarRaceManageStatus::None);
        EXPECT_FALSE(ann.race().isHost || ann.race().isJoinedRace);
        EXPECT_TRUE(ann.drive().enabled());
        EXPECT_FALSE(Player::shown(ann.ui().btnCancelRace));
        EXPECT_FALSE(Player::shown(ann.ui().objPanelStartTheRace));
        EXPECT_FALSE(bigShown(ann));
        EXPECT_EQ(ann.report(), "<color=yellow>Bob</color> Left The Race :|") << "told who went, not of its own cancel";
    }
}

// A map that goes (a restart, as R does) or a room that is lost ends this device's part in a race:
// the others are told as of a leave, and no race panel outlives its race.
TEST(RaceStale, TheHostRestartingTheMapCancelsItsRaceForEveryoneItInvited) {
    for (bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "in the countdown" : "waiting");
        Room room;
        auto [ann, bob, cy] = addThree(room);  // Cy is invited and does not join
        ASSERT_TRUE(room.meet());
        prepare(room, ann, {&bob, &cy});
        join(room, bob);
        if (counting) {
            ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
            ASSERT_TRUE(room.until([&] { return bigShown(bob); }, 1200, racetest::kWait, true));
        }
        {
            vel::WorldScope scope(ann.world());
            ann.world().loadScene(ann.world().activeScene());
        }
        ASSERT_TRUE(room.until([&] { return bob.race().status == CarRaceManageStatus::None && !Player::shown(cy.ui().objPaneljoin); }))
            << "the others still wait for the race";
        EXPECT_EQ(bob.report(), "The Host Canceled The Race.");
        EXPECT_EQ(cy.report(), "The Host Canceled The Race.");
        EXPECT_FALSE(bob.race().isJoinedRace);
        EXPECT_TRUE(bob.drive().enabled());
        EXPECT_FALSE(Player::shown(bob.ui().btnLeaveTheRace));
        EXPECT_FALSE(bigShown(bob));
        EXPECT_EQ(roomStatus(bob), "None");

        // Ann's map again: no race, and the zone she spawns in offers her to start one.
        ASSERT_TRUE(room.until([&] { return ann.car() && ann.race().thisPlayer.get() == ann.car(); }));
        EXPECT_EQ(ann.race().status, CarRaceManageStatus::None);
        ASSERT_TRUE(room.until([&] { return Player::shown(ann.zone().objStartRacePanel); })) << "no Start A Race after the restart";
        room.run(2.0);
        EXPECT_TRUE(bob.drive().enabled()) << "a countdown of the gone race went on";
    }
}

TEST(RaceStale, AJoinerRestartingTheMapLeavesTheRace) {
    Room room;
    auto [ann, bob, cy] = addThree(room);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    join(room, cy);
    {
        vel::WorldScope scope(bob.world());
        bob.world().loadScene(bob.world().activeScene());
    }
    ASSERT_TRUE(room.until([&] { return ann.race().players.size() == 2; })) << "the host still counts Bob in";
    EXPECT_EQ(ann.report(), "<color=yellow>Bob</color> Left The Race :|");
    EXPECT_EQ(cy.report(), "<color=yellow>Bob</color> Left The Race :|");
    EXPECT_TRUE(ann.race().isHost);
    // The race goes on with the two left.
    startRace(room, ann, {&ann, &cy});
}

TEST(RaceStale, ALostConnectionEndsTheRaceHereAndTheRejoinedRoomIsReadAfresh) {
    Room room;
    auto [ann, bob, cy] = addThree(room);
    ASSERT_TRUE(room.meet());
    prepare(room, ann, {&bob, &cy});
    join(room, bob);
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    ASSERT_TRUE(room.until([&] { return bigShown(bob) && Player::shown(bob.ui().btnLeaveTheRace); }, 1200, racetest::kWait, true));

    // Bob's link drops in the countdown: his part in the race ends with it, panels and all, and
    // nothing of it is drawn over the connection panel.
    bob.net().disconnect();
    ASSERT_TRUE(room.until([&] { return !bob.net().isConnected(); }));
    room.run(0.1);
    EXPECT_EQ(bob.race().status, CarRaceManageStatus::None);
    EXPECT_FALSE(bob.race().isJoinedRace);
    for (vel::SceneObject* o : {bob.ui().objPaneljoin.get(), bob.ui().objPanelStartTheRace.get(), bob.ui().objPanelWinners.get(),
                                &bob.ui().btnLeaveTheRace->object(), &bob.ui().btnCancelRace->object(),
                                &bob.ui().txtBigTimeStart->object(), bob.zone().objJoinRacePanel.get(),
                                bob.zone().objStartRacePanel.get()})
        EXPECT_FALSE(Player::shown(o)) << o->name();
    EXPECT_EQ(bob.report(), "");
    // Ann's race goes on without him; Cy, invited, keeps his invitation to it.
    ASSERT_TRUE(room.until([&] { return ann.net().playerCount() == 2; }));
    EXPECT_EQ(ann.race().players.size(), 1u);

    // Back in the room, Bob finds the race under way as a late loader would, with nothing to press.
    game::NetworkManager::Instance(bob.world())->ReconnectToServer();
    ASSERT_TRUE(room.until([&] { return bob.net().inRoom() && bob.net().playerCount() == 3; }));
    room.run(0.5);
    EXPECT_EQ(bob.race().status, CarRaceManageStatus::None) << "RaceStatus went to None when Ann was left alone";
    EXPECT_FALSE(Player::shown(bob.ui().objPaneljoin));
    EXPECT_FALSE(Player::shown(bob.ui().btnLeaveTheRace));
    ASSERT_TRUE(room.until([&] { return bob.car() && bob.race().thisPlayer.get() == bob.car(); }));
    EXPECT_TRUE(bob.drive().enabled()) << "the new car is held for nothing";
}
