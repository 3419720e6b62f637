#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/bots/bare_copies.h"
#include "game/content/cars.h"
#include "game/gamescene/game_center.h"
#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/netsync/car_lag_compensation.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_source.h"
#include "platform/audio/clip_generator.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/animator.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"
#include "server/embedded_server.h"

using game::GameCenter;
using vel::SceneObject;
using vel::Vec3;

namespace {

// A fixed step makes game time countable: 60 frames are one second, whatever the speed of the
// machine.
constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kProbe = "Probe";  // a light car stand-in for spawn counting
constexpr const char* kApp = "9a8b7c6d-0000-4000-8000-00000000a001";

// A map scene with a hand-made controller: labels, panel, online group, spawn point, camera.
struct MapWorld {
    // Owns everything the raw pointers below refer to. They stay null until load() has run the
    // scene builder, so a test made with loadNow false must not touch them before that.
    std::unique_ptr<vel::World> world;
    GameCenter* gc = nullptr;
    vel::Label *ping = nullptr, *fps = nullptr, *users = nullptr, *joined = nullptr, *scoreText = nullptr;
    SceneObject *online = nullptr, *panel = nullptr;
    game::VehicleCamera* camera = nullptr;
    vel::Animator* animator = nullptr;
    vel::AudioSource* audio = nullptr;

    // `cars` are template names; realCars registers the game's car templates too.
    explicit MapWorld(std::vector<std::string> cars, bool realCars = false, std::string name = "map",
                      std::function<void(vel::World&)> before = {}, bool loadNow = true) {
        world = std::make_unique<vel::World>(vel::WorldConfig{std::move(name)});
        vel::WorldScope scope(*world);
        world->log().startCapture(vel::LogLevel::Debug);
        if (realCars) game::registerCarTemplates(*world);
        // The probe carries a NetworkView and nothing else, because spawned() finds objects
        // through that component.
        world->registerTemplate(kProbe, [](vel::World& w) -> SceneObject& {
            SceneObject& o = w.create(kProbe);
            o.add<vel::NetworkView>();
            return o;
        });
        // The hook runs before the map is loaded, so preferences and managers it sets up are
        // already there when the controller starts.
        if (before) before(*world);
        // The builder runs later, inside load(), and writes through `this`, so a MapWorld must
        // stay at the address where it was constructed. The car list is captured by value because
        // the constructor's parameter is gone by the time a late load() runs the builder.
        world->registerScene(1, "DriveGround", [this, cars](vel::World& w) {
            SceneObject& spawn = w.create("SpawnPoint");
            spawn.setPosition({100, 2, 50});
            auto label = [&w](const char* n) { return &w.create(n).add<vel::Label>(); };
            ping = label("txtPing");
            fps = label("txtFPS");
            users = label("txtOnlinePlayers");
            joined = label("txtUserJoined");
            // The message label starts fully transparent, so any alpha a test sees later was set
            // by the controller.
            joined->color.a = 0;
            scoreText = label("uiScoreGetText");
            animator = &w.create("uiScoreGet").add<vel::Animator>();
            audio = &animator->object().add<vel::AudioSource>();
            audio->clip = vel::ClipGenerator::pickupChime();
            online = &w.create("onlineObjs");
            panel = &w.create("internetConnectionErrorPanel");
            panel->setActive(false);
            camera = &w.create("Main Camera").add<game::VehicleCamera>();
            gc = &w.create("GameCenter").add<GameCenter>();
            gc->spwanLocation = &spawn;
            gc->cars = cars;
            gc->txtPing = ping;
            gc->txtFPS = fps;
            gc->txtOnlinePlayers = users;
            gc->txtUserJoined = joined;
            gc->onlineObjs = online;
            gc->internetConnectionErrorPanel = panel;
            gc->camera = camera;
            gc->uiScoreGetAnimator = animator;
            gc->uiScoreGetText = scoreText;
            gc->scoreGetAudio = audio;
        });
        if (loadNow) load();
    }
    // Returns with the scene built but the controller not yet started: the next frame is the map's
    // first. Tests use that gap to change the scene before start-up.
    void load() {
        world->loadScene(1);
        world->runFrame(kFrame);  // builds the scene at the end of the frame
    }
    void frames(int n, float dt = kFrame) { world->advance(n, dt); }
    std::vector<SceneObject*> spawned(const std::string& tmpl) {
        std::vector<SceneObject*> out;
        // The flag also brings in views that are switched off, which matters offline, where the
        // car's views are disabled. Cars already marked for destruction are left out of the count.
        for (auto* v : world->findAll<vel::NetworkView>(true))
            if (v->object().name() == tmpl && !v->object().pendingDestroy()) out.push_back(&v->object());
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------- start-up and spawn

TEST(GameCenterSpawn, StartUpReadsTheChoiceCapsTheRateAndSpawnsOneSecondLater) {
    // Both entries name the same template, so choice 1 is within range and the spawned car is
    // still found under the probe's name.
    MapWorld m({kProbe, kProbe}, false, "map", [](vel::World& w) { w.prefs().setInt(game::keys::SelectedCar, 1); });
    m.frames(1);
    EXPECT_EQ(GameCenter::Instance(*m.world), m.gc);
    EXPECT_EQ(m.gc->selectedCar, 1);
    EXPECT_EQ(m.world->app().targetFrameRate, 120);
    m.frames(50);  // 0.85 s of game time
    EXPECT_TRUE(m.spawned(kProbe).empty());
    // 1 + 50 + 12 frames make 63, or 1.05 s, just past the one-second delay; the check before it
    // stood at 51 frames.
    m.frames(12);
    EXPECT_EQ(m.spawned(kProbe).size(), 1u);
    m.frames(120);
    EXPECT_EQ(m.spawned(kProbe).size(), 1u) << "one spawn per start-up";
}

// The manager is created before the map loads, and the group is then set to the opposite of what
// the mode asks for. The check can therefore pass only if the controller itself corrects it within
// one frame.
TEST(GameCenterSpawn, TheOnlineGroupFollowsTheModeFromTheFirstDrawnFrame) {
    for (bool multiplayer : {false, true}) {
        MapWorld m({kProbe}, false, "map", [multiplayer](vel::World& w) {
            vel::WorldScope scope(w);
            w.create("NetworkManager").add<game::NetworkManager>().isMultiplayer = multiplayer;
        }, /*loadNow=*/false);
        m.world->loadScene(1);
        m.world->runFrame(kFrame);
        m.online->setActive(!multiplayer);  // as the scene left it: the wrong way round
        m.frames(1);  // the map's first frame: the controller starts before anything is drawn
        EXPECT_EQ(m.online->activeSelf(), multiplayer) << multiplayer;
    }
}

TEST(GameCenterSpawn, EverySpawnLandsOnWholeUnitsAroundTheSpawnPoint) {
    MapWorld m({kProbe});
    m.frames(1);
    std::set<int> xs, zs;
    vel::WorldScope scope(*m.world);
    // SpawnPlayer is called directly, without the one-second delay. 3000 draws are far more than
    // the 80 values of the wider axis, so a value left out of the range shows up as a missing set
    // entry.
    for (int i = 0; i < 3000; ++i) {
        m.gc->SpawnPlayer();
        SceneObject* car = m.gc->playerCar();
        ASSERT_NE(car, nullptr);
        const Vec3 p = car->position();
        ASSERT_EQ(p.y, 2.0f);
        ASSERT_EQ(p.x, std::floor(p.x));
        ASSERT_EQ(p.z, std::floor(p.z));
        xs.insert(static_cast<int>(p.x));
        zs.insert(static_cast<int>(p.z));
        EXPECT_EQ(car->rotation(), vel::Quat::identity());
        m.world->destroy(*car);
    }
    // dx from -10 to 9 and dz from -40 to 39: exactly these values, and all of them.
    EXPECT_EQ(*xs.begin(), 90);
    // The spawn point is (100, 2, 50), so x runs from 100 - 10 = 90 to 100 + 9 = 109, which is 20
    // values, and z from 50 - 40 = 10 to 50 + 39 = 89, which is 80.
    EXPECT_EQ(*xs.rbegin(), 109);
    EXPECT_EQ(xs.size(), 20u);
    EXPECT_EQ(*zs.begin(), 10);
    EXPECT_EQ(*zs.rbegin(), 89);
    EXPECT_EQ(zs.size(), 80u);
}

TEST(GameCenterSpawn, ACarNeverSpawnsOnAnotherCar) {
    // Another car stands on the place the spawn draws (two devices drawing alike): the spawn
    // takes the next place along the row, 6 m on, wrapping inside the row.
    {
        MapWorld m({std::string(game::kHatchbackTemplate)}, true);
        m.frames(1);
        vel::WorldScope scope(*m.world);
        m.world->random().seed(77);
        m.gc->SpawnPlayer();
        SceneObject* first = m.gc->playerCar();
        ASSERT_NE(first, nullptr);
        const Vec3 drawn = first->position();
        // Seeding again with the same number makes the second spawn draw the place the first car
        // already holds, which forces the collision.
        m.world->random().seed(77);
        m.gc->SpawnPlayer();
        SceneObject* second = m.gc->playerCar();
        ASSERT_NE(second, first);
        const Vec3 p = second->position();
        // The row covers x from 90 up to but not including 110. A draw at 103 moves to 109; one at
        // 104 reaches 110 and wraps to 90, one at 105 to 91.
        const float dx = drawn.x + 6.0f < 110.0f ? drawn.x + 6.0f : drawn.x + 6.0f - 20.0f;
        // The inner parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(p, (Vec3{dx, drawn.y, drawn.z}));
    }
    // Many cars spawned in turn: none within 5.5 m of another, all on whole units inside the
    // offsets' range around the spawn point (100, 2, 50).
    MapWorld m({std::string(game::kHatchbackTemplate)}, true);
    m.frames(1);
    vel::WorldScope scope(*m.world);
    std::vector<Vec3> at;
    // No frame runs between these spawns, so the recorded positions are the ones the spawn chose,
    // before any movement.
    for (int i = 0; i < 24; ++i) {
        m.gc->SpawnPlayer();
        at.push_back(m.gc->playerCar()->position());
    }
    for (size_t i = 0; i < at.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(at[i].x, 90.0f);
        EXPECT_LE(at[i].x, 109.0f);
        EXPECT_GE(at[i].z, 10.0f);
        EXPECT_LE(at[i].z, 89.0f);
        EXPECT_EQ(at[i].x, std::floor(at[i].x));
        EXPECT_EQ(at[i].z, std::floor(at[i].z));
        // Comparing each car with the earlier ones covers each pair once. The distance is taken on
        // the ground plane, without height.
        for (size_t k = 0; k < i; ++k) {
            const Vec3 d = at[i] - at[k];
            EXPECT_GE(std::sqrt(d.x * d.x + d.z * d.z), 5.5f) << "cars " << k << " and " << i;
        }
    }
}

// A room fuller than the spawn row (200 players meeting at once): cars stand 5 m apart all
// over the offsets' range, so every place is taken. The spawn never puts the car onto one of
// them: it waits, says so once, and spawns on the place that came free once a car drove off.
// The cars standing there count whether whole or bare (a headless bot's copies of other
// players' cars keep only their body and colliders).
TEST(GameCenterSpawn, AFullSpawnRowWaitsForAPlaceToComeFree) {
    for (bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare copies" : "whole cars");
        MapWorld m({std::string(game::kHatchbackTemplate)}, true);
        vel::WorldScope scope(*m.world);
        std::vector<SceneObject*> parked;
        for (int x = -10; x <= 10; x += 5)
            for (int z = -40; z <= 40; z += 5) {
                const Vec3 at{100.0f + static_cast<float>(x), 2.0f, 50.0f + static_cast<float>(z)};
                parked.push_back(m.world->instantiate(game::kHatchbackTemplate, at, vel::Quat::identity(), nullptr,
                                                      bare ? game::trimToBareCopy : std::function<void(SceneObject&)>{}));
                ASSERT_NE(parked.back(), nullptr);
                // Held where they stand: the test's map has no ground.
                parked.back()->get<vel::RigidBody>()->setKinematic(true);
            }
        m.frames(90);  // the spawn second and half a second more
        EXPECT_EQ(m.gc->playerCar(), nullptr) << "spawned onto another car";
        EXPECT_TRUE(m.gc->waitingForSpawnPlace());
        m.frames(180);
        EXPECT_EQ(m.gc->playerCar(), nullptr);
        int said = 0;
        for (const std::string& l : m.world->log().captured())
            said += l.find("every place of the spawn row is taken") != std::string::npos;
        EXPECT_EQ(said, 1) << "the wait is said once, not at every try";

        // A few cars in the middle drive off: the next try takes a place among theirs.
        std::erase_if(parked, [&](SceneObject* o) {
            const Vec3 d = o->position() - Vec3{100, 2, 50};
            if (std::fabs(d.x) > 5.0f || std::fabs(d.z) > 10.0f) return false;
            m.world->destroy(*o);
            return true;
        });
        m.frames(75);
        SceneObject* car = m.gc->playerCar();
        ASSERT_NE(car, nullptr) << "the spawn did not take a place that came free";
        EXPECT_FALSE(m.gc->waitingForSpawnPlace());
        const Vec3 p = car->position();
        EXPECT_LE(std::fabs(p.x - 100.0f), 5.0f);
        EXPECT_LE(std::fabs(p.z - 50.0f), 10.0f);
        for (SceneObject* other : parked)
            EXPECT_GE(std::hypot(p.x - other->position().x, p.z - other->position().z), 5.5f);
    }
}

TEST(GameCenterSpawn, OfflineTheCarIsDrivenHereAndNeverTalksToTheRoomService) {
    MapWorld m({std::string(game::kHatchbackTemplate)}, true);
    m.frames(70);
    SceneObject* car = m.gc->playerCar();
    ASSERT_NE(car, nullptr);
    auto* vc = car->get<game::VehicleControl>();
    ASSERT_NE(vc, nullptr);
    EXPECT_TRUE(vc->enabled());
    EXPECT_TRUE(vc->activeControl());
    for (auto* v : car->getAllInChildren<vel::NetworkView>(true)) EXPECT_FALSE(v->enabled());
    EXPECT_EQ(m.camera->target.get(), car);
    EXPECT_EQ(m.camera->carScript.get(), vc);
    EXPECT_FALSE(m.online->activeSelf());
    EXPECT_FALSE(m.world->log().hasLineContaining("Spawing Player..."));
    auto* rc = m.world->findSystem<vel::RoomClient>();
    if (rc) {
        EXPECT_TRUE(rc->localPlayer()->properties().empty());
    }
    // The replication counts the offline car as owned: it is never pulled.
    auto* rep = car->get<game::CarLagCompensation>();
    ASSERT_NE(rep, nullptr);
    EXPECT_FALSE(rep->isRemoteCopy());
}

TEST(GameCenterSpawn, AChoiceOutsideTheCarsSpawnsCarZeroWithADebugLine) {
    // With two cars the valid choices are 0 and 1, so these are past the end, below zero and far
    // out. "Other" has no template here, and only probes are counted, so the count shows that car
    // 0 was taken.
    for (int stored : {3, -1, 1000}) {
        SCOPED_TRACE(stored);
        MapWorld m({kProbe, "Other"}, false, "map",
                   [stored](vel::World& w) { w.prefs().setInt(game::keys::SelectedCar, stored); });
        m.frames(70);
        EXPECT_EQ(m.spawned(kProbe).size(), 1u);
        EXPECT_TRUE(m.world->log().hasLineContaining("spawning car 0"));
    }
    // No cars at all: an error line, no spawn, no crash.
    MapWorld empty({});
    empty.frames(70);
    EXPECT_EQ(empty.gc->playerCar(), nullptr);
    EXPECT_TRUE(empty.world->log().hasLineContaining("no car templates"));
}

// ---------------------------------------------------------------- HUD

TEST(GameCenterHud, OfflineTextsFramesPerSecondAndTheRefreshOncePerRealSecond) {
    MapWorld m({kProbe});
    // 1 / 0.016 is 62.5, and the label shows the whole part, 62.
    m.world->runFrame(0.016f);  // the first frame refreshes (timer starts at 0)
    EXPECT_EQ(m.ping->text, " - ");
    EXPECT_EQ(m.users->text, "Offline");
    EXPECT_EQ(m.fps->text, "62");

    // Held game time does not hold the HUD: the refresh counts real time.
    m.world->time().timeScale = 0.0f;
    m.frames(18, 0.05f);  // 0.9 s
    EXPECT_EQ(m.fps->text, "62");
    // Three more frames bring the real time to 21 x 0.05 = 1.05 s, so the refresh is due and shows
    // 1 / 0.05 = 20.
    m.frames(3, 0.05f);
    EXPECT_EQ(m.fps->text, "20");

    // A frame of no duration leaves the label as it was.
    m.gc->timer = 0.0f;
    // The timer at zero makes the refresh due in a frame whose rate cannot be computed. The timer
    // above zero afterwards shows that the refresh still took place and was set up again, though
    // the text was kept.
    m.world->runFrame(0.0f);
    EXPECT_EQ(m.fps->text, "20");
    EXPECT_GT(m.gc->timer, 0.0f);
}

TEST(GameCenterHud, OnlineWithoutARoomShowsTheOfflineTexts) {
    MapWorld m({kProbe});
    vel::WorldScope scope(*m.world);
    auto& nm = m.world->create("NetworkManager").add<game::NetworkManager>();
    m.frames(1);
    vel::SceneObject& badge = m.world->create("OnlineBadge", m.online);
    m.gc->onlineBadge = &badge;
    nm.isMultiplayer = true;
    m.gc->timer = 0;
    m.frames(1);
    EXPECT_EQ(m.ping->text, " - ");
    EXPECT_EQ(m.users->text, "Offline");
    EXPECT_FALSE(badge.activeSelf()) << "no green ONLINE over Offline";
}

// ---------------------------------------------------------------- messages

TEST(GameCenterMessages, TextsLineByLineFadeAndReplacement) {
    MapWorld m({kProbe});
    m.frames(1);
    const std::string ann = GameCenter::joinedText("Ann");
    EXPECT_EQ(ann, "<b><color=#ffff00ff>Ann</color></b> <color=#00ff00ff><i>Joined The Game</i></color>");
    EXPECT_EQ(GameCenter::leftText("Bob"),
              "<b><color=#ffff00ff>Bob</color></b> <color=#ff0000ff><i>Left The Game</i></color>");

    // Two in one frame: only the second shows; the first line of the label stays empty.
    m.gc->Instance_OnPlayersChange("Zed", true);
    // The pending message is a single slot that the next frame moves to the label and empties, so
    // this call replaces "Zed" before it was ever shown.
    m.gc->Instance_OnPlayersChange("Ann", true);
    m.frames(1);
    EXPECT_EQ(m.joined->text, "\n" + ann);
    EXPECT_FLOAT_EQ(m.joined->color.a, 4.0f);
    EXPECT_TRUE(m.gc->strPlrJoint.empty());

    // Fully visible while the alpha falls from 4 to 1 (500 frames), then it fades.
    m.frames(499);
    EXPECT_GT(m.joined->drawColor().a, 0.99f);
    m.frames(100);
    EXPECT_LT(m.joined->drawColor().a, 0.5f);
    EXPECT_FALSE(m.joined->text.empty());

    // A left message while fading: alpha back to 4, the older line kept above the new one.
    m.gc->Instance_OnPlayersChange("Bob", false);
    m.frames(1);
    EXPECT_EQ(m.joined->text, "\n" + ann + "\n" + GameCenter::leftText("Bob"));
    EXPECT_FLOAT_EQ(m.joined->color.a, 4.0f);

    // Faded out completely: the label empties, and the next message starts afresh.
    m.frames(667);
    EXPECT_LE(m.joined->color.a, 0.0f);
    EXPECT_TRUE(m.joined->text.empty());
    m.gc->Instance_OnPlayersChange("Cid", true);
    m.frames(1);
    EXPECT_EQ(m.joined->text, "\n" + GameCenter::joinedText("Cid"));
}

TEST(GameCenterMessages, NicknamesShowAsTypedWithoutRestylingTheMessage) {
    // What the player reads: the runs' text without the invisible marks that break a tag.
    auto shown = [](const std::vector<vel::TextRun>& runs, auto pick) {
        std::string s;
        for (const vel::TextRun& r : runs)
            if (pick(r)) s += r.text;
        // The mark is the zero-width space, three bytes in UTF-8, hence the erase of 3. The search
        // repeats until none is left, since a nickname can need several.
        for (size_t at; (at = s.find("\xE2\x80\x8B")) != std::string::npos;) s.erase(at, 3);
        return s;
    };
    const vel::Color yellow{1, 1, 0, 1};
    for (std::string nick : {"<color=#ff0000ff>Eve", "</b></color><size=300>Max", "a<i>b</i>", "</color>", "<<b>>",
                             "Ann"}) {
        // Each nickname goes through both messages, since the two differ in verb and colour. "Ann"
        // is the plain case that shows ordinary names are unaffected.
        for (bool joined : {true, false}) {
            const std::string text = joined ? GameCenter::joinedText(nick) : GameCenter::leftText(nick);
            const std::vector<vel::TextRun> runs = vel::RichText::parse(text);
            const std::string verb = joined ? "Joined The Game" : "Left The Game";
            // Three views of the same runs: all the text, then only bold yellow, then only italic
            // in the verb's colour. The space between name and verb is neither bold nor italic, so
            // it appears in the first view alone.
            EXPECT_EQ(shown(runs, [](const vel::TextRun&) { return true; }), nick + " " + verb) << nick;
            // The nickname in bold yellow, the verb in italic in its own colour, nothing resized.
            EXPECT_EQ(shown(runs, [&](const vel::TextRun& r) { return r.bold && r.color == yellow && !r.italic; }), nick)
                << nick;
            EXPECT_EQ(shown(runs, [&](const vel::TextRun& r) {
                          return r.italic && !r.bold && r.color == (joined ? vel::Color{0, 1, 0, 1} : vel::Color{1, 0, 0, 1});
                      }),
                      verb)
                << nick;
            // The size is compared with the first run's, so a size tag in a nickname that took
            // effect on part of the message would fail here.
            for (const vel::TextRun& r : runs) EXPECT_EQ(r.size, runs.front().size) << nick;
        }
    }
}

TEST(GameCenterMessages, ScoreBannerAndConnectionPanel) {
    MapWorld m({kProbe});
    m.frames(1);
    m.gc->UIScoreGet("+25 Score");
    EXPECT_EQ(m.scoreText->text, "+25 Score");
    EXPECT_TRUE(m.animator->getBool("GET"));
    EXPECT_TRUE(m.audio->isPlaying());
    m.gc->UIScoreGet("+5 Score");  // restarts from the default state
    EXPECT_EQ(m.scoreText->text, "+5 Score");
    EXPECT_TRUE(m.animator->getBool("GET"));
    // It stays fully shown while its alpha falls from 4 to 1 (500 frames), fades and goes.
    m.frames(499);
    EXPECT_EQ(m.scoreText->text, "+5 Score");
    EXPECT_GE(m.scoreText->drawColor().a, 1.0f);
    m.frames(100);
    EXPECT_GT(m.scoreText->drawColor().a, 0.0f);
    EXPECT_LT(m.scoreText->drawColor().a, 0.7f);
    m.frames(80);
    EXPECT_EQ(m.scoreText->text, "") << "gone about 11 s after the gate at 60 frames a second";
    m.gc->UIScoreGet("+7 Score");  // a new pass shows it again in full
    m.frames(1);
    EXPECT_EQ(m.scoreText->text, "+7 Score");
    EXPECT_GE(m.scoreText->drawColor().a, 1.0f);

    m.gc->InternetConnectionError();
    EXPECT_TRUE(m.panel->activeSelf());
    EXPECT_EQ(m.gc->connectionErrorPanel(), m.panel);
    m.gc->Reconnect();  // no manager in this scene: nothing to do, nothing breaks
}

// ---------------------------------------------------------------- online

namespace {

struct Server {
    std::unique_ptr<vel::EmbeddedServer> server;
    Server() {
        vel::ServerConfig c;
        c.bindAddress = "127.0.0.1";
        // Port 0 lets the system choose a free port, so runs side by side do not clash. The number
        // is known only after start(), through port().
        c.port = 0;
        // The id must be the one enterRoom gives its clients.
        c.apps = {{kApp, 20}};
        c.logLevel = vel::LogLevel::Warn;
        server = std::make_unique<vel::EmbeddedServer>(c);
    }
};

// Steps the listed worlds in turn on this thread until the condition holds or the wall-clock limit
// is reached. A world left out of the list stands still, and so does its room client. The
// condition is tested once more at the end, so that success in the last round counts.
bool pump(std::vector<vel::World*> worlds, const std::function<bool()>& done, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        for (auto* w : worlds) w->runFrame(kFrame);
        // The pause gives the server real time to answer; without it the frames would run far
        // ahead of the network.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Connects one world and puts it in the shared room; the first caller creates it and later ones
// join. `all` must contain `w`, or its client is never stepped and the wait runs out. It returns
// false at the first step that fails.
bool enterRoom(std::vector<vel::World*> all, vel::World& w, const std::string& nick, uint16_t port) {
    vel::WorldScope scope(w);
    auto& rc = w.system<vel::RoomClient>();
    rc.settings().appId = kApp;
    rc.settings().host = "127.0.0.1";
    rc.settings().port = port;
    rc.setNickname(nick);
    if (!rc.connect() || !pump(all, [&] { return rc.isReady(); })) return false;
    // The join is asked for only once the client is ready, and success means being in the room,
    // not just that the request was sent.
    return rc.joinOrCreateRoom("HudRoom") && pump(all, [&] { return rc.inRoom(); });
}

} // namespace

TEST(GameCenterOnline, SpawnPublishesLevelAndPaintAndTheHudCountsTheRoom) {
    Server s;
    ASSERT_TRUE(s.server->start());
    const uint16_t port = s.server->port();
    const std::string hatch(game::kHatchbackTemplate);
    MapWorld a({hatch}, true, "ann", [](vel::World& w) {
        w.prefs().setInt(game::keys::PlayerLevel, 250);
        w.prefs().setString("CarColor1", "1,0.5,0,1");
    }, /*loadNow=*/false);
    vel::World b{vel::WorldConfig{"bob"}}, c{vel::WorldConfig{"cid"}};
    game::registerCarTemplates(b);
    game::registerCarTemplates(c);
    std::vector<vel::World*> all{a.world.get(), &b, &c};

    // As in the game, Ann is in the room (her manager playing online) before her map loads.
    ASSERT_TRUE(enterRoom(all, *a.world, "Ann", port));
    ASSERT_TRUE(enterRoom(all, b, "Bob", port));
    ASSERT_TRUE(enterRoom(all, c, "Cid", port));
    {
        vel::WorldScope scope(*a.world);
        auto& nm = a.world->create("NetworkManager").add<game::NetworkManager>();
        nm.isMultiplayer = true;
    }
    a.load();
    a.frames(70);

    SceneObject* car = a.gc->playerCar();
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(a.world->log().hasLine("Spawing Player..."));
    EXPECT_TRUE(a.online->activeSelf());
    EXPECT_TRUE(car->get<vel::NetworkView>()->isMine());
    EXPECT_TRUE(car->get<game::VehicleControl>()->activeControl());
    EXPECT_TRUE(car->get<game::VehicleControl>()->enabled());
    EXPECT_EQ(a.camera->target.get(), car);
    auto& ann = *a.world->system<vel::RoomClient>().localPlayer();
    int32_t level = -1;
    std::string color;
    EXPECT_TRUE(ann.property("PlayerLevel", level));
    EXPECT_EQ(level, 250);
    EXPECT_TRUE(ann.property("PlayerColor", color));
    EXPECT_EQ(color, "1,0.5,0,1");

    // Bob gets a remote copy, by the template's name, that takes no input.
    ASSERT_TRUE(pump(all, [&] { return !b.findAll<game::VehicleControl>().empty(); }));
    auto copies = b.findAll<game::VehicleControl>();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->object().name(), hatch);
    EXPECT_FALSE(copies[0]->enabled());
    EXPECT_FALSE(copies[0]->activeControl());
    EXPECT_TRUE(copies[0]->object().get<game::CarLagCompensation>()->isRemoteCopy());

    // The HUD counts the room and shows the round trip.
    a.gc->timer = 0;
    a.frames(1);
    EXPECT_EQ(a.users->text, "Online Users: 3");
    EXPECT_FALSE(a.ping->text.empty());
    EXPECT_NE(a.ping->text, " - ");
    for (char ch : a.ping->text) EXPECT_TRUE(ch >= '0' && ch <= '9') << a.ping->text;

    for (auto* w : all) {
        vel::WorldScope scope(*w);
        w->system<vel::RoomClient>().disconnect();
    }
    pump(all, [] { return false; }, 0.2);
}
