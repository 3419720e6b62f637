// Limits the room server puts on particular remote procedure calls, by call name: how long a
// text argument may be and how many calls of that name one player may send in a time window.
// A call over a limit is dropped, not relayed, and counts as no offence (a player typing fast
// is not hostile). Applied by the server's call relay; its state lives in each peer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/net/net_value.h"

namespace vel {

struct CallLimit {
    std::string name;            // the call's name, exact
    int maxTextCharacters = 0;   // code points per string argument; 0 = no bound
    int callsPerWindow = 0;      // calls per player inside the window; 0 = no bound
    double windowSeconds = 1.0;  // s, sliding window
};

// The game's chat line ("WriteMSG"): 200 characters, 5 calls in 5 seconds.
std::vector<CallLimit> defaultCallLimits();

enum class CallVerdict { Pass, TooLong, TooFast };

class CallPolicy {
public:
    // One player's recent calls per limited name.
    struct PeerState {
        std::unordered_map<std::string, std::deque<double>> sentAt;
    };

    explicit CallPolicy(std::vector<CallLimit> limits = defaultCallLimits());

    // Whether the call may be relayed; a passing call is counted against the peer's window.
    // now: s on a steady clock.
    CallVerdict check(PeerState& peer, std::string_view name, const std::vector<NetValue>& args, double now) const;

    // Code points of UTF-8 text (continuation bytes are not counted).
    static int characters(std::string_view text);

private:
    std::vector<CallLimit> limits_;
};

} // namespace vel
