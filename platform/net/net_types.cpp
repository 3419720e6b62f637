/*
 * Turns disconnect causes and transports into fixed English text. The returned pointers are string
 * literals, so callers may keep them and must not free them.
 */
#include "platform/net/net_types.h"

namespace vel {

// The switch has no default, so a compiler that warns on unhandled enum values points here when a
// cause is added.
const char* disconnectCauseName(DisconnectCause c) {
    switch (c) {
    case DisconnectCause::None: return "none";
    case DisconnectCause::DisconnectByClient: return "disconnected by the client";
    case DisconnectCause::ClientTimeout: return "client time-out";
    case DisconnectCause::ServerTimeout: return "server time-out";
    case DisconnectCause::ServerUnreachable: return "server unreachable";
    case DisconnectCause::ConcurrentUserLimit: return "concurrent-user limit reached";
    case DisconnectCause::UnknownApplication: return "unknown application";
    case DisconnectCause::ProtocolMismatch: return "protocol version mismatch";
    case DisconnectCause::DisconnectByServer: return "disconnected by the server";
    case DisconnectCause::TooManyBadMessages: return "too many bad messages";
    case DisconnectCause::TooManyConnections: return "too many connections from this address";
    }
    // Reached for a number outside the enum, such as one cast from a raw byte.
    return "unknown";
}

const char* netTransportName(NetTransport t) {
    return t == NetTransport::WebSocket ? "WebSocket" : "ENet";
}

} // namespace vel
