// The keyboard's bindings in the settings store: the stored keys and texts stay as they are, a
// value that cannot be used falls back with a line saying so, and a key belongs to one action.
#include "game/entry/key_bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/world.h"

using game::KeyAction;
using game::KeyBindings;
using vel::Key;

TEST(KeyBindings, TheStoredKeysAndTheDefaultsTextsAreStable) {
    // Written out: renaming a stored key or a key's name loses every player's bindings.
    const std::pair<std::string_view, std::string_view> stored[] = {
        {"KeyGas", "Up,W"},         {"KeyBrake", "Down,S"},         {"KeySteerLeft", "Left,A"},
        {"KeySteerRight", "Right,D"}, {"KeyHandBrake", "Space,"},   {"KeyBoost", "LeftShift,RightShift"},
        {"KeyResetCar", "G,"},      {"KeyCameraView", "C,"},        {"KeyPoliceLights", "E,"},
        {"KeyRestartMap", "R,"},    {"KeyPause", "Escape,"},
    };
    vel::World w;
    KeyBindings{}.save(w.prefs());
    for (const auto& [key, text] : stored) EXPECT_EQ(w.prefs().getString(key, "?"), text) << key;
    EXPECT_EQ(KeyBindings::actions().size(), std::size(stored));
    EXPECT_EQ(KeyBindings::load(w.prefs(), w.log()), KeyBindings{});
}

TEST(KeyBindings, AValueThatCannotBeUsedFallsBackAndSaysSo) {
    struct Case {
        const char* what;
        std::string_view stored;  // under "KeyGas"
        Key slot0, slot1;         // Gas's keys after loading
        bool logged;
    } cases[] = {
        {"two keys", "I,K", Key::I, Key::K, false},
        {"one key and an empty slot", ",J", Key::None, Key::J, false},
        {"spaces round the names", " F1 , Tab ", Key::F1, Key::Tab, false},
        {"a name that is no key", "I,Turbo", Key::Up, Key::W, true},
        {"three keys", "I,J,K", Key::Up, Key::W, true},
        {"nothing at all", ",", Key::Up, Key::W, true},
        {"garbage", "\x01\xff{}", Key::Up, Key::W, true},
    };
    for (const Case& c : cases) {
        vel::World w;
        w.log().startCapture(vel::LogLevel::Warn);
        w.prefs().setString("KeyGas", c.stored);
        const KeyBindings b = KeyBindings::load(w.prefs(), w.log());
        EXPECT_EQ(b.key(KeyAction::Gas, 0), c.slot0) << c.what;
        EXPECT_EQ(b.key(KeyAction::Gas, 1), c.slot1) << c.what;
        const auto lines = w.log().captured();
        EXPECT_EQ(!lines.empty(), c.logged) << c.what;
        if (c.logged && !lines.empty()) {
            EXPECT_NE(lines.front().find("KeyGas"), std::string::npos) << lines.front();
        }
        // Every other action as it was.
        EXPECT_EQ(b.text(KeyAction::Brake), "Down,S") << c.what;
    }
    // A stored key another action already holds is dropped from the later action; an action
    // left with none takes its defaults that are free.
    vel::World w;
    w.log().startCapture(vel::LogLevel::Warn);
    w.prefs().setString("KeyHandBrake", "W,");
    const KeyBindings b = KeyBindings::load(w.prefs(), w.log());
    EXPECT_EQ(b.text(KeyAction::Gas), "Up,W");
    EXPECT_EQ(b.text(KeyAction::HandBrake), "Space,");
    ASSERT_FALSE(w.log().captured().empty());
    EXPECT_NE(w.log().captured().front().find("KeyHandBrake names W"), std::string::npos);
}

TEST(KeyBindings, AKeyBelongsToOneActionAndTheOtherTakesTheOldKey) {
    struct Case {
        const char* what;
        KeyAction action;
        int slot;
        Key key;
        KeyAction gaveUp;
        std::string gas, brake, hand;  // texts afterwards
    } cases[] = {
        {"a free key", KeyAction::Gas, 0, Key::I, KeyAction::Count, "I,W", "Down,S", "Space,"},
        {"Brake's key: the two swap", KeyAction::Gas, 0, Key::S, KeyAction::Brake, "S,W", "Down,Up", "Space,"},
        {"into an empty slot: the other goes without", KeyAction::HandBrake, 1, Key::W, KeyAction::Gas, "Up,",
         "Down,S", "Space,W"},
        {"its own other key: the slots swap", KeyAction::Gas, 0, Key::W, KeyAction::Count, "W,Up", "Down,S", "Space,"},
        {"the key it has", KeyAction::Gas, 1, Key::W, KeyAction::Count, "Up,W", "Down,S", "Space,"},
    };
    for (const Case& c : cases) {
        KeyBindings b;
        EXPECT_EQ(b.bind(c.action, c.slot, c.key), c.gaveUp) << c.what;
        EXPECT_EQ(b.text(KeyAction::Gas), c.gas) << c.what;
        EXPECT_EQ(b.text(KeyAction::Brake), c.brake) << c.what;
        EXPECT_EQ(b.text(KeyAction::HandBrake), c.hand) << c.what;
        EXPECT_EQ(b.actionOf(c.key), c.action) << c.what;
    }
    // Saved and read back, the bindings are the same.
    vel::World w;
    KeyBindings b;
    b.bind(KeyAction::Pause, 0, Key::P);
    b.clear(KeyAction::Boost, 1);
    b.save(w.prefs());
    EXPECT_EQ(KeyBindings::load(w.prefs(), w.log()), b);
}
