/*
 * Edits a private copy of the key bindings, one slot at a time. waitFor picks the action and slot,
 * onFrame polls for a key and hands it to keyPressed, which ends the wait and changes the copy.
 * refresh rebuilds the captions from the copy and the waiting state, so it has to follow a change
 * to either.
 */
#include "game/world/key_bindings_panel.h"

#include "platform/core/input.h"
#include "platform/core/world.h"
#include "platform/ui/label.h"

namespace game {

using vel::Key;

std::string KeyBindingsPanel::shown(Key k) {
    if (k == Key::None) return "\u2014";
    return std::string(vel::keyName(k));
}

void KeyBindingsPanel::load(const KeyBindings& b) {
    edit_ = b;
    waiting_ = false;
    if (message) message->text = "Click a key to change it.";
    refresh();
}

void KeyBindingsPanel::resetToDefaults() {
    edit_ = KeyBindings{};
    waiting_ = false;
    if (message) message->text = "Every key is back to its default.";
    refresh();
}

void KeyBindingsPanel::waitFor(KeyAction a, int slot) {
    // A rejected call leaves a wait already in progress as it was, with its own action and slot.
    if (a >= KeyAction::Count || slot < 0 || slot >= KeyBindings::kSlots) return;
    waiting_ = true;
    action_ = a;
    slot_ = slot;
    refresh();
    if (message)
        message->text = "Press a key for " + std::string(KeyBindings::info(a).caption) +
                        " (Escape keeps it, Backspace clears it).";
}

void KeyBindingsPanel::keyPressed(Key k) {
    if (!waiting_ || k == Key::None) return;
    // The wait ends whichever key came, so the refresh below puts the slot's key back even after
    // Escape.
    waiting_ = false;
    const std::string caption(KeyBindings::info(action_).caption);
    if (k == Key::Escape) {
        if (message) message->text = caption + " is unchanged.";
    } else if (k == Key::Backspace || k == Key::Delete) {
        edit_.clear(action_, slot_);
        if (message) message->text = caption + ": slot " + std::to_string(slot_ + 1) + " cleared.";
    } else {
        // Read before bind puts k into the slot. With A in the slot and B held by another action,
        // pressing B gives that action A; with an empty slot the message says it lost the key.
        const Key took = edit_.key(action_, slot_);  // what the other action gets in a swap
        const KeyAction gaveUp = edit_.bind(action_, slot_, k);
        std::string said = shown(k) + " now does " + caption + ".";
        if (gaveUp != KeyAction::Count) {
            said += " " + std::string(KeyBindings::info(gaveUp).caption) +
                    (took != Key::None ? " takes " + shown(took) + " instead." : " lost it.");
        }
        if (message) message->text = said;
    }
    refresh();
}

void KeyBindingsPanel::onFrame() {
    if (!waiting_) return;
    const vel::Input& in = world().input();
    // If several keys read as down in one frame, the lowest-numbered one is handed on and the scan
    // stops.
    for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
        const Key k = static_cast<Key>(i);
        if (in.keyDown(k)) {
            keyPressed(k);
            return;
        }
    }
}

void KeyBindingsPanel::onDisable() {
    // A wait does not outlive the panel being disabled, so a key pressed later is not taken for a
    // binding.
    if (!waiting_) return;
    waiting_ = false;
    refresh();
}

void KeyBindingsPanel::refresh() {
    const auto& all = KeyBindings::actions();
    for (size_t a = 0; a < all.size() && a < slotLabels.size(); ++a)
        for (int s = 0; s < KeyBindings::kSlots; ++s) {
            vel::Label* l = slotLabels[a][static_cast<size_t>(s)].get();
            if (!l) continue;
            const bool here = waiting_ && action_ == all[a].action && slot_ == s;
            l->text = here ? "press a key" : shown(edit_.key(all[a].action, s));
        }
}

} // namespace game
