/*
 * Asks for a player name when none is stored, checks the typed one against the refused names and
 * keeps it in the preferences, along with the control choice and the guide panel's dismissal.
 * onStart decides from the stored values which panels open, and CheckName closes the name panel
 * once a name passes.
 */
#include "game/entry/checktxt_name.h"

#include <algorithm>

#include "game/entry/player_prefs.h"
#include "platform/core/scene_object.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/ui/input_field.h"

namespace game {

void ChecktxtName::onStart() {
    vel::Prefs& prefs = world().prefs();
    bool firstRun = prefs.getString(keys::PlayerName, "").empty();
    if (panelStart) panelStart->setActive(firstRun);
    if (firstRun) {
        int n = world().random().range(kGeneratedNameMin, kGeneratedNameEnd);
        if (txtName) txtName->setText("PLAYER-" + std::to_string(n));
    }
    if (panelGuid) panelGuid->setActive(prefs.getInt(keys::PlayerGuid, 0) != 1);
}

void ChecktxtName::CheckName() {
    if (!txtName) {
        world().log().error("ChecktxtName: no name field to read");
        return;
    }
    std::string typed = txtName->text();
    // Lowered only for the comparison: the name is stored as typed, and a blackListNames entry
    // with capitals never matches.
    std::string lower = vel::toLower(typed);
    if (std::find(blackListNames.begin(), blackListNames.end(), lower) != blackListNames.end()) {
        if (msg) msg->setActive(true);
        txtName->setText("");
        return;
    }
    vel::Prefs& prefs = world().prefs();
    prefs.setString(keys::PlayerName, typed);
    prefs.save();
    if (panelStart) panelStart->setActive(false);
}

void ChecktxtName::SetController(int _set) {
    if (_set != 0 && _set != 1) return;
    vel::Prefs& prefs = world().prefs();
    prefs.setInt(keys::ControlType, _set);
    prefs.save();
}

void ChecktxtName::SetPlayerGuid() { world().prefs().setInt(keys::PlayerGuid, 1); }

} // namespace game
