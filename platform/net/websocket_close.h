// What the room service's WebSocket close codes mean: 4000 + the disconnect cause (the range
// kept for applications), and the standard codes the client may meet.
#pragma once

#include <cstdint>

#include "platform/net/net_types.h"

namespace vel {

inline constexpr uint16_t kCloseCauseBase = 4000;
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseGoingAway = 1001;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseBadData = 1007;  // e.g. a text message that is no text
inline constexpr uint16_t kCloseTooBig = 1009;   // a message over the receiver's limit

inline uint16_t closeCodeOf(DisconnectCause c) { return static_cast<uint16_t>(kCloseCauseBase + static_cast<uint16_t>(c)); }

// The cause a close code gives, as a transport event carries it: 0 for none (no code at all).
inline uint32_t causeOfCloseCode(uint16_t code) {
    if (code == 0) return 0;
    if (code > kCloseCauseBase && code < kCloseCauseBase + 1000) return code - kCloseCauseBase;
    // The server refused what this client sent.
    if (code == kCloseTooBig || code == kCloseBadData || code == kCloseProtocolError)
        return static_cast<uint32_t>(DisconnectCause::TooManyBadMessages);
    return static_cast<uint32_t>(DisconnectCause::DisconnectByServer);
}

} // namespace vel
