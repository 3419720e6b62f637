/*
 * Judges a call by the first limit bearing its name, text length before rate; send times live in
 * the caller's PeerState, so check() can stay const.
 */
#include "server/call_policy.h"

namespace vel {

std::vector<CallLimit> defaultCallLimits() { return {{"WriteMSG", 200, 5, 5.0}}; }

CallPolicy::CallPolicy(std::vector<CallLimit> limits) : limits_(std::move(limits)) {}

int CallPolicy::characters(std::string_view text) {
    int n = 0;
    // Continuation bytes are 10xxxxxx: "é" (C3 A9) adds 1, then 0.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

CallVerdict CallPolicy::check(PeerState& peer, std::string_view name, const std::vector<NetValue>& args,
                              double now) const {
    for (const CallLimit& limit : limits_) {
        if (limit.name != name) continue;
        if (limit.maxTextCharacters > 0)
            for (const NetValue& a : args)
                if (const std::string* s = a.getIf<std::string>(); s && characters(*s) > limit.maxTextCharacters)
                    return CallVerdict::TooLong;
        if (limit.callsPerWindow > 0) {
            std::deque<double>& sent = peer.sentAt[limit.name];
            while (!sent.empty() && now - sent.front() >= limit.windowSeconds) sent.pop_front();
            // Refused calls take no slot: with 5 per 5 s and sends at 0, 1, 2, 3 and 4, one at 4.9
            // is TooFast, one at 5.0 passes.
            if (sent.size() >= static_cast<size_t>(limit.callsPerWindow)) return CallVerdict::TooFast;
            sent.push_back(now);
        }
        return CallVerdict::Pass;
    }
    return CallVerdict::Pass;
}

} // namespace vel
