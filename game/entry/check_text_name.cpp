#include "game/entry/check_text_name.h"

#include <algorithm>

#include "game/entry/player_prefs.h"
#include "platform/core/scene_object.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace game {

namespace {

// UTF-8 forms of the blanks other than ASCII white space: no-break, en/em and the other
// typographic spaces, zero-width marks, the ideographic space and the byte-order mark.
constexpr std::string_view kUnicodeBlanks[] = {
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x80\xA8", "\xE2\x80\xA9",
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE2\x81\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF"};

} // namespace

bool CheckTextName::isBlankName(std::string_view name) {
    while (!name.empty()) {
        const unsigned char c = static_cast<unsigned char>(name.front());
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            name.remove_prefix(1);
            continue;
        }
        const auto blank = std::find_if(std::begin(kUnicodeBlanks), std::end(kUnicodeBlanks),
                                        [&](std::string_view b) { return name.starts_with(b); });
        if (blank == std::end(kUnicodeBlanks)) return false;
        name.remove_prefix(blank->size());
    }
    return true;
}

void CheckTextName::onStart() {
    vel::Prefs& prefs = world().prefs();
    // A blank name (stored before blanks were refused) is no name: ask again.
    bool firstRun = isBlankName(prefs.getString(keys::PlayerName, ""));
    if (panelStart) panelStart->setActive(firstRun);
    if (firstRun) {
        int n = world().random().range(kGeneratedNameMin, kGeneratedNameEnd);
        if (txtName) txtName->setText("PLAYER-" + std::to_string(n));
    }
    if (panelGuid) panelGuid->setActive(prefs.getInt(keys::PlayerGuid, 0) != 1);
}

void CheckTextName::CheckName() {
    if (!txtName) {
        world().log().error("CheckTextName: no name field to read");
        return;
    }
    std::string typed = txtName->text();
    std::string lower = vel::toLower(typed);
    // A name nobody can read is refused like a black-listed one.
    const bool blank = isBlankName(typed);
    if (blank || std::find(blackListNames.begin(), blackListNames.end(), lower) != blackListNames.end()) {
        // Says what is wrong: an empty name is no refused name, it is a missing one.
        if (msgText) msgText->text = std::string(blank ? kNameNeeded : kNameNotAllowed);
        if (msg) msg->setActive(true);
        txtName->setText("");
        return;
    }
    vel::Prefs& prefs = world().prefs();
    prefs.setString(keys::PlayerName, typed);
    prefs.save();
    if (panelStart) panelStart->setActive(false);
}

void CheckTextName::SetController(int _set) {
    if (_set != 0 && _set != 1) return;
    vel::Prefs& prefs = world().prefs();
    prefs.setInt(keys::ControlType, _set);
    prefs.save();
}

void CheckTextName::SetPlayerGuid() { world().prefs().setInt(keys::PlayerGuid, 1); }

} // namespace game
