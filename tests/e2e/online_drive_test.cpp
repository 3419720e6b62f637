// Two players meet in DriveGround: a room server on 127.0.0.1 and two game clients, each its
// own world launched like the game, all in this process. Frames are paced to real time while
// driving, so message ages and the shared clock mean what they mean in the game.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/content/content.h"
#include "game/content/menu_scene.h"
#include "game/diagnostics/pose_trace.h"
#include "game/gamescene/game_center.h"
#include "game/entry/launch.h"
#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/content/drive_ground_map.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/material.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "server/embedded_server.h"
#include "support/network_config_file.h"
#include "support/temp_dir.h"

using game::CarLagCompensation;
using game::GameCenter;
using vel::Color;
using vel::SceneObject;
using vel::Vec3;

namespace {

constexpr const char* kAppDrive = "e2e0e2e0-1111-4222-8333-444455556666";
constexpr const char* kAppCyber = "e2e0e2e0-7777-4888-8999-aaaabbbbcccc";
constexpr float kFrame = 1.0f / 60.0f;

class Client {
public:
    Client(uint16_t port, const std::string& name, const std::string& paint, uint64_t seed) : name_(name) {
        vel::WorldConfig wc;
        wc.name = name;
        wc.dataDir = dir_.path() / "data";
        wc.seed = seed;
        world_ = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world_);
        auto& prefs = world_->prefs();
        prefs.setString(game::keys::PlayerName, name);
        prefs.setInt(game::keys::PlayerGuid, 1);
        prefs.setInt(game::keys::SelectedCar, 0);
        prefs.setInt(game::keys::PlayerLevel, 120);
        prefs.setString(game::keys::carKey(game::keys::CarColor, 1.0f), paint);
        veltest::writeNetworkConfig(dir_.path() / "velmora.json", kAppDrive, kAppCyber, port, 5);
        game::LaunchOptions o;
        o.configFile = dir_.path() / "velmora.json";
        game::launchGame(*world_, o);
        world_->log().startCapture(vel::LogLevel::Debug);
        world_->loadScene(game::kMenuScene);
        frame();
        frame();
    }
    vel::World& world() { return *world_; }
    vel::RoomClient& net() { return world_->system<vel::RoomClient>(); }
    GameCenter* gc() { return GameCenter::Instance(*world_); }
    void frame() { world_->runFrame(kFrame); }
    bool click(std::string_view object) {
        vel::WorldScope scope(*world_);
        SceneObject* o = world_->find(object);
        if (!o) return false;
        world_->system<vel::UiSystem>().click(*o);
        return true;
    }
    // Every car in this world: (object, owned here).
    std::vector<game::VehicleControl*> cars() { return world_->findAll<game::VehicleControl>(); }
    SceneObject* ownCar() { return gc() ? gc()->playerCar() : nullptr; }
    SceneObject* copyOf(const std::string& owner) {
        SceneObject* found = nullptr;
        for (auto* vc : cars()) {
            auto* view = vc->object().get<vel::NetworkView>();
            auto who = view ? view->owner() : nullptr;
            if (view && !view->isMine() && who && who->nickname() == owner) found = &vc->object();
        }
        return found;
    }
    int carsOwnedBy(const std::string& owner) {
        int n = 0;
        for (auto* vc : cars()) {
            auto* view = vc->object().get<vel::NetworkView>();
            auto who = view ? view->owner() : nullptr;
            n += who && who->nickname() == owner;
        }
        return n;
    }
    static Color paintOf(SceneObject* car) {
        auto* p = car ? car->get<game::VehicleColorPainter>() : nullptr;
        return p && p->newMat ? p->newMat->color : Color::clear();
    }
    std::string hud(const GameCenter& g, vel::Ref<vel::Label> GameCenter::*field) {
        vel::Label* l = (g.*field).get();
        return l ? l->text : std::string("<none>");
    }

private:
    std::string name_;
    veltest::TempDir dir_;
    std::unique_ptr<vel::World> world_;
};

// Runs frames at real-time pace (the message fade counts frames) until `done` holds; false
// after `seconds`.
bool runAll(std::vector<Client*> clients, const std::function<bool()>& done, double seconds = 8.0) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    for (int i = 1; std::chrono::steady_clock::now() < end; ++i) {
        if (done()) return true;
        for (Client* c : clients) c->frame();
        std::this_thread::sleep_until(start + std::chrono::duration<double>(i * static_cast<double>(kFrame)));
    }
    return done();
}

// Runs `seconds` of frames in step with the wall clock, which the server's clock follows,
// calling `each` after every frame with the game time and how far this frame ran behind its
// place on the wall clock (a loaded machine cannot keep pace; messages age by the wall clock).
void runPaced(std::vector<Client*> clients, double seconds, const std::function<void(double, double)>& each) {
    const auto start = std::chrono::steady_clock::now();
    const int frames = static_cast<int>(seconds / kFrame + 0.5);
    for (int i = 1; i <= frames; ++i) {
        for (Client* c : clients) c->frame();
        const double t = i * static_cast<double>(kFrame);
        const auto due = start + std::chrono::duration<double>(t);
        each(t, std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count()));
        std::this_thread::sleep_until(due);
    }
}

// Both maps' applications on a free loopback port.
vel::ServerConfig testServerConfig() {
    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{kAppDrive, 20}, {kAppCyber, 20}};
    sc.logLevel = vel::LogLevel::Warn;
    return sc;
}

bool goOnline(std::vector<Client*> all, Client& c) {
    if (!c.click(game::menu::kBtnOnline) || !c.click(game::menu::kBtnDriveGround)) return false;
    return runAll(all, [&] { return c.world().activeScene() == game::kDriveGroundScene && c.ownCar(); });
}

} // namespace

TEST(OnlineDrive, TwoPlayersMeetDriveAndOneLeaves) {
    vel::EmbeddedServer server(testServerConfig());
    ASSERT_TRUE(server.start());

    Client ann(server.port(), "Ann", "1,0,0,1", 11);
    Client bob(server.port(), "Bob", "0,0,1,1", 12);
    std::vector<Client*> both{&ann, &bob};

    // Both go online into DriveGround through the menu's buttons, Ann first.
    ASSERT_TRUE(goOnline(both, ann)) << "Ann did not get her car";
    ASSERT_TRUE(goOnline(both, bob)) << "Bob did not get his car";
    ASSERT_TRUE(runAll(both, [&] { return ann.copyOf("Bob") && bob.copyOf("Ann"); })) << "no copies";
    runAll(both, [] { return false; }, 1.2);  // a HUD refresh and a few stream messages

    // Exactly one own car and one copy of the other's on each device, each in its owner's paint.
    for (Client* c : both) {
        EXPECT_EQ(c->cars().size(), 2u);
        EXPECT_EQ(c->carsOwnedBy("Ann"), 1);
        EXPECT_EQ(c->carsOwnedBy("Bob"), 1);
    }
    EXPECT_TRUE(ann.ownCar()->get<vel::NetworkView>()->isMine());
    EXPECT_EQ(Client::paintOf(ann.ownCar()), Color::red());
    EXPECT_EQ(Client::paintOf(bob.copyOf("Ann")), Color::red());
    EXPECT_EQ(Client::paintOf(bob.ownCar()), Color::blue());
    EXPECT_EQ(Client::paintOf(ann.copyOf("Bob")), Color::blue());
    EXPECT_FALSE(bob.copyOf("Ann")->get<game::VehicleControl>()->enabled()) << "a copy runs no drive step";

    // The HUD and the joined message.
    GameCenter& annGc = *ann.gc();
    EXPECT_EQ(ann.hud(annGc, &GameCenter::txtOnlinePlayers), "Online Users: 2");
    EXPECT_EQ(bob.hud(*bob.gc(), &GameCenter::txtOnlinePlayers), "Online Users: 2");
    EXPECT_NE(ann.hud(annGc, &GameCenter::txtUserJoined).find(GameCenter::joinedText("Bob")), std::string::npos)
        << ann.hud(annGc, &GameCenter::txtUserJoined);
    ASSERT_GT(Vec3::distance(ann.ownCar()->position(), bob.ownCar()->position()), 4.0f) << "spawned on top of each other";

    // Ann drives forward at full throttle for 10 s, to about 40 m/s; Bob's copy of her car
    // follows on her path, not behind it.
    SceneObject* annCar = ann.ownCar();
    SceneObject* annOnBob = bob.copyOf("Ann");
    auto* annBody = annCar->get<vel::RigidBody>();
    const Vec3 start = annCar->position();
    ann.gc()->driver->accelForward(1.0f);
    float worst = 0.0f, errorAtEnd = 0.0f;
    const Vec3 copyStart = annOnBob->position();
    double worstAt = 0.0;
    // A frame that runs late (a loaded machine) ages the messages in flight by the wall clock
    // while the cars stand still in game time: the copy is put that much travel off, and the
    // pull takes it back at 1 m/s. Frames that catch up after a stall put it off the other way.
    // `allowance` keeps that account.
    // Each device stamps and ages messages by its own estimate of the server's clock; under load
    // the two estimates part by tens of ms (a pong waits for a frame to be read), which puts the
    // copy that far along her path. `skewAllowance` keeps that account, taken back at the pull
    // speed once the estimates agree again.
    double lastLate = 0.0, worstSkew = 0.0;
    float allowance = 0.0f, skewAllowance = 0.0f;
    auto account = [&](double late) {
        const float speed = annBody->velocity().length();
        allowance = std::max(0.0f, allowance - CarLagCompensation::kPositionPullSpeed * kFrame);
        allowance += speed * static_cast<float>(std::fabs(late - lastLate));
        lastLate = late;
        const double skew = std::fabs(bob.net().serverTime() - ann.net().serverTime());
        worstSkew = std::max(worstSkew, skew);
        skewAllowance = std::max(skewAllowance - CarLagCompensation::kPositionPullSpeed * kFrame,
                                 speed * static_cast<float>(skew));
    };
    runPaced(both, 10.0, [&](double t, double late) {
        const float e = Vec3::distance(annCar->position(), annOnBob->position());
        if (e > worst) {
            worst = e;
            worstAt = t;
        }
        errorAtEnd = e;
        account(late);
    });
    const float speedAtEnd = annBody->velocity().length();
    const float driven = Vec3::distance(start, annCar->position());
    EXPECT_GT(speedAtEnd, 35.0f);
    EXPECT_LT(errorAtEnd, 1.5f + allowance + skewAllowance)
        << "late frames allow " << allowance << " m, the clocks' skew " << skewAllowance << " m";

    // She brakes to a stop; the copy closes up on her.
    ann.gc()->driver->accelForward(0.0f);
    ann.gc()->driver->accelBack(-1.0f);
    // Held on after the stop the same pedal engages reverse: let go as she stands.
    bool stopped = false;
    runPaced(both, 3.0, [&](double, double late) {
        if (!stopped && annBody->velocity().length() < 0.3f) {
            stopped = true;
            ann.gc()->driver->accelBack(0.0f);
        }
        account(late);
    });
    ann.gc()->driver->accelBack(0.0f);
    // The copy slows down with her: it stands with her, not run on past her.
    const float errorAtStop = Vec3::distance(annCar->position(), annOnBob->position());
    EXPECT_LT(errorAtStop, 0.5f + allowance + skewAllowance)
        << "late frames allow " << allowance << " m, the clocks' skew " << skewAllowance << " m";
    // The pull closes 1 m a second: a machine that fell far behind may need longer (bounded).
    for (int i = 0; i < 24 && Vec3::distance(annCar->position(), annOnBob->position()) >= 1.5f; ++i)
        runPaced(both, 0.5, [](double, double) {});
    const float errorStopped = Vec3::distance(annCar->position(), annOnBob->position());
    std::printf("[ e2e ] Ann drove %.1f m in 10 s (%.1f m/s at the end); copy on Bob's device: %.3f m off at the "
                "end of the drive (late frames allow %.2f m more, the clocks' skew %.2f m, at worst %.1f ms), worst "
                "%.3f m at %.2f s; %.3f m as she stood, %.3f m once the copy closed up\n",
                driven, speedAtEnd, errorAtEnd, allowance, skewAllowance, worstSkew * 1000, worst, worstAt, errorAtStop,
                errorStopped);
    RecordProperty("error_at_end_m", std::to_string(errorAtEnd));
    RecordProperty("worst_error_m", std::to_string(worst));
    RecordProperty("error_stopped_m", std::to_string(errorStopped));
    EXPECT_GT(driven, 50.0f);
    EXPECT_GT(Vec3::distance(copyStart, annOnBob->position()), 0.9f * driven) << "the copy did not follow";
    EXPECT_LT(worst, 0.2f * driven) << "the copy fell far behind";
    EXPECT_LT(errorStopped, 1.5f);
    EXPECT_LT(annBody->velocity().length(), 0.5f);

    // Bob leaves: his car goes on Ann's device and the left message shows.
    bob.net().disconnect();
    ASSERT_TRUE(runAll(both, [&] { return ann.copyOf("Bob") == nullptr; })) << "Bob's car stayed";
    runAll(both, [] { return false; }, 1.2);
    EXPECT_EQ(ann.carsOwnedBy("Bob"), 0);
    EXPECT_EQ(ann.cars().size(), 1u);
    EXPECT_NE(ann.hud(annGc, &GameCenter::txtUserJoined).find(GameCenter::leftText("Bob")), std::string::npos);
    EXPECT_EQ(ann.hud(annGc, &GameCenter::txtOnlinePlayers), "Online Users: 1");
    ann.net().disconnect();
    runAll(both, [] { return false; }, 0.1);
}

TEST(OnlineDrive, LateJoinSeesAParkedCarWhereItStands) {
    vel::EmbeddedServer server(testServerConfig());
    ASSERT_TRUE(server.start());
    Client ann(server.port(), "Ann", "1,0,0,1", 31);
    Client bob(server.port(), "Bob", "0,0,1,1", 32);
    std::vector<Client*> both{&ann, &bob};
    ASSERT_TRUE(goOnline(both, ann));

    // Ann parks 40 m from where her car was made (the place the room hands a late joiner).
    SceneObject* annCar = ann.ownCar();
    auto* annBody = annCar->get<vel::RigidBody>();
    const Vec3 made = annCar->position();
    const Vec3 parked = made + Vec3{0, 0, made.z < game::drive_ground::kSpawn.z ? 40.0f : -40.0f};
    annBody->teleport(parked, vel::Quat::euler(0, 30, 0));
    annBody->setVelocity({});
    annBody->setAngularVelocity({});
    runAll(both, [] { return false; }, 1.5);
    ASSERT_LT(annBody->velocity().length(), 0.2f);
    ASSERT_NEAR(Vec3::distance(annCar->position(), made), 40.0f, 0.5f);

    // Bob joins late; from the frame he is in the room his copy of her car stands where it is
    // within 1 s of his game time.
    ASSERT_TRUE(bob.click(game::menu::kBtnOnline) && bob.click(game::menu::kBtnDriveGround));
    ASSERT_TRUE(runAll(both, [&] { return bob.net().inRoom(); }));
    const double joined = bob.world().time().unscaledTime;
    ASSERT_TRUE(runAll(both, [&] {
        SceneObject* copy = bob.copyOf("Ann");
        return copy && Vec3::distance(copy->position(), annCar->position()) < 0.5f;
    })) << "the copy never reached the parked car";
    const double took = bob.world().time().unscaledTime - joined;
    std::printf("[ e2e ] late joiner's copy within 0.5 m of the parked car %.2f s after joining\n", took);
    EXPECT_LE(took, 1.0);
    EXPECT_LT(vel::Quat::angle(bob.copyOf("Ann")->rotation(), annCar->rotation()), 2.0f);
    ann.net().disconnect();
    bob.net().disconnect();
    runAll(both, [] { return false; }, 0.1);
}

TEST(OnlineDrive, AReconnectLeavesExactlyOneCarOfThePlayerOnEveryDevice) {
    vel::EmbeddedServer server(testServerConfig());
    ASSERT_TRUE(server.start());
    Client ann(server.port(), "Ann", "1,0,0,1", 21);
    Client bob(server.port(), "Bob", "0,0,1,1", 22);
    std::vector<Client*> both{&ann, &bob};
    ASSERT_TRUE(goOnline(both, ann));
    ASSERT_TRUE(goOnline(both, bob));
    ASSERT_TRUE(runAll(both, [&] { return ann.copyOf("Bob") && bob.copyOf("Ann"); }));

    // Ann's link drops: the panel shows; its button reconnects, rejoins and spawns a new car.
    ann.net().disconnect();
    SceneObject* panel = ann.gc()->internetConnectionErrorPanel.get();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(runAll(both, [&] { return panel->activeSelf(); })) << "no connection-error panel";
    ASSERT_TRUE(runAll(both, [&] { return bob.copyOf("Ann") == nullptr; })) << "Ann's old car stayed on Bob's device";
    EXPECT_EQ(ann.world().activeScene(), game::kDriveGroundScene);
    ASSERT_TRUE(ann.click("btnReconnect"));
    ASSERT_TRUE(runAll(both, [&] { return !panel->activeSelf() && bob.copyOf("Ann") && ann.copyOf("Bob"); }))
        << "no rejoin";
    runAll(both, [] { return false; }, 1.0);
    for (Client* c : both) {
        EXPECT_EQ(c->carsOwnedBy("Ann"), 1);
        EXPECT_EQ(c->carsOwnedBy("Bob"), 1);
    }
    EXPECT_TRUE(ann.ownCar()->get<vel::NetworkView>()->isMine());
    EXPECT_EQ(Client::paintOf(bob.copyOf("Ann")), Color::red());
    ann.net().disconnect();
    bob.net().disconnect();
    runAll(both, [] { return false; }, 0.1);
}

namespace {

std::vector<std::vector<std::string>> readCsvRows(const std::filesystem::path& file, std::vector<std::string>& head) {
    std::ifstream in(file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (head.size() < 2) {
            head.push_back(line);
            continue;
        }
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            cells.push_back(line.substr(from, comma - from));
        cells.push_back(line.substr(from));
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

// The diagnostics trace: each frame in the room, one row for the own car and one for each copy,
// stamped on the shared clock, with the owner's actor number and the body's pose as it stands.
TEST(OnlineDrive, PoseTraceRecordsTheOwnCarAndEachCopyEveryFrame) {
    vel::EmbeddedServer server(testServerConfig());
    ASSERT_TRUE(server.start());
    Client ann(server.port(), "Ann", "1,0,0,1", 41);
    Client bob(server.port(), "Bob", "0,0,1,1", 42);
    std::vector<Client*> both{&ann, &bob};
    ASSERT_TRUE(goOnline(both, ann));
    ASSERT_TRUE(goOnline(both, bob));
    ASSERT_TRUE(runAll(both, [&] { return ann.copyOf("Bob") && bob.copyOf("Ann"); }));

    veltest::TempDir dir;
    const auto file = dir.path() / "bob.csv";
    std::string error;
    game::PoseTrace& trace = bob.world().system<game::PoseTrace>();
    EXPECT_FALSE(trace.open(dir.path() / "no-such-folder" / "x.csv", error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
    ASSERT_TRUE(trace.open(file, error)) << error;
    ann.gc()->driver->accelForward(1.0f);
    const int64_t firstFrame = bob.world().time().frameCount + 1;
    runPaced(both, 1.5, [](double, double) {});
    const int64_t lastFrame = bob.world().time().frameCount;
    const double lastMoment = bob.net().frameServerTime();
    // Not closed yet: what a killed process leaves is already in the file.
    std::vector<std::string> head;
    auto rows = readCsvRows(file, head);
    trace.close();

    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[0] + "\n" + head[1] + "\n", game::PoseTrace::kHeader);
    const int bobActor = bob.net().localPlayer()->actorNumber();
    const int annActor = ann.net().localPlayer()->actorNumber();
    ASSERT_EQ(rows.size(), static_cast<size_t>(2 * (lastFrame - firstFrame + 1)));
    // Moments move on with the frames; a frame's game time and its wall time part a little (the
    // test's frames are of fixed length), by less than a step.
    double lastT = -1e300;
    const double firstT = std::stod(rows.front()[1]);
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 16u) << i;
        EXPECT_EQ(std::stoll(rows[i][0]), firstFrame + static_cast<int64_t>(i / 2)) << i;
        const bool own = rows[i][2] == "1";
        EXPECT_EQ(std::stoi(rows[i][3]), own ? bobActor : annActor) << i;
        const double t = std::stod(rows[i][1]);
        if (i % 2 == 1) {
            EXPECT_EQ(rows[i][1], rows[i - 1][1]) << "one moment per frame, row " << i;
        }
        EXPECT_GE(t, lastT - vel::Time::kFixedStep) << i;
        lastT = t;
        EXPECT_LT(std::stod(rows[i][15]), 10.0) << "a car on its wheels, row " << i;
    }
    EXPECT_NEAR(lastT - firstT, 1.5, 0.5);
    // The last moment is the frame's, less the part no physics step has used (under a step).
    EXPECT_LE(lastT, lastMoment + 1e-6);
    EXPECT_GE(lastT, lastMoment - vel::Time::kFixedStep - 1e-6);
    // The last rows are the bodies as they stand now.
    for (size_t i = rows.size() - 2; i < rows.size(); ++i) {
        SceneObject* car = rows[i][2] == "1" ? bob.ownCar() : bob.copyOf("Ann");
        const Vec3 p = car->get<vel::RigidBody>()->position();
        EXPECT_NEAR(std::stod(rows[i][5]), p.x, 1e-3);
        EXPECT_NEAR(std::stod(rows[i][6]), p.y, 1e-3);
        EXPECT_NEAR(std::stod(rows[i][7]), p.z, 1e-3);
        EXPECT_EQ(std::stoi(rows[i][4]), car->get<vel::NetworkView>()->viewId());
    }
    // The copy of a car driving off moves in the trace.
    double firstX = 0, firstZ = 0, lastX = 0, lastZ = 0;
    bool seen = false;
    for (const auto& r : rows)
        if (r[2] == "0") {
            if (!seen) firstX = std::stod(r[5]), firstZ = std::stod(r[7]);
            seen = true;
            lastX = std::stod(r[5]), lastZ = std::stod(r[7]);
        }
    EXPECT_GT(std::hypot(lastX - firstX, lastZ - firstZ), 2.0);
    ann.net().disconnect();
    bob.net().disconnect();
    runAll(both, [] { return false; }, 0.1);
}
