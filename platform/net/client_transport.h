// What the room client needs of a connection to its server: connect to an address, send a
// packet on the reliable-ordered or the unreliable channel, poll what happened, disconnect with
// a cause. Datagrams (ENet) and WebSocket implement it; the room client names neither. One
// connection per object; main thread only, nothing runs between polls.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/net/net_types.h"

namespace vel {

struct TransportEvent {
    enum class Type : uint8_t { Connected, Received, Closed };
    Type type = Type::Received;
    uint8_t channel = 0;          // Received: wire::kChannelReliable or wire::kChannelStream
    std::vector<uint8_t> data;    // Received: one packet, as the server sent it
    // Closed: the cause the server gave (a DisconnectCause value, or one this version does not
    // know); 0 when none came: silence, a lost connection, or a connect never answered.
    uint32_t cause = 0;
};

class ClientTransport {
public:
    enum class Open : uint8_t {
        Started,      // connecting: a Connected or Closed event follows
        Unreachable,  // the address cannot be resolved or reached at all
        NoSocket,     // this machine refused a socket: no server would do better
    };
    virtual ~ClientTransport() = default;
    // timeoutMs: how long the transport itself waits for an answer before it gives up.
    virtual Open open(const std::string& host, uint16_t port, uint32_t timeoutMs) = 0;
    // Queues one packet; false when it cannot be sent (not connected, over a limit).
    virtual bool send(uint8_t channel, std::span<const uint8_t> data) = 0;
    // Hands what was queued to the socket.
    virtual void flush() = 0;
    // The next event, false when none waits. Services the socket.
    virtual bool poll(TransportEvent& ev) = 0;
    // Tells the server why and lets go at once; no event follows.
    virtual void disconnect(DisconnectCause cause) = 0;
    // Lets go without a word (a connect that was never answered); no event follows.
    virtual void reset() = 0;
    // Changes whenever anything came from the server, its transport's own traffic included.
    virtual uint64_t receiveStamp() const = 0;
    // The transport's own give-up time from now on (a client that stalled is granted more).
    virtual void setTimeout(uint32_t ms) = 0;
    virtual const char* name() const = 0;
};

std::unique_ptr<ClientTransport> makeEnetTransport();
std::unique_ptr<ClientTransport> makeWebSocketTransport();
// nullptr for a transport this build does not have.
std::unique_ptr<ClientTransport> makeClientTransport(NetTransport kind);

} // namespace vel
