// Game clients and a room server for the entry tests: each client is its own world launched
// like the game (configuration file, menu scene), all in this process, on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/content/content.h"
#include "game/content/menu_scene.h"
#include "game/entry/check_text_name.h"
#include "game/entry/game_scene_link.h"
#include "game/entry/launch.h"
#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/entry/race_link.h"
#include "platform/core/world.h"
#include "platform/net/room_client.h"
#include "platform/net/room_listener.h"
#include "platform/ui/button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_system.h"
#include "server/embedded_server.h"
#include "support/network_config_file.h"
#include "support/temp_dir.h"

namespace entrytest {

inline constexpr const char* kAppDrive = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
inline constexpr const char* kAppCyber = "f0e1d2c3-b4a5-4968-8776-655443322110";
inline constexpr float kFrame = 1.0f / 60.0f;
// s of real time a wait may take at most: a guard against a hang, generous for a sanitizer
// build on a loaded 2-core machine; a condition that holds ends the wait at once.
inline constexpr double kWaitSeconds = 30.0;

// A room server on its own thread, on a free port of 127.0.0.1 (or the given one).
class TestServer {
public:
    explicit TestServer(int maxUsers = 100, uint16_t port = 0) {
        vel::ServerConfig c;
        c.bindAddress = "127.0.0.1";
        c.port = port;
        c.apps = {{kAppDrive, maxUsers}, {kAppCyber, maxUsers}};
        c.logLevel = vel::LogLevel::Warn;
        server_ = std::make_unique<vel::EmbeddedServer>(c);
        started_ = server_->start();
    }
    bool started() const { return started_; }
    uint16_t port() { return server_->port(); }
    void stop() { server_->stop(); }
    const vel::ServerStats& stats() { return server_->server().stats(); }

private:
    std::unique_ptr<vel::EmbeddedServer> server_;
    bool started_ = false;
};

// Records what the room service reports to this client, after the manager heard it.
struct Recorder : vel::RoomListener {
    std::function<void()> onEntered;  // run at joined or created
    int joined = 0, created = 0, failed = 0, connected = 0;
    std::vector<vel::DisconnectCause> disconnects;
    int16_t failCode = 0;
    std::string failMessage;
    void onConnectedToMaster() override { ++connected; }
    void onJoinedRoom() override {
        ++joined;
        if (onEntered) onEntered();
    }
    void onCreatedRoom() override {
        ++created;
        if (onEntered) onEntered();
    }
    void onJoinRoomFailed(int16_t c, const std::string& m) override { fail(c, m); }
    void onCreateRoomFailed(int16_t c, const std::string& m) override { fail(c, m); }
    void onDisconnected(vel::DisconnectCause c) override { disconnects.push_back(c); }
    void fail(int16_t c, const std::string& m) {
        ++failed;
        failCode = c;
        failMessage = m;
    }
};

// Stands in for the map's game scene controller and race coordinator: attaches to the
// manager and counts what the manager asks of it.
class MapStandIn : public vel::Component, public game::GameSceneLink, public game::RaceLink {
public:
    vel::Ref<vel::SceneObject> panel;
    int spawns = 0;
    std::vector<std::pair<std::string, bool>> changes;
    std::vector<std::string> left;
    bool subscribe = true;

    void SpawnPlayer() override { ++spawns; }
    vel::SceneObject* connectionErrorPanel() override { return panel.get(); }
    void OnPlayerLeftTheGame(const vel::NetPlayerPtr& p) override { left.push_back(p->nickname()); }

protected:
    void onStart() override {
        game::NetworkManager* nm = game::NetworkManager::Instance();
        ASSERT_NE(nm, nullptr);
        nm->attachGameScene(*this, *this);
        nm->attachRace(*this, *this);
        if (subscribe)
            nm->OnPlayersChange.subscribe(*this, [this](const std::string& n, bool j) { changes.push_back({n, j}); });
    }
};

// One game client: a world with its own data folder, launched like the game and in the menu.
class Client {
public:
    explicit Client(uint16_t port, std::string playerName = "", uint64_t seed = 7)
        : Client([port](const std::filesystem::path& f) {
              veltest::writeNetworkConfig(f, kAppDrive, kAppCyber, port ? port : uint16_t{9}, 5);
          }, std::move(playerName), seed) {}
    // Launched with the configuration file `writeConfig` writes.
    Client(const std::function<void(const std::filesystem::path&)>& writeConfig, std::string playerName,
           uint64_t seed = 7) {
        vel::WorldConfig wc;
        wc.name = "client";
        wc.dataDir = dir_.path() / "data";
        wc.seed = seed;
        world_ = std::make_unique<vel::World>(wc);
        if (!playerName.empty()) world_->prefs().setString(game::keys::PlayerName, playerName);
        world_->prefs().setInt(game::keys::PlayerGuid, 1);
        writeConfig(dir_.path() / "velmora.json");
        game::LaunchOptions o;
        o.configFile = dir_.path() / "velmora.json";
        game::launchGame(*world_, o);
        world_->log().startCapture(vel::LogLevel::Debug);
        world_->loadScene(game::kMenuScene);
        frames(2);
        relisten();
    }
    // The recorder hears each report after the manager (listeners are called in the order added).
    void relisten() {
        net().removeListener(recorder);
        net().addListener(recorder);
    }
    ~Client() {
        if (auto* c = world_->findSystem<vel::RoomClient>()) c->removeListener(recorder);
    }

    vel::World& world() { return *world_; }
    vel::RoomClient& net() { return world_->system<vel::RoomClient>(); }
    game::NetworkManager& nm() {
        game::NetworkManager* m = game::NetworkManager::Instance(*world_);
        EXPECT_NE(m, nullptr);
        return *m;
    }
    std::string log() { return nm().txtLoadingLog ? nm().txtLoadingLog->text : std::string("<no log>"); }
    bool loadingShown() { return nm().loadingPanel && nm().loadingPanel->activeSelf(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) world_->runFrame(kFrame);
    }
    // Runs frames (with a short real-time pause, the server runs on its thread) until `done`
    // holds; false after `seconds` of real time.
    bool runUntil(const std::function<bool()>& done, double seconds = kWaitSeconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            world_->runFrame(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Clicks a visible widget of the scene by its object name.
    bool click(std::string_view name) {
        vel::SceneObject* o = world_->find(name);
        if (!o) return false;
        world_->system<vel::UiSystem>().click(*o);
        return true;
    }
    int debugLines(std::string_view exact) {
        int n = 0;
        for (auto& l : world_->log().captured()) n += l.find(exact) != std::string::npos;
        return n;
    }

    Recorder recorder;

private:
    veltest::TempDir dir_;
    std::unique_ptr<vel::World> world_;
};

// Runs every client's frames together until `done` holds (or `seconds` of real time passed).
inline bool runAll(std::vector<Client*> clients, const std::function<bool()>& done, double seconds = kWaitSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        for (Client* c : clients) c->world().runFrame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

} // namespace entrytest
