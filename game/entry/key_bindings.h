// The keyboard's bindings: which keys do each driving and map action, two keys per action at
// most. They live in the settings store (one string per action, player_prefs.h); a stored value
// that names no key, or a key another action already holds, falls back to the defaults with a
// line in the log saying so. The settings panel rebinds; the car keys, the chase camera's keys
// and the pause read them (KeyBindingsStore: loaded once per world, replaced on a save).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/input.h"
#include "platform/core/world.h"

namespace vel {
class Log;
class Prefs;
} // namespace vel

namespace game {

enum class KeyAction : uint8_t {
    Gas, Brake, SteerLeft, SteerRight, HandBrake, Boost, ResetCar, CameraView, PoliceLights, RestartMap, Pause,
    Count
};

struct KeyActionInfo {
    KeyAction action;
    std::string_view storeKey;  // its settings-store key
    std::string_view caption;   // what the settings panel calls it
    std::array<vel::Key, 2> defaults;
};

class KeyBindings {
public:
    static constexpr int kSlots = 2;
    static constexpr size_t kActions = static_cast<size_t>(KeyAction::Count);

    // Every action in panel order.
    static const std::array<KeyActionInfo, kActions>& actions();
    static const KeyActionInfo& info(KeyAction a) { return actions()[static_cast<size_t>(a)]; }

    KeyBindings();  // the defaults

    // The stored bindings; what cannot be used falls back (see the header) and is logged.
    static KeyBindings load(const vel::Prefs& prefs, vel::Log& log);
    void save(vel::Prefs& prefs) const;
    // The stored text of one action ("Up,W").
    std::string text(KeyAction a) const;

    vel::Key key(KeyAction a, int slot) const;
    bool bound(KeyAction a, vel::Key k) const;
    // The action a key does, KeyAction::Count for none.
    KeyAction actionOf(vel::Key k) const;

    // Puts `k` in a slot. A key one action holds belongs to it alone: when another action had
    // it, that one gets this slot's old key in its place. Returns the action that gave it up
    // (KeyAction::Count for none).
    KeyAction bind(KeyAction a, int slot, vel::Key k);
    void clear(KeyAction a, int slot);

    // Pressed since the last frame, or held now, by any of the action's keys.
    bool down(const vel::Input& in, KeyAction a) const;
    bool held(const vel::Input& in, KeyAction a) const;

    bool operator==(const KeyBindings&) const = default;

private:
    std::array<std::array<vel::Key, kSlots>, kActions> keys_{};
};

// The world's bindings, read from the store when first asked for.
class KeyBindingsStore : public vel::Subsystem {
public:
    explicit KeyBindingsStore(vel::World& world);
    const KeyBindings& bindings() const { return bindings_; }
    // Stores new bindings (written out with the store's next save) and uses them from now on.
    void replace(const KeyBindings& b);

private:
    vel::World& world_;
    KeyBindings bindings_;
};

inline const KeyBindings& keyBindings(vel::World& w) { return w.system<KeyBindingsStore>().bindings(); }

} // namespace game
