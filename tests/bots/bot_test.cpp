// Bot players launched as with --bot (each its own world, data folder and nickname) against a
// room server in this process: they find their way from the menu into a map's room, drive its
// route through the on-screen controls, and join a race they are invited to.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include "game/bots/bare_copies.h"
#include "game/bots/bot_client.h"
#include "game/bots/race_bot.h"
#include "game/bots/route_driver.h"
#include "game/content/map_bounds.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/race/race_route.h"
#include "game/social/network_chat_system.h"
#include "platform/audio/audio_source.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_emitter.h"
#include "race/race_fixture.h"

using game::CarRaceManageStatus;
using racetest::Player;
using racetest::Room;

namespace {

Player& addBot(Room& room, const std::string& name, int map, float cruiseSpeed = 18.0f, float lane = 0.0f,
               float chatEvery = 0.0f, bool bareCopies = false) {
    Player& p = room.add(name, 100, true);
    game::BotSettings s;
    s.nickname = name;
    s.map = map;
    s.cruiseSpeed = cruiseSpeed;
    s.laneOffset = lane;
    s.chatEvery = chatEvery;
    s.bareCopies = bareCopies;
    vel::WorldScope scope(p.world());
    game::startBot(p.world(), s);
    return p;
}

// In the map's room with the car spawned and handed to the bot's route driver.
bool inMap(Player& p, int map) {
    if (p.world().activeScene() != map || !p.car() || !p.net().inRoom()) return false;
    const game::RaceBot* rb = p.world().findFirst<game::RaceBot>();
    return rb && rb->driver;
}

// Dereferences the bot and its driver unchecked, so call it only after inMap has returned true.
game::RouteDriver& driverOf(Player& p) { return *p.world().findFirst<game::RaceBot>()->driver; }

// Ground distance from `p` to the closed line.
float offLine(const std::vector<vel::Vec3>& line, vel::Vec3 p) {
    float best = std::numeric_limits<float>::max();
    for (size_t i = 0; i < line.size(); ++i) {
        // Heights are dropped, so a hill or a jump does not count as leaving the line. The modulo
        // joins the last point to the first and closes the loop.
        const vel::Vec3 a{line[i].x, 0, line[i].z}, b{line[(i + 1) % line.size()].x, 0, line[(i + 1) % line.size()].z};
        const vel::Vec3 q{p.x, 0, p.z};
        const vel::Vec3 ab = b - a;
        const float len2 = vel::Vec3::dot(ab, ab);
        // The nearest point on the segment, as a fraction of its length. For a segment from (0, 0)
        // to (10, 0) and a car at (12, 3), t = 1.2 is cut to 1, and the distance is taken to the
        // end point: about 3.6. Two equal points give t = 0 instead of a division by zero.
        const float t = len2 > 0 ? std::clamp(vel::Vec3::dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, vel::Vec3::distance(q, a + ab * t));
    }
    return best;
}

// The parameter is the map's scene number; the test runs once for each map listed below.
class BotDrive : public ::testing::TestWithParam<int> {};

TEST_P(BotDrive, DrivesTheRouteForAMinuteWithoutLeavingTheMap) {
    const int map = GetParam();
    Room room;
    Player& bot = addBot(room, "Bot 1", map);
    ASSERT_TRUE(room.until([&] { return inMap(bot, map); })) << "the bot did not reach the map's room";
    const game::RaceRoute* route = bot.world().findFirst<game::RaceRoute>();
    const game::MapBounds* bounds = bot.world().findFirst<game::MapBounds>();
    ASSERT_TRUE(route && bounds);
    EXPECT_EQ(bot.net().localPlayer()->nickname(), "Bot 1");

    float driven = 0.0f, furthestOff = 0.0f;
    vel::Vec3 last = bot.body().position();
    bool outside = false;
    room.run(60.0, [&] {
        const vel::Vec3 at = bot.body().position();
        // Summing the short moves gives the length of the path. Start to finish would not do,
        // since a car that completes a lap ends near where it began.
        driven += vel::Vec3::distance(at, last);
        last = at;
        furthestOff = std::max(furthestOff, offLine(route->centreLine, at));
        // Stays true once set, so a short trip outside is not forgotten when the car comes back.
        outside = outside || bounds->isOutside(at);
    });
    std::printf("[ bots ] %s: %.0f m in 60 s, at most %.1f m off the line, %d recoveries\n",
                bot.world().activeSceneName().c_str(), driven, furthestOff, driverOf(bot).recoveries());
    EXPECT_FALSE(outside);
    EXPECT_EQ(bot.logCount("left the map"), 0) << "the map had to put the car back";
    // A steady 18 for 60 s would give 1080, so less than half is asked for, leaving time for bends
    // and recoveries.
    EXPECT_GT(driven, 500.0f) << "the bot did not keep driving";
    EXPECT_LT(furthestOff, route->roadWidth) << "the bot left the road";
}

INSTANTIATE_TEST_SUITE_P(Maps, BotDrive, ::testing::Values(game::kDriveGroundScene, game::kCyberTownScene),
                         [](const auto& info) { return info.param == game::kDriveGroundScene ? "DriveGround" : "CyberTown"; });

TEST(Bots, TenInOneProcessShareARoomDriveAndChat) {
    Room room;
    // Cruise speeds run 14, 16, 18, 20, 22 and then repeat, while the lanes alternate. Two bots of
    // equal speed, such as the first and the sixth, therefore keep to opposite sides.
    std::vector<Player*> bots;
    // The first one chats every 4 s.
    for (int i = 0; i < 10; ++i)
        bots.push_back(&addBot(room, "Bot " + std::to_string(i + 1), game::kDriveGroundScene, 14.0f + 2.0f * (i % 5),
                               i % 2 == 0 ? -2.5f : 2.5f, i == 0 ? 4.0f : 0.0f));
    ASSERT_TRUE(room.until(
        [&] {
            // Each bot counts the players through its own connection, so all ten have to see all
            // ten before the test goes on.
            for (Player* p : bots)
                if (!inMap(*p, game::kDriveGroundScene) || p->net().playerCount() != 10) return false;
            return true;
        },
        6000, 60.0))
        << "the ten bots did not all meet";
    // Sets drop duplicates: one room name means that they share a room, and ten nicknames mean
    // that none is used twice.
    std::set<std::string> rooms, names;
    for (Player* p : bots) {
        rooms.insert(p->net().currentRoom()->name());
        names.insert(p->net().localPlayer()->nickname());
    }
    EXPECT_EQ(rooms.size(), 1u) << "the bots are in different rooms";
    EXPECT_EQ(names.size(), 10u);

    std::vector<vel::Vec3> from;
    for (Player* p : bots) from.push_back(p->body().position());
    room.run(20.0);
    for (size_t i = 0; i < bots.size(); ++i) {
        SCOPED_TRACE(bots[i]->name());
        // This is the straight distance from the starting point, not the path driven. The slowest
        // bot could cover 280 in 20 s, so 50 leaves a wide margin.
        EXPECT_GT(vel::Vec3::distance(bots[i]->body().position(), from[i]), 50.0f) << "stayed where it was";
        EXPECT_EQ(bots[i]->logCount("left the map"), 0);
        const game::NetworkChatSystem* chat = bots[i]->world().findFirst<game::NetworkChatSystem>(true);
        ASSERT_TRUE(chat);
        const auto& lines = chat->lines();
        EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Bot 1") != std::string::npos; }),
                  4)
            << "the first bot's quick messages did not arrive";
    }
    // Checks the sender's own count as well, which tells a bot that never spoke from messages that
    // were lost on the way.
    EXPECT_GE(game::BotClient::Instance(bots[0]->world())->messagesSent(), 4);
}

// The copy of the car `owner` drives, in `p`'s world.
vel::SceneObject* copyOf(Player& p, Player& owner) {
    for (game::CarLagCompensation* c : p.world().findAll<game::CarLagCompensation>()) {
        const vel::NetworkView* v = c->object().get<vel::NetworkView>();
        if (c->isRemoteCopy() && v && v->owner() && v->owner()->actorNumber() == owner.me()->actorNumber())
            return &c->object();
    }
    return nullptr;
}

template <class T>
size_t countIn(vel::SceneObject& o) {
    return o.getAllInChildren<T>(true).size();
}

size_t objectsIn(vel::SceneObject& o) {
    size_t n = 1;
    for (vel::SceneObject* c : o.children()) n += objectsIn(*c);
    return n;
}

// Nobody watches a headless bot of a process of many (bareCopies): another player's car is a
// bare copy in its world, its body, colliders and replication and nothing that is drawn, heard
// or driven, and it still follows its owner and stands in the bot's way. The player's own world
// keeps the bot's car whole, and so does a bot without bareCopies (one whose copies are
// measured).
TEST(Bots, AHeadlessBotKeepsOnlyTheBodyOfAnotherPlayersCar) {
    Room room;
    Player& bot = addBot(room, "Bot 1", game::kDriveGroundScene, 18.0f, 0.0f, 0.0f, true);
    // Bare copies alone: none of them rests here, however far the bot drives.
    bot.world().findFirst<game::DistantCopies>(true)->setEnabled(false);
    Player& measured = addBot(room, "Bot 2", game::kDriveGroundScene);
    Player& human = room.add("Ann", 100);
    ASSERT_TRUE(room.until([&] { return inMap(bot, game::kDriveGroundScene) && inMap(measured, game::kDriveGroundScene); }));
    ASSERT_TRUE(room.online(human));
    ASSERT_TRUE(room.until([&] { return copyOf(bot, human) && copyOf(human, bot) && copyOf(measured, human); }));
    room.run(0.5);

    vel::SceneObject& bare = *copyOf(bot, human);
    vel::SceneObject& whole = *copyOf(human, bot);
    EXPECT_EQ(countIn<vel::RigidBody>(bare), 1u);
    EXPECT_EQ(countIn<vel::BoxCollider>(bare), 2u) << "the chassis and the cabin";
    EXPECT_EQ(countIn<vel::NetworkView>(bare), 1u);
    EXPECT_EQ(countIn<vel::MeshRenderer>(bare), 0u);
    EXPECT_EQ(countIn<vel::Light>(bare), 0u);
    EXPECT_EQ(countIn<vel::AudioSource>(bare), 0u);
    EXPECT_EQ(countIn<vel::ParticleEmitter>(bare), 0u);
    EXPECT_EQ(countIn<vel::WheelCollider>(bare), 0u);
    EXPECT_EQ(countIn<game::VehicleControl>(bare), 0u);
    EXPECT_EQ(objectsIn(bare), 3u) << "the car, its chassis and its cabin";
    EXPECT_GT(countIn<vel::MeshRenderer>(whole), 10u) << "a watched world's copy lost its looks";
    EXPECT_EQ(countIn<vel::WheelCollider>(whole), 4u);
    EXPECT_GT(objectsIn(whole), 20u);
    EXPECT_EQ(countIn<vel::WheelCollider>(*copyOf(measured, human)), 4u) << "a bot without bareCopies trimmed its copies";

    // Put 40 m on, the owner's car is followed there.
    const vel::Vec3 from = human.body().position();
    human.placeCar(from + vel::Vec3{0, 0, 40});
    ASSERT_TRUE(room.until([&] {
        const vel::SceneObject* c = copyOf(bot, human);
        return c && vel::Vec3::distance(c->position(), human.body().position()) < 1.0f &&
               vel::Vec3::distance(c->position(), from) > 30.0f;
    }, 600)) << "the bare copy did not follow its owner";
    // And it is there for the bot's car to meet.
    std::vector<vel::Collider*> hit;
    bot.world().system<vel::PhysicsWorld>().overlapSphere(copyOf(bot, human)->position(), 0.5f, hit);
    EXPECT_TRUE(std::any_of(hit.begin(), hit.end(), [&](vel::Collider* c) {
        return c->object().root() == copyOf(bot, human);
    })) << "nothing of the copy to run into";
}

// Far from the bot's car a copy leaves the bot's physics (nothing there to meet, nothing
// stepped) yet stands where its owner drives; near again it is a body the bot's car meets.
TEST(Bots, ACopyFarFromTheBotsCarRestsOutsideItsPhysicsAndWakesNearIt) {
    Room room;
    Player& bot = addBot(room, "Bot 1", game::kDriveGroundScene, 18.0f, 0.0f, 0.0f, true);
    Player& human = room.add("Ann", 100);
    ASSERT_TRUE(room.until([&] { return inMap(bot, game::kDriveGroundScene); }));
    ASSERT_TRUE(room.online(human));
    ASSERT_TRUE(room.until([&] { return copyOf(bot, human) != nullptr; }));
    const auto meetable = [&] {
        vel::SceneObject* copy = copyOf(bot, human);
        std::vector<vel::Collider*> hit;
        bot.world().system<vel::PhysicsWorld>().overlapSphere(copy->position(), 0.5f, hit);
        return std::any_of(hit.begin(), hit.end(), [&](vel::Collider* c) { return c->object().root() == copy; });
    };
    const game::DistantCopies* distant = bot.world().findFirst<game::DistantCopies>(true);
    ASSERT_NE(distant, nullptr);

    // The point of the route furthest from the bot's car.
    const game::RaceRoute* route = bot.world().findFirst<game::RaceRoute>();
    ASSERT_TRUE(route);
    vel::Vec3 far = route->centreLine.front();
    for (const vel::Vec3& p : route->centreLine)
        if (vel::Vec3::distance(p, bot.body().position()) > vel::Vec3::distance(far, bot.body().position())) far = p;
    ASSERT_GT(vel::Vec3::distance(far, bot.body().position()), 2.0f * game::DistantCopies::kRestDistance);
    human.placeCar(far + vel::Vec3{0, 1, 0});
    ASSERT_TRUE(room.until([&] { return distant->resting() == 1; }, 600)) << "the far copy never rested";
    EXPECT_FALSE(meetable()) << "a resting copy is still in the bot's physics";
    // Its owner moves on (still far): the resting copy stands where the owner is.
    human.placeCar(far + vel::Vec3{15, 1, 0});
    room.run(0.5);
    ASSERT_EQ(distant->resting(), 1);
    EXPECT_LT(vel::Vec3::distance(copyOf(bot, human)->position(), human.body().position()), 3.0f)
        << "a resting copy does not stand where its owner is";

    // Brought beside the bot's car: a body again, there to meet.
    human.placeCar(bot.body().position() + bot.car()->right() * 12.0f + vel::Vec3{0, 0.5f, 0}, 0.0f);
    ASSERT_TRUE(room.until([&] { return distant->resting() == 0; }, 600)) << "the near copy never woke";
    room.run(0.2);
    EXPECT_TRUE(meetable()) << "a woken copy is not in the bot's physics";
}

TEST(Bots, JoinARaceTheyAreInvitedToAndDriveOnAfterIt) {
    Room room;
    // The host: a race driver that stands in the start zone until its race is on.
    Player& host = room.add("Ann", 1250, true);
    Player& bot = addBot(room, "Bot 1", game::kCyberTownScene, 18.0f);
    ASSERT_TRUE(room.online(host, game::menu::kBtnCyberTown));
    ASSERT_TRUE(room.until([&] { return inMap(bot, game::kCyberTownScene); }));
    ASSERT_TRUE(room.allMet());
    room.run(3.0);  // the bot is off round the map
    ASSERT_TRUE(room.until([&] { return Player::shown(host.zone().objStartRacePanel); }));
    ASSERT_TRUE(host.click(game::race::kBtnPrepareRace));
    ASSERT_TRUE(room.until([&] { return bot.race().isJoinedRace; })) << "the bot did not join";
    room.run(1.0);
    EXPECT_FALSE(driverOf(bot).driving) << "a car held on the grid is driven";
    ASSERT_TRUE(host.click(game::race::kBtnStartTheRace));
    // The cars go at a moment of the shared clock (the wall clock here): frames keep to it.
    ASSERT_TRUE(room.until([&] { return host.drive().enabled() && bot.drive().enabled(); }, 1200, racetest::kWait, true));
    ASSERT_TRUE(room.until([&] { return Player::shown(host.ui().objPanelWinners); }, static_cast<int>(200.0 / racetest::kFrame),
                           300.0))
        << "the race did not end";
    EXPECT_EQ(host.race().winners.size(), 2u);
    EXPECT_EQ(game::BotClient::Instance(bot.world())->racesJoined(), 1);
    ASSERT_TRUE(room.until([&] { return bot.race().status == CarRaceManageStatus::None; }));
    const vel::Vec3 after = bot.body().position();
    room.run(5.0);
    EXPECT_TRUE(driverOf(bot).driving);
    EXPECT_GT(vel::Vec3::distance(bot.body().position(), after), 20.0f) << "the bot stopped after the race";
}

} // namespace
