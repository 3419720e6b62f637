// Players of one room for the social tests, on the race tests' players and room (a room server
// on 127.0.0.1 with a free port, clients advanced in lockstep, every wait bounded), and what a
// player sees of the chat.
#pragma once

#include <string>

#include "game/content/social_content.h"
#include "game/social/network_chat_system.h"
#include "platform/ui/label.h"
#include "race/race_fixture.h"

namespace socialtest {

using racetest::Player;
using racetest::Room;

inline game::NetworkChatSystem& chatOf(Player& p) {
    auto* c = p.world().findFirst<game::NetworkChatSystem>(true);
    if (!c) throw std::runtime_error(p.name() + " has no chat");
    return *c;
}

// What a label shows: its text without the tags it obeyed (the zero-width breaks that keep a
// "<" literal do not show).
inline std::string visible(const vel::Label& l) {
    std::string t = l.plainText();
    for (size_t at; (at = t.find("\xE2\x80\x8B")) != std::string::npos;) t.erase(at, 3);
    return t;
}

inline std::string logText(Player& p) { return visible(*chatOf(p).txtMSGs); }

} // namespace socialtest
