// Players of one room for the race tests: a room server on 127.0.0.1 with a free port and game
// clients launched like the game (each its own world and data folder), advanced in lockstep.
// Frames are not paced to the wall clock: every wait is bounded in wall time and in frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/bots/race_bot.h"
#include "game/content/content.h"
#include "game/content/menu_scene.h"
#include "game/content/race_content.h"
#include "game/gamescene/game_center.h"
#include "game/entry/launch.h"
#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/race/car_race_main_collider.h"
#include "game/race/car_race_manager.h"
#include "game/race/car_race_road_collider.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/physics/rigid_body.h"
#include "platform/physics/wheel_collider.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "server/embedded_server.h"
#include "support/network_config_file.h"
#include "support/temp_dir.h"

namespace racetest {

inline constexpr const char* kAppDrive = "ace0ace0-1111-4222-8333-444455556666";
inline constexpr const char* kAppCyber = "ace0ace0-7777-4888-8999-aaaabbbbcccc";
inline constexpr float kFrame = 1.0f / 60.0f;
// s of wall time any condition may take at most: a guard against a hang, not a measure. The
// frame bound of each wait counts game time; three worlds under the sanitizers on a loaded
// 2-core machine run well below real time, so a countdown of 5 s may need far more than 20 s.
inline constexpr double kWait = 120.0;

class Player {
public:
    // `bot`: launched as with --race-driver, a route driver races the car.
    Player(uint16_t port, std::string name, int levelScore, uint64_t seed, bool bot = false) : name_(std::move(name)) {
        vel::WorldConfig wc;
        wc.name = name_;
        wc.dataDir = dir_.path() / "data";
        wc.seed = seed;
        world_ = std::make_unique<vel::World>(wc);
        vel::WorldScope scope(*world_);
        auto& prefs = world_->prefs();
        prefs.setString(game::keys::PlayerName, name_);
        prefs.setInt(game::keys::PlayerGuid, 1);
        prefs.setInt(game::keys::SelectedCar, 0);
        prefs.setInt(game::keys::PlayerLevel, levelScore);
        veltest::writeNetworkConfig(dir_.path() / "velmora.json", kAppDrive, kAppCyber, port, 20);
        game::LaunchOptions o;
        o.configFile = dir_.path() / "velmora.json";
        if (bot) o.raceDriver = game::addRaceBot;
        game::launchGame(*world_, o);
        world_->log().startCapture(vel::LogLevel::Debug);
        world_->loadScene(game::kMenuScene);
        frame();
        frame();
    }

    const std::string& name() const { return name_; }
    vel::World& world() { return *world_; }
    vel::RoomClient& net() { return world_->system<vel::RoomClient>(); }
    void frame() { world_->runFrame(kFrame); }

    game::CarRaceManager& race() {
        game::CarRaceManager* r = game::CarRaceManager::Instance(*world_);
        if (!r) throw std::runtime_error(name_ + " has no race coordinator");
        return *r;
    }
    game::_RaceManagerUIElements& ui() { return race().uIElements; }
    game::CarRaceMainCollider& zone() { return *world_->findFirst<game::CarRaceMainCollider>(true); }
    game::GameCenter* gc() { return game::GameCenter::Instance(*world_); }
    vel::SceneObject* car() { return gc() ? gc()->playerCar() : nullptr; }
    game::CarDriver& controls() { return *gc()->driver; }
    vel::RigidBody& body() { return *car()->get<vel::RigidBody>(); }
    game::VehicleControl& drive() { return *car()->get<game::VehicleControl>(); }
    vel::NetPlayerPtr me() { return net().localPlayer(); }

    std::string report() {
        vel::Label* l = ui().txtReport.get();
        return l ? l->text : "<none>";
    }
    float reportOpacity() { return ui().txtReport->color.a; }
    // A widget is up when it and its parents are active.
    static bool shown(vel::SceneObject* o) { return o && o->activeInHierarchy(); }
    static bool shown(const vel::Ref<vel::SceneObject>& o) { return shown(o.get()); }
    template <class W>
    static bool shown(const vel::Ref<W>& w) { return w && shown(&w->object()); }

    // Clicks a button as a player would: only while it is on screen.
    bool click(std::string_view name) {
        vel::WorldScope scope(*world_);
        vel::SceneObject* o = world_->find(name);
        if (!shown(o)) return false;
        world_->system<vel::UiSystem>().click(*o);
        return true;
    }

    // Puts the car at `p` facing `yaw` degrees at rest, as a teleport of the player's own car.
    void placeCar(vel::Vec3 p, float yaw = 0.0f) {
        vel::WorldScope scope(*world_);
        car()->setPose(p, vel::Quat::euler(0, yaw, 0));
        body().setVelocity({});
        body().setAngularVelocity({});
    }
    vel::SceneObject* named(std::string_view name) { return world_->find(name); }
    int logCount(std::string_view line) {
        int n = 0;
        for (const std::string& l : world_->log().captured()) n += l.find(line) != std::string::npos;
        return n;
    }

private:
    std::string name_;
    veltest::TempDir dir_;
    std::unique_ptr<vel::World> world_;
};

inline vel::ServerConfig serverConfig() {
    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{kAppDrive, 20}, {kAppCyber, 20}};
    sc.logLevel = vel::LogLevel::Warn;
    // The players' game time runs many times faster than the wall clock the server's per-peer
    // message budget counts in, so a race's ordinary traffic would read as a flood.
    sc.messagesPerSecond = sc.messageBurst = 1e6f;
    return sc;
}

// A room server and the players of the test.
class Room {
public:
    Room() : server_(serverConfig()) { EXPECT_TRUE(server_.start()); }
    ~Room() {
        for (auto& p : players_) p->net().disconnect();
        for (int i = 0; i < 5; ++i) frame();
    }
    Player& add(std::string name, int levelScore, bool bot = false) {
        players_.push_back(
            std::make_unique<Player>(server_.port(), std::move(name), levelScore, 100 + players_.size(), bot));
        return *players_.back();
    }
    void frame() {
        for (auto& p : players_) p->frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Frames until `done` holds; false after `wallSeconds` of wall time or `maxFrames`. Paced,
    // frames keep at most to the wall clock, so messages a second of game time apart are a
    // second apart however the server thread is scheduled.
    bool until(const std::function<bool()>& done, int maxFrames = 6000, double wallSeconds = kWait,
               bool paced = false) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(wallSeconds);
        for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < end; ++i) {
            if (done()) return true;
            frame();
            if (paced) std::this_thread::sleep_until(start + std::chrono::duration<double>((i + 1) * double(kFrame)));
        }
        return done();
    }
    // `seconds` of game time.
    void run(double seconds, const std::function<void()>& each = {}) {
        const int n = static_cast<int>(seconds / kFrame + 0.5);
        for (int i = 0; i < n; ++i) {
            frame();
            if (each) each();
        }
    }
    // Through the menu into the map's room, with the car spawned and handed to the race.
    bool online(Player& p, std::string_view mapButton = game::menu::kBtnDriveGround) {
        if (!p.click(game::menu::kBtnOnline) || !p.click(mapButton)) return false;
        const int scene = mapButton == game::menu::kBtnDriveGround ? game::kDriveGroundScene : game::kCyberTownScene;
        return until([&] {
            return p.world().activeScene() == scene && p.car() && game::CarRaceManager::Instance(p.world()) &&
                   p.race().thisPlayer.get() == p.car();
        });
    }
    // Through the menu into DriveGround offline, with the car spawned.
    bool offline(Player& p) {
        if (!p.click(game::menu::kBtnOffline) || !p.click(game::menu::kBtnDriveGround)) return false;
        return until([&] { return p.world().activeScene() == game::kDriveGroundScene && p.car(); });
    }
    // Every player added so far goes online (in the order added) and all see each other.
    bool meet(std::string_view mapButton = game::menu::kBtnDriveGround) {
        for (auto& p : players_)
            if (!p->car() && !online(*p, mapButton)) return false;
        return allMet();
    }
    // Every player in the room sees all the others.
    bool allMet() {
        return until([&] {
            for (auto& p : players_)
                if (p->net().playerCount() != static_cast<int>(players_.size())) return false;
            return true;
        });
    }
    vel::EmbeddedServer& server() { return server_; }

private:
    vel::EmbeddedServer server_;
    std::vector<std::unique_ptr<Player>> players_;
};

// The finish line and checkpoint positions of this world's route.
inline vel::Vec3 gateAt(Player& p, int id, bool finish = false) {
    const std::string name = finish ? std::string(game::race::kFinish) : std::string(game::race::kCheckpoint) + std::to_string(id);
    vel::SceneObject* g = p.world().find(name);
    if (!g) throw std::runtime_error("no gate " + name);
    return g->position();
}

// Drives through a gate as a teleport: into its trigger for a few steps, then on past it.
inline void passGate(Room& room, Player& p, vel::Vec3 gate, float yaw) {
    const vel::Vec3 fwd = vel::Quat::euler(0, yaw, 0) * vel::Vec3{0, 0, 1};
    p.placeCar(gate + vel::Vec3{0, 1, 0}, yaw);
    room.run(0.1);
    p.placeCar(gate + fwd * 12.0f + vel::Vec3{0, 1, 0}, yaw);
    room.run(0.1);
}

} // namespace racetest
