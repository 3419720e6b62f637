// The settings' key panel: a row per action with its two keys, each a button. A click on one
// waits for the next key pressed and binds it there (Escape gives up, Backspace or Delete
// empties the slot); a key another action had moves here and that action takes this slot's old
// key, which the panel says. The edit holds until the settings are saved (SettingsManager).
// onFrame reads the keys while a slot waits.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/entry/key_bindings.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
} // namespace vel

namespace game {

class KeyBindingsPanel : public vel::Component {
public:
    // Each action's two slot buttons' captions, in KeyBindings::actions() order.
    std::vector<std::array<vel::Ref<vel::Label>, KeyBindings::kSlots>> slotLabels;
    vel::Ref<vel::Label> message;  // what the last change did, or what the panel waits for

    void load(const KeyBindings& b);
    const KeyBindings& edited() const { return edit_; }
    void resetToDefaults();
    // A click on a slot button: the next key pressed goes there.
    void waitFor(KeyAction a, int slot);
    bool waiting() const { return waiting_; }
    // The key pressed while waiting, as onFrame hands it on (public for tests).
    void keyPressed(vel::Key k);

    // A key's name as the panel shows it ("—" for an empty slot).
    static std::string shown(vel::Key k);

protected:
    void onFrame() override;
    void onDisable() override;

private:
    void refresh();

    KeyBindings edit_;
    bool waiting_ = false;
    KeyAction action_ = KeyAction::Gas;
    int slot_ = 0;
};

} // namespace game
