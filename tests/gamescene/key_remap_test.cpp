// A player rebinds keys in the settings panel, as a player does it: open Settings, then Keys,
// click a key's slot, press the new key, save. The map's car and pause then answer to the new
// keys only; cancelling the settings forgets the edit.
#include <gtest/gtest.h>

#include <string>

#include "game/content/content.h"
#include "game/content/map_world.h"
#include "game/content/settings_panel.h"
#include "game/entry/player_prefs.h"
#include "game/gamescene/game_center.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/core/world.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// A player at the menu with a name and number already stored, plus the few things a hand can do
// there: click a widget, strike a key, hold a key. The same world later loads a map, so what the
// panel saved is what the map reads.
struct Player {
    vel::World world;
    vel::WorldScope scope{world};
    Player() {
        world.app().screenWidth = 1280;
        world.app().screenHeight = 720;
        world.prefs().setString(game::keys::PlayerName, "Keys");
        world.prefs().setInt(game::keys::PlayerGuid, 1);
        game::registerContent(world);
        world.loadScene(game::kMenuScene);
        world.advanceSeconds(1.0, kFrame);
    }
    vel::SceneObject* find(std::string_view name) {
        for (vel::UiRect* r : world.findAll<vel::UiRect>(true))
            if (r->object().name() == name && !r->object().pendingDestroy()) return &r->object();
        ADD_FAILURE() << "no widget " << name;
        return nullptr;
    }
    void tap(std::string_view name) {
        if (vel::SceneObject* o = find(name)) world.system<vel::UiSystem>().click(*o);
        world.runFrame(kFrame);
    }
    // A full stroke: one frame with the key down and one with it up. The release matters, because
    // the tests strike P several times and each stroke has to count as a new press.
    void key(vel::Key k) {
        world.input().setKey(k, true);
        world.runFrame(kFrame);
        world.input().setKey(k, false);
        world.runFrame(kFrame);
    }
    // Gives the text of the first label in the widget, or an empty string if there is no widget or
    // no label.
    std::string text(std::string_view name) {
        vel::SceneObject* o = find(name);
        vel::Label* l = o ? o->getInChildren<vel::Label>() : nullptr;
        return l ? l->text : "";
    }
    // Two frames pass with the key in its new state, so the car's intent has caught up with it
    // when the test reads it.
    void hold(vel::Key k, bool down) {
        world.input().setKey(k, down);
        world.runFrame(kFrame);
        world.runFrame(kFrame);
    }
};

} // namespace

TEST(KeyRemap, KeysBoundInTheSettingsPanelDriveTheCarAndPauseTheMap) {
    Player p;
    p.tap(game::menu::kBtnSettings);
    p.tap(game::menu::kBtnKeys);
    ASSERT_TRUE(p.find(game::menu::kKeysPanel)->activeSelf());
    EXPECT_EQ(p.text("KeyGas1"), "Up");
    EXPECT_EQ(p.text("KeyGas2"), "W");
    p.tap("KeyGas2");
    // The click only arms the slot; the next key struck becomes its binding.
    EXPECT_EQ(p.text("KeyGas2"), "press a key");
    p.key(vel::Key::I);
    EXPECT_EQ(p.text("KeyGas2"), "I");
    // Pause on P; then Brake's second key onto P: the two swap, and the panel says so.
    p.tap("KeyPause1");
    p.key(vel::Key::P);
    p.tap("KeyBrake2");
    p.key(vel::Key::P);
    EXPECT_EQ(p.text(game::menu::kKeysMessage), "P now does Brake. Pause takes S instead.");
    // At this point Brake's second slot has P and Pause has S. Giving P to Pause swaps them once
    // more, so S returns to Brake without its slot being touched.
    p.tap("KeyPause1");
    p.key(vel::Key::P);  // and back: Brake gets S again
    EXPECT_EQ(p.text("KeyBrake2"), "S");
    p.tap("KeyCameraView1");
    p.key(vel::Key::Escape);  // Escape leaves a slot as it was
    EXPECT_EQ(p.text("KeyCameraView1"), "C");
    p.tap(game::menu::kBtnKeysDone);
    p.tap(game::menu::kBtnSaveSettings);
    // Both slots are saved in one string with a comma between them. An empty second slot keeps its
    // comma, hence "P," for Pause.
    EXPECT_EQ(p.world.prefs().getString(game::keys::KeyGas, ""), "Up,I");
    EXPECT_EQ(p.world.prefs().getString(game::keys::KeyPause, ""), "P,");

    p.world.loadScene(game::kDriveGroundScene);
    game::VehicleControl* car = nullptr;
    // The car is not there when the map loads, so up to 150 frames, or 5 s, are allowed for it.
    for (int i = 0; i < 150 && !car; ++i) {
        p.world.runFrame(kFrame);
        if (game::GameCenter* gc = game::GameCenter::Instance(p.world))
            if (vel::SceneObject* o = gc->playerCar()) car = o->get<game::VehicleControl>();
    }
    ASSERT_NE(car, nullptr);
    p.hold(vel::Key::W, true);
    EXPECT_EQ(car->intent().accelForward, 0.0f);  // W drives no more
    p.hold(vel::Key::W, false);
    p.hold(vel::Key::I, true);
    EXPECT_EQ(car->intent().accelForward, 1.0f);
    p.hold(vel::Key::I, false);
    // Looked up while still closed, which works because the search includes inactive widgets.
    vel::SceneObject* pause = p.find(game::map::kPausePanel);
    // Escape has to do nothing now: the new key replaces the old one and is not added to it.
    p.key(vel::Key::Escape);
    EXPECT_FALSE(pause->activeSelf());
    p.key(vel::Key::P);
    EXPECT_TRUE(pause->activeSelf());
}

TEST(KeyRemap, CancelForgetsTheEditAndDefaultsRestoreEveryKey) {
    Player p;
    p.tap(game::menu::kBtnSettings);
    p.tap(game::menu::kBtnKeys);
    p.tap("KeyGas1");
    p.key(vel::Key::K);
    p.tap(game::menu::kBtnKeysDone);
    p.tap(game::menu::kBtnCancelSettings);
    // The fallback comes back only if nothing was stored, so this also rules out a cancel that
    // writes the old keys.
    EXPECT_EQ(p.world.prefs().getString(game::keys::KeyGas, "(none)"), "(none)");
    p.tap(game::menu::kBtnSettings);
    p.tap(game::menu::kBtnKeys);
    EXPECT_EQ(p.text("KeyGas1"), "Up");  // the edit is gone
    p.tap("KeyBoost2");
    // Backspace empties a slot, and an empty slot shows a dash.
    p.key(vel::Key::Backspace);
    EXPECT_EQ(p.text("KeyBoost2"), "\u2014");
    p.tap(game::menu::kBtnKeysDefaults);
    EXPECT_EQ(p.text("KeyBoost2"), "RightShift");
}
