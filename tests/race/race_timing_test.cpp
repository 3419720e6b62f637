// Races on the room's shared clock: crossings stamped where they happened within the physics
// step, finishes ordered by those stamps however late their news arrives, one release moment
// for every car, finishes only from admitted players, and "RaceStatus" only from the host.
// Delays are added on a player's own link (both ways, so that its clock estimate stays true).
#include <cmath>

#include "game/race/race_clock.h"
#include "platform/core/time.h"
#include "platform/ui/rich_text.h"
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using racetest::Player;
using racetest::Room;
using vel::Vec3;

namespace {

constexpr double kStep = vel::Time::kFixedStep;

// Adds `ms` of delay to each direction of the player's link; it takes effect at its connect.
void slowLink(Player& p, int ms) {
    p.net().settings().outgoing.delayMs = ms;
    p.net().settings().incoming.delayMs = ms;
}

std::string roomStatus(Player& p) {
    std::string s = "<unset>";
    if (const vel::NetRoom* r = p.net().currentRoom()) r->property(std::string(game::kRaceStatusProperty), s);
    return s;
}

// Paced: what the tests wait for is a moment of the shared clock, the wall clock here.
bool until(Room& room, const std::function<bool()>& done, int frames = 1200) {
    return room.until(done, frames, racetest::kWait, true);
}

// The host announces, `joiners` join; the race is not started.
void gather(Room& room, Player& host, const std::vector<Player*>& joiners, const std::vector<Player*>& invited = {}) {
    ASSERT_TRUE(until(room, [&] { return Player::shown(host.zone().objStartRacePanel); }));
    ASSERT_TRUE(host.click(game::race::kBtnPrepareRace));
    std::vector<Player*> all = joiners;
    all.insert(all.end(), invited.begin(), invited.end());
    ASSERT_TRUE(until(room, [&] {
        for (Player* p : all)
            if (!Player::shown(p->ui().objPaneljoin)) return false;
        return true;
    })) << "no invitation";
    for (Player* p : joiners) {
        ASSERT_TRUE(p->click(game::race::kBtnJoin));
        ASSERT_TRUE(until(room, [&] { return p->race().isJoinedRace; })) << p->name() << " was not admitted";
    }
}

void start(Room& room, Player& host, const std::vector<Player*>& racers) {
    ASSERT_TRUE(host.click(game::race::kBtnStartTheRace));
    ASSERT_TRUE(until(room, [&] {
        for (Player* p : racers)
            if (p->race().status != CarRaceManageStatus::Racing || !p->drive().enabled()) return false;
        return true;
    })) << "the race did not start";
}

std::vector<std::string> names(const std::vector<vel::NetPlayerPtr>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p ? p->nickname() : "<null>");
    return out;
}

std::vector<std::string> panel(Player& p) {
    const auto& ui = p.ui();
    return {vel::RichText::plainText(ui.winner1Name->text), vel::RichText::plainText(ui.winner2Name->text),
            vel::RichText::plainText(ui.winner3Name->text)};
}

// Notes, in each physics step, the moment on the shared clock at which the step began, the
// first time it finds its car's controller on.
class ReleaseProbe : public vel::Component {
public:
    double firstDriven = -1.0;

protected:
    void onStep() override {
        const auto* vc = object().get<game::VehicleControl>();
        if (firstDriven < 0.0 && vc && vc->enabled()) firstDriven = game::raceClock(world()) - kStep;
    }
};

} // namespace

TEST(RaceTiming, AGateIsStampedWhenTheCarsCentreCrossedItWithinTheStep) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    ASSERT_TRUE(room.meet());
    gather(room, ann, {&bob});
    start(room, ann, {&ann, &bob});

    struct Row {
        const char* gate;
        double into;  // share of the next frame's first step at which the centre crosses
    };
    const Row rows[] = {{"RaceCheckpoint9", 0.25}, {"RaceFinish", 0.6}};
    constexpr float kSpeed = 20.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gate);
        vel::SceneObject* g = ann.world().find(row.gate);
        ASSERT_NE(g, nullptr);
        const Vec3 along = g->rotation() * Vec3{0, 0, 1};
        // Moving at speed, the centre short of the gate's middle by the distance it covers in
        // that share of a step.
        const float shortBy = kSpeed * static_cast<float>(row.into * kStep);
        {
            vel::WorldScope scope(ann.world());
            ann.car()->setPose(g->position() - along * shortBy + Vec3{0, 0.8f, 0}, g->rotation());
            ann.body().setVelocity(along * kSpeed);
            ann.body().setAngularVelocity({});
        }
        // A frame of 1/60 s runs no step now and then: the car has not moved in it.
        int64_t ran = 0;
        for (int i = 0; i < 3 && ran == 0; ++i) {
            const int64_t steps = ann.world().time().stepCount;
            ann.frame();
            ran = ann.world().time().stepCount - steps;
        }
        ASSERT_GE(ran, 1);
        // The first step of that frame began this long before the moment the frame stands for.
        const double firstStepStart = game::raceClock(ann.world()) - static_cast<double>(ran) * kStep;
        const double expected = firstStepStart + row.into * kStep;
        const double stamped = std::string(row.gate) == "RaceFinish" ? (ann.race().finishTimes().empty() ? -1 : ann.race().finishTimes()[0])
                                                                     : ann.race().thisPlayerRoadTime;
        EXPECT_NEAR(stamped, expected, 0.002) << "not interpolated within the step (its end is " << (firstStepStart + kStep)
                                              << ")";
        room.run(0.2);
    }
    EXPECT_EQ(ann.race().thisPlayerRoadLocation, 9);
    ASSERT_EQ(names(ann.race().winners), std::vector<std::string>{"Ann"});
}

TEST(RaceTiming, FinishesTwentyMillisecondsApartComeOutInCrossingOrderWhenTheEarlierArrivesLast) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    Player& cy = room.add("Cy", 0);
    Player& dee = room.add("Dee", 0);
    Player& eve = room.add("Eve", 0);  // races, and is still driving when the podium is decided
    slowLink(bob, 75);
    ASSERT_TRUE(room.meet());
    gather(room, ann, {&bob, &cy, &dee, &eve});
    start(room, ann, {&ann, &bob, &cy, &dee, &eve});
    until(room, [] { return false; }, 30);  // half a second on the shared clock: x below is after the start

    // Bob crossed first, a moment ago, but his news takes 150 ms and more to reach Ann; Cy's and
    // Dee's come at once, Ann's own at once: three finishers before the first one is heard of.
    const double x = game::raceClock(ann.world()) - 0.1;
    bob.race().ThisPlayerReachesTheFinal(x);
    cy.race().ThisPlayerReachesTheFinal(x + 0.020);
    dee.race().ThisPlayerReachesTheFinal(x + 0.040);
    ann.race().ThisPlayerReachesTheFinal(x + 0.060);
    ASSERT_TRUE(until(room, [&] { return ann.race().winners.size() >= 3; }));
    EXPECT_FALSE(Player::shown(ann.ui().objPanelWinners)) << "the podium was shown before Bob's finish could arrive";
    ASSERT_TRUE(until(room, [&] {
        for (Player* p : {&ann, &bob, &cy, &dee, &eve})
            if (!Player::shown(p->ui().objPanelWinners)) return false;
        return true;
    })) << "no winners panel";
    const std::vector<std::string> podium{"Bob", "Cy", "Dee"};
    for (Player* p : {&ann, &bob, &cy, &dee, &eve}) {
        SCOPED_TRACE(p->name());
        EXPECT_EQ(panel(*p), podium);
    }
    EXPECT_EQ(names(ann.race().winners), (std::vector<std::string>{"Bob", "Cy", "Dee", "Ann"}));
    EXPECT_NEAR(ann.race().finishTimes()[1] - ann.race().finishTimes()[0], 0.020, 1e-6);
    EXPECT_GE(ann.race().settleTime(), 0.3);
    EXPECT_LE(ann.race().settleTime(), 2.0);
}

TEST(RaceTiming, EveryCarMovesOffWithinOneStepOfTheSharedReleaseMoment) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    Player& cy = room.add("Cy", 0);
    slowLink(bob, 75);
    slowLink(cy, 30);
    ASSERT_TRUE(room.meet());
    gather(room, ann, {&bob, &cy});
    std::vector<ReleaseProbe*> probes;
    for (Player* p : {&ann, &bob, &cy}) probes.push_back(&p->car()->add<ReleaseProbe>());
    room.run(0.3);
    ASSERT_TRUE(ann.click(game::race::kBtnStartTheRace));
    const double releaseAt = ann.race().releaseMoment();
    ASSERT_TRUE(until(room, [&] {
        for (ReleaseProbe* p : probes)
            if (p->firstDriven < 0.0) return false;
        return true;
    })) << "a car was never released";
    double first = 1e300, last = -1e300;
    for (ReleaseProbe* p : probes) {
        EXPECT_NEAR(p->firstDriven, releaseAt, 0.5 * kStep + 1e-3) << p->object().name();
        first = std::min(first, p->firstDriven);
        last = std::max(last, p->firstDriven);
    }
    EXPECT_LE(last - first, kStep + 1e-3) << "the cars moved off " << (last - first) * 1000 << " ms apart";
}

TEST(RaceTiming, AFinishFromAPlayerWhoWasNotAdmittedNeverCounts) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    Player& cy = room.add("Cy", 0);  // invited, never joins
    ASSERT_TRUE(room.meet());
    gather(room, ann, {&bob}, {&cy});
    start(room, ann, {&ann, &bob});

    // Cy's device sends a finish as the finish line would: first of all.
    cy.race().ThisPlayerReachesTheFinal();
    room.run(0.3);
    bob.race().ThisPlayerReachesTheFinal();
    room.run(0.1);
    ann.race().ThisPlayerReachesTheFinal();
    ASSERT_TRUE(until(room, [&] { return Player::shown(ann.ui().objPanelWinners) && Player::shown(bob.ui().objPanelWinners); }));
    for (Player* p : {&ann, &bob}) {
        SCOPED_TRACE(p->name());
        EXPECT_EQ(panel(*p)[0], "Bob");
        EXPECT_EQ(panel(*p)[1], "Ann");
    }
    EXPECT_EQ(names(ann.race().winners), (std::vector<std::string>{"Bob", "Ann"}));
    EXPECT_EQ(ann.logCount("a finish from Cy, who is not in the race, ignored"), 1);
}

TEST(RaceTiming, RaceStatusChangesOnlyByTheHostAndTheHostPutsItsOwnBack) {
    Room room;
    Player& ann = room.add("Ann", 0);
    Player& bob = room.add("Bob", 0);
    Player& cy = room.add("Cy", 0);  // invited, never joins, and writes the room's race state
    ASSERT_TRUE(room.meet());
    gather(room, ann, {&bob}, {&cy});
    ASSERT_TRUE(until(room, [&] { return roomStatus(cy) == "WaitingForPlayers"; }));
    EXPECT_EQ(bob.logCount("who is not the host, ignored"), 0) << "the host's own writes are the host's";

    struct Row {
        const char* forged;
        const char* after;  // what the room holds once the host has answered
    };
    const Row rows[] = {{"None", "WaitingForPlayers"}, {"Racing", "WaitingForPlayers"}};
    int forged = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.forged);
        until(room, [] { return false; }, 70);  // the host answers at most once a second
        ASSERT_TRUE(cy.net().currentRoom()->setProperties({{"RaceStatus", vel::NetValue(row.forged)}}));
        ++forged;
        ASSERT_TRUE(until(room, [&] { return bob.logCount("who is not the host, ignored") >= forged; }))
;
        ASSERT_TRUE(until(room, [&] {
            for (Player* p : {&ann, &bob, &cy})
                if (roomStatus(*p) != row.after) return false;
            return true;
        })) << "the room holds " << roomStatus(bob);
        EXPECT_EQ(ann.race().status, CarRaceManageStatus::WaitingForPlayers);
        EXPECT_EQ(bob.race().status, CarRaceManageStatus::WaitingForPlayers);
    }
    EXPECT_GE(ann.logCount("\"RaceStatus\" set to"), 2);

    // A later loader finds the host's state, and the host's own race runs on.
    Player& dee = room.add("Dee", 0);
    ASSERT_TRUE(room.online(dee));
    EXPECT_EQ(dee.race().status, CarRaceManageStatus::WaitingForPlayers);
    start(room, ann, {&ann, &bob});
    ASSERT_TRUE(until(room, [&] { return roomStatus(dee) == "Racing"; }));
}
