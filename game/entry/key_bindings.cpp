/*
 * Keeps two key slots per action and moves them between the settings store, the settings panel and
 * the input checks. The table in actions() drives loading, saving and key lookup, while keys_ is
 * indexed by the action's enum value. load() turns stored text into keys, drops keys that an
 * earlier action already took and falls back to defaults. KeyBindingsStore holds one set per
 * world, and replace() updates that set and the store together.
 */
#include "game/entry/key_bindings.h"

#include <algorithm>
#include <vector>

#include "game/entry/player_prefs.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

namespace game {

using vel::Key;

const std::array<KeyActionInfo, KeyBindings::kActions>& KeyBindings::actions() {
    // The rows must stay in KeyAction order: info() indexes this table by the enum value. The
    // order also decides who keeps a contested key in load(), where an earlier row wins.
    static const std::array<KeyActionInfo, kActions> all{{
        {KeyAction::Gas, keys::KeyGas, "Gas", {Key::Up, Key::W}},
        {KeyAction::Brake, keys::KeyBrake, "Brake", {Key::Down, Key::S}},
        {KeyAction::SteerLeft, keys::KeySteerLeft, "Steer Left", {Key::Left, Key::A}},
        {KeyAction::SteerRight, keys::KeySteerRight, "Steer Right", {Key::Right, Key::D}},
        {KeyAction::HandBrake, keys::KeyHandBrake, "Hand Brake", {Key::Space, Key::None}},
        {KeyAction::Boost, keys::KeyBoost, "Boost", {Key::LeftShift, Key::RightShift}},
        {KeyAction::ResetCar, keys::KeyResetCar, "Reset Car", {Key::G, Key::None}},
        {KeyAction::CameraView, keys::KeyCameraView, "Camera View", {Key::C, Key::None}},
        {KeyAction::PoliceLights, keys::KeyPoliceLights, "Police Lights", {Key::E, Key::None}},
        {KeyAction::RestartMap, keys::KeyRestartMap, "Restart Map", {Key::R, Key::None}},
        {KeyAction::Pause, keys::KeyPause, "Pause", {Key::Escape, Key::None}},
    }};
    return all;
}

KeyBindings::KeyBindings() {
    for (const KeyActionInfo& a : actions()) keys_[static_cast<size_t>(a.action)] = a.defaults;
}

namespace {

// The comma is written even when a slot is empty, so a key keeps its slot: {None, W} becomes ",W"
// and parse() puts W back in slot 1.
std::string namesOf(const std::array<Key, KeyBindings::kSlots>& k) {
    std::string out;
    for (int i = 0; i < KeyBindings::kSlots; ++i) {
        if (i) out += ',';
        if (k[static_cast<size_t>(i)] != Key::None) out += vel::keyName(k[static_cast<size_t>(i)]);
    }
    return out;
}

// "Up,W" into its keys; false when a name is no key or there are too many.
bool parse(std::string_view text, std::array<Key, KeyBindings::kSlots>& out) {
    out.fill(Key::None);
    // Refuses overlong text before any of it is looked up; load() likewise cuts the text it logs
    // to 64 characters.
    if (text.size() > 64) return false;
    size_t slot = 0;
    while (true) {
        const size_t comma = text.find(',');
        // Without a comma the count is npos, and substr then takes the whole rest as the last
        // name.
        std::string_view name = text.substr(0, comma);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        // A third piece is refused even when empty, so "Up,W," fails just as "Up,W,S" does. After
        // a false return `out` may be half filled, and the caller must not use it.
        if (slot >= out.size()) return false;
        if (!name.empty()) {
            const Key k = vel::keyFromName(name);
            if (k == Key::None) return false;
            out[slot] = k;
        }
        ++slot;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Text without a single key, such as ",", counts as unusable too.
    return out[0] != Key::None || out[1] != Key::None;
}

} // namespace

KeyBindings KeyBindings::load(const vel::Prefs& prefs, vel::Log& log) {
    KeyBindings b;
    // Keys given out so far. An action's own keys join the list after its row is finished, so the
    // check compares it with earlier rows alone.
    std::vector<Key> taken;
    auto isTaken = [&](Key k) { return k != Key::None && std::find(taken.begin(), taken.end(), k) != taken.end(); };
    for (const KeyActionInfo& a : actions()) {
        auto& slots = b.keys_[static_cast<size_t>(a.action)];
        const std::string def = namesOf(a.defaults);
        const std::string stored = prefs.getString(a.storeKey, def);
        std::array<Key, kSlots> read{};
        if (!parse(stored, read)) {
            log.warn("key bindings: " + std::string(a.storeKey) + " \"" + stored.substr(0, 64) +
                     "\" names no usable key; " + std::string(a.caption) + " keeps its defaults (" + def + ")");
            read = a.defaults;
        }
        // If Gas was stored as "Up,S", Brake's default "Down,S" loses S here and is left with
        // Down.
        for (Key& k : read)
            if (isTaken(k)) {
                log.warn("key bindings: " + std::string(a.storeKey) + " names " + std::string(vel::keyName(k)) +
                         ", which another action holds; " + std::string(a.caption) + " goes without it");
                k = Key::None;
            }
        // Both keys were lost to earlier actions, so the defaults that are still free fill the
        // slots from the front. If those are taken as well, the action ends up with no key.
        if (read[0] == Key::None && read[1] == Key::None) {
            for (Key k : a.defaults)
                if (!isTaken(k)) read[read[0] == Key::None ? 0 : 1] = k;
        }
        slots = read;
        for (Key k : slots)
            if (k != Key::None) taken.push_back(k);
    }
    return b;
}

void KeyBindings::save(vel::Prefs& prefs) const {
    for (const KeyActionInfo& a : actions()) prefs.setString(a.storeKey, text(a.action));
}

std::string KeyBindings::text(KeyAction a) const { return namesOf(keys_[static_cast<size_t>(a)]); }

Key KeyBindings::key(KeyAction a, int slot) const {
    // The range check lets bound(), down() and held() take KeyAction::Count: they see Key::None
    // and answer false. text() has no such check and needs a real action.
    if (a >= KeyAction::Count || slot < 0 || slot >= kSlots) return Key::None;
    return keys_[static_cast<size_t>(a)][static_cast<size_t>(slot)];
}

bool KeyBindings::bound(KeyAction a, Key k) const {
    return k != Key::None && (key(a, 0) == k || key(a, 1) == k);
}

KeyAction KeyBindings::actionOf(Key k) const {
    for (const KeyActionInfo& a : actions())
        if (bound(a.action, k)) return a.action;
    return KeyAction::Count;
}

// Example from the defaults: bind(Gas, 0, S) gives Gas {S, W}, hands Up to Brake as {Down, Up} and
// returns Brake. Binding Key::None just empties the slot, and a bad action or slot changes
// nothing.
KeyAction KeyBindings::bind(KeyAction a, int slot, Key k) {
    if (a >= KeyAction::Count || slot < 0 || slot >= kSlots) return KeyAction::Count;
    Key& mine = keys_[static_cast<size_t>(a)][static_cast<size_t>(slot)];
    const Key old = mine;
    if (k == old) return KeyAction::Count;
    KeyAction gaveUp = KeyAction::Count;
    for (auto& slots : keys_)
        for (Key& other : slots)
            if (k != Key::None && other == k) {
                // The row's distance from the start of keys_ is its action's enum value.
                gaveUp = static_cast<KeyAction>(&slots - keys_.data());
                other = old;  // the two swap
            }
    mine = k;
    // The same action in its other slot: no key twice.
    if (gaveUp == a) gaveUp = KeyAction::Count;
    return gaveUp;
}

void KeyBindings::clear(KeyAction a, int slot) {
    if (a >= KeyAction::Count || slot < 0 || slot >= kSlots) return;
    keys_[static_cast<size_t>(a)][static_cast<size_t>(slot)] = Key::None;
}

bool KeyBindings::down(const vel::Input& in, KeyAction a) const {
    for (int s = 0; s < kSlots; ++s)
        if (Key k = key(a, s); k != Key::None && in.keyDown(k)) return true;
    return false;
}

bool KeyBindings::held(const vel::Input& in, KeyAction a) const {
    for (int s = 0; s < kSlots; ++s)
        if (Key k = key(a, s); k != Key::None && in.keyHeld(k)) return true;
    return false;
}

KeyBindingsStore::KeyBindingsStore(vel::World& world)
    : world_(world), bindings_(KeyBindings::load(world.prefs(), world.log())) {}

void KeyBindingsStore::replace(const KeyBindings& b) {
    // Assigned in place, so a reference obtained from keyBindings() shows the new keys at once.
    bindings_ = b;
    bindings_.save(world_.prefs());
}

} // namespace game
