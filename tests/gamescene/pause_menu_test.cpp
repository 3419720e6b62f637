/*
 * Checks what a pause silences and restores, and where the pause menu's Home and Restart buttons
 * lead. The audio tests use a small hand-made map, so each source and listener can be looked at
 * directly. The scene tests drive whole clients through the real menus, offline or against a local
 * server, and there a second client shows what the other players see. Clients only move while they
 * are run together, so each wait passes every client that takes part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/entry_support.h"
#include "game/content/map_common.h"
#include "game/content/map_world.h"
#include "game/gamescene/game_center.h"
#include "game/entry/pause_menu.h"
#include "game/entry/scene_opener.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_view.h"

using entrytest::Client;
using entrytest::TestServer;
using game::PauseMenu;
using vel::SceneObject;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A map of its own: the pause menu with its panel, two sources playing from the start, one
// whose object starts inactive, and the camera's listener.
struct PauseScene {
    // The members are filled in when the scene is built, through a function that captures this
    // object, so a PauseScene must stay where it was made.
    vel::World world;
    PauseMenu* menu = nullptr;
    SceneObject* panel = nullptr;
    vel::AudioSource *music = nullptr, *chime = nullptr, *asleep = nullptr;
    vel::AudioListener* ears = nullptr;

    PauseScene() {
        // Covers the construction only. A test that creates objects later opens a scope of its
        // own.
        vel::WorldScope scope(world);
        world.registerScene(1, "Map", [this](vel::World& w) {
            music = &w.create("Music").add<vel::AudioSource>();
            chime = &w.create("Chime").add<vel::AudioSource>();
            SceneObject& sleeper = w.create("Sleeper");
            asleep = &sleeper.add<vel::AudioSource>();
            // Switched off while the scene is being built, before the menu has started and
            // collected its sources.
            sleeper.setActive(false);
            ears = &w.create("Main Camera").add<vel::AudioListener>();
            panel = &w.create("pausePanel");
            panel->setActive(false);
            menu = &w.create("PauseMenu").add<PauseMenu>();
            // The panel is handed over before the first frame, so the menu has it from its start.
            menu->pausePanel = panel;
        });
        world.loadScene(1);
        // Two frames let the menu start and collect the sources and listeners that the tests
        // count.
        world.advance(2, kFrame);
    }
    // The key is let go for a frame, so calling this twice gives two separate presses.
    void pressEscape() {
        world.input().setKey(vel::Key::Escape, true);
        world.runFrame(kFrame);
        world.input().setKey(vel::Key::Escape, false);
        world.runFrame(kFrame);
    }
};

// Null while the map has no game center or its car has not arrived, so it can be polled across a
// scene change.
vel::SceneObject* playerCarOf(Client& c) {
    game::GameCenter* gc = game::GameCenter::Instance(c.world());
    return gc ? gc->playerCar() : nullptr;
}

// The live cars in a world owned by the player with that actor number.
int carsOf(Client& c, int actor) {
    int n = 0;
    // Inactive cars are included, so a leftover that was merely hidden would still be counted.
    for (game::VehicleControl* car : c.world().findAll<game::VehicleControl>(true)) {
        const vel::NetworkView* v = car->object().get<vel::NetworkView>();
        // Ownership comes from the network view, so a car without one is not counted for anybody.
        // A car about to be destroyed is already considered gone.
        if (v && v->ownerActor() == actor && !car->object().pendingDestroy()) ++n;
    }
    return n;
}

// Goes through the menu by its buttons and waits up to 15 s for this client's car. The list has to
// contain the client itself, and online also the others in the room, so that they keep running
// meanwhile.
bool enterMap(Client& c, std::vector<Client*> all, bool online) {
    if (!c.click(online ? game::menu::kBtnOnline : game::menu::kBtnOffline)) return false;
    if (!c.click(game::menu::kBtnDriveGround)) return false;
    return entrytest::runAll(all, [&] { return playerCarOf(c) != nullptr; }, 15.0);
}

} // namespace

TEST(PauseMenuAudio, PausingTwiceAndResumingOnceRestoresWhatThePauseSilenced) {
    PauseScene s;
    ASSERT_EQ(s.menu->sources.size(), 2u) << "the inactive source is not collected";
    ASSERT_EQ(s.menu->listeners.size(), 1u);
    // Made after the start (like the car): not collected, never silenced.
    vel::AudioSource* late = nullptr;
    {
        vel::WorldScope scope(s.world);
        late = &s.world.create("Late").add<vel::AudioSource>();
    }
    s.chime->mute = true;  // the game's own choice

    s.menu->PauseGame();
    // The second pause meets sources that are already silent. If it took that for their normal
    // state, the one resume below would leave the music muted.
    s.menu->PauseGame();
    EXPECT_TRUE(s.panel->activeSelf());
    EXPECT_TRUE(s.music->mute);
    EXPECT_FALSE(s.music->object().activeSelf());
    EXPECT_FALSE(s.chime->object().activeSelf());
    EXPECT_FALSE(s.ears->enabled());
    // Only what was collected at the start is silenced, so a source made later plays on through
    // the pause.
    EXPECT_FALSE(late->mute);
    EXPECT_TRUE(late->object().activeSelf());

    s.menu->ResumeGame();
    EXPECT_FALSE(s.panel->activeSelf());
    EXPECT_FALSE(s.music->mute);
    EXPECT_TRUE(s.music->object().activeSelf());
    EXPECT_TRUE(s.chime->object().activeSelf());
    EXPECT_TRUE(s.chime->mute) << "muted by the game before the pause: stays muted";
    EXPECT_TRUE(s.ears->enabled());
    // Left alone throughout.
    EXPECT_FALSE(s.asleep->object().activeSelf());
    EXPECT_FALSE(s.asleep->mute);
}

TEST(PauseMenuAudio, EscapeOpensAndClosesThePanel) {
    PauseScene s;
    s.pressEscape();
    EXPECT_TRUE(s.menu->paused());
    EXPECT_FALSE(s.music->object().activeSelf());
    s.pressEscape();
    EXPECT_FALSE(s.menu->paused());
    EXPECT_TRUE(s.music->object().activeSelf());
}

TEST(PauseMenuAudio, TheSceneOpenerShowsItsIndicatorAndLoads) {
    PauseScene s;
    vel::WorldScope scope(s.world);
    SceneObject& loading = s.world.create("loading");
    loading.setActive(false);
    s.world.registerScene(2, "Other", [](vel::World& w) { w.create("OtherMarker"); });
    auto& opener = s.world.create("Opener").add<game::SceneOpener>();
    opener.loadingObj = &loading;
    // The scene number is checked before the indicator comes on; otherwise a wrong number would
    // leave it showing for good.
    opener.OpenScene(7);  // no such scene: nothing happens but a line in the log
    EXPECT_FALSE(loading.activeSelf());
    opener.OpenScene(2);
    EXPECT_TRUE(loading.activeSelf());
    // The request shows the indicator at once, and the scene itself changes in the next frame.
    s.world.runFrame(kFrame);
    EXPECT_EQ(s.world.activeScene(), 2);
}

TEST(PauseMenuScenes, ReturnHomeOfflineLoadsTheMenuHalfASecondLater) {
    // An offline game needs no server, so the port is 0.
    Client ann(0, "Ann");
    ASSERT_TRUE(enterMap(ann, {&ann}, false));
    ann.world().time().timeScale = 0.25f;  // the way home runs at normal speed whatever was set
    ASSERT_TRUE(ann.click(game::map::kBtnPause));
    ASSERT_TRUE(ann.click(game::map::kBtnHome));
    // Left at a quarter of normal speed, the half second would last 2 s, or 120 frames, and the
    // frame counts below would not fit.
    EXPECT_FLOAT_EQ(ann.world().time().timeScale, 1.0f);
    ann.frames(24);  // 0.4 s
    EXPECT_EQ(ann.world().activeScene(), game::kDriveGroundScene);
    // Together that is 32 frames, about 0.53 s, just past the half second.
    ann.frames(8);
    EXPECT_EQ(ann.world().activeScene(), game::kMenuScene);
    EXPECT_NE(ann.world().find(game::menu::kBtnDriveGround), nullptr);
}

TEST(PauseMenuScenes, ReturnHomeOnlineLeavesTheRoomWithoutTheConnectionErrorPanel) {
    TestServer s;
    ASSERT_TRUE(s.started());
    // Declared after the server, so both clients are gone before it shuts down.
    Client ann(s.port(), "Ann", 1), bob(s.port(), "Bob", 2);
    std::vector<Client*> all{&ann, &bob};
    ASSERT_TRUE(enterMap(ann, all, true));
    ASSERT_TRUE(enterMap(bob, all, true));
    const int annActor = ann.net().localPlayer()->actorNumber();
    // Bob has to see Ann's car first. Otherwise the count of 0 at the end would prove nothing.
    ASSERT_TRUE(entrytest::runAll(all, [&] { return carsOf(bob, annActor) == 1; }));

    ASSERT_TRUE(ann.click(game::map::kBtnPause));
    ASSERT_TRUE(ann.click(game::map::kBtnHome));
    // Taken while the map is still loaded. The panel goes away with the map, so a reference that
    // can be tested is kept instead of a plain pointer.
    vel::Ref<SceneObject> errorPanel = ann.world().findFirst<game::GameCenter>()->internetConnectionErrorPanel;
    ASSERT_TRUE(errorPanel);
    bool panelShown = false;
    ASSERT_TRUE(entrytest::runAll(all, [&] {
        // Looked at on every turn and remembered, because a panel that flashed up briefly would
        // have vanished with the map by the end.
        panelShown = panelShown || (errorPanel && errorPanel->activeSelf());
        return ann.world().activeScene() == game::kMenuScene;
    }));
    EXPECT_FALSE(panelShown);
    EXPECT_EQ(ann.net().state(), vel::ClientState::Disconnected);
    // Exactly one disconnect, and one that the client asked for: neither a lost connection nor a
    // second event.
    EXPECT_EQ(ann.recorder.disconnects, std::vector<vel::DisconnectCause>{vel::DisconnectCause::DisconnectByClient});
    EXPECT_FALSE(ann.world().log().hasLineContaining("Connection Error"));
    EXPECT_TRUE(entrytest::runAll(all, [&] { return carsOf(bob, annActor) == 0; }));
}

TEST(PauseMenuScenes, RestartOnlineKeepsTheRoomAndLeavesNoGhostCar) {
    TestServer s;
    ASSERT_TRUE(s.started());
    Client ann(s.port(), "Ann", 1), bob(s.port(), "Bob", 2);
    std::vector<Client*> all{&ann, &bob};
    ASSERT_TRUE(enterMap(ann, all, true));
    ASSERT_TRUE(enterMap(bob, all, true));
    const int annActor = ann.net().localPlayer()->actorNumber();
    const int bobActor = bob.net().localPlayer()->actorNumber();
    // Both directions are awaited, so each client starts with a complete picture of the room.
    ASSERT_TRUE(entrytest::runAll(all, [&] { return carsOf(bob, annActor) == 1 && carsOf(ann, bobActor) == 1; }));
    // Kept only to be compared with the new car. The restart destroys the old one, so the pointer
    // must not be followed afterwards.
    SceneObject* before = playerCarOf(ann);

    ASSERT_TRUE(ann.click(game::map::kBtnPause));
    ASSERT_TRUE(ann.click(game::map::kBtnRestart));
    ASSERT_TRUE(entrytest::runAll(all, [&] {
        SceneObject* now = playerCarOf(ann);
        // During the reload there is no car at all, so the wait ends only when a different one
        // exists.
        return now && now != before;
    }, 10.0));
    EXPECT_EQ(ann.world().activeScene(), game::kDriveGroundScene);
    EXPECT_TRUE(ann.net().inRoom());
    EXPECT_EQ(ann.net().localPlayer()->actorNumber(), annActor) << "the same place in the same room";
    EXPECT_TRUE(ann.recorder.disconnects.empty());
    // Bob sees Ann's new car and only that; Ann sees Bob's again.
    entrytest::runAll(all, [] { return false; }, 0.5);
    EXPECT_EQ(carsOf(bob, annActor), 1);
    EXPECT_EQ(carsOf(ann, bobActor), 1);
    EXPECT_EQ(carsOf(ann, annActor), 1);
}
