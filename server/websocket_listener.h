// The room server's second door: WebSocket connections on a TCP port, for players whose
// platform cannot send datagrams (a web page). Each binary message carries one packet, exactly
// what a datagram carries. The listener does the upgrade (Origin checked), frames and queues;
// the server decides who is admitted and what a packet means. Single-threaded: everything runs
// inside wait()/poll() on the server's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/log.h"

namespace vel {

struct WebSocketLimits {
    size_t maxMessageBytes = 16 * 1024;      // bigger is refused from the frame's header, unread
    size_t maxHandshakeBytes = 8 * 1024;     // the upgrade request
    // Packets not yet taken by the socket: past this much reliable data the peer is dropped;
    // stream packets beyond maxWaitingStreamBytes are dropped oldest first (a newer state of each
    // car follows).
    size_t maxWaitingBytes = 2 * 1024 * 1024;
    size_t maxWaitingStreamBytes = 32 * 1024;
    int socketSendBuffer = 256 * 1024;       // bytes the kernel holds for one peer
    // s a peer has to take its close before the connection is cut: a slow reader that reads
    // again in that time learns why it was dropped; until then it holds one packet being written.
    double closeGraceSeconds = 3.0;
    std::vector<std::string> allowedOrigins; // empty: any
    // Folder whose files a plain HTTP GET is answered with (the page); empty: none, a request
    // that is no upgrade is refused. s a file's transfer may take before the connection is cut.
    std::filesystem::path webRoot;
    double fileSendSeconds = 120.0;
};

class WebSocketListener {
public:
    // Called inside wait()/poll().
    struct Handler {
        virtual ~Handler() = default;
        // A TCP connection came (before its upgrade). ipv4: network order, 0 for IPv6; host: the
        // address as text, address: with its port.
        virtual void onAccepted(uint64_t id, uint32_t ipv4, const std::string& host, const std::string& address) = 0;
        // The upgrade was refused (its Origin, or not a WebSocket request at all).
        virtual void onRefusedUpgrade(uint64_t id, const std::string& why) = 0;
        virtual void onMessage(uint64_t id, std::vector<uint8_t>& data, bool binary) = 0;
        // Anything came from the peer (a message, a ping, a pong).
        virtual void onHeard(uint64_t id) = 0;
        // The connection is gone; no call for this id follows. closeCode: what the peer sent,
        // 0 when none; oversize: the peer sent a message over the limit.
        virtual void onClosed(uint64_t id, uint16_t closeCode, bool oversize, const std::string& why) = 0;
    };
    enum class Sent : uint8_t { Queued, StreamDropped, Overflow, Gone };

    WebSocketListener(Handler& handler, WebSocketLimits limits, Log& log);
    ~WebSocketListener();
    WebSocketListener(const WebSocketListener&) = delete;
    WebSocketListener& operator=(const WebSocketListener&) = delete;

    // Binds and listens; false (and a line at failureLevel) when it cannot.
    bool start(const std::string& bindAddress, uint16_t port, LogLevel failureLevel);
    uint16_t port() const;
    // Runs handlers for at most timeoutMs, or until the file descriptor (the datagram socket)
    // is readable; then everything ready without waiting.
    void wait(int timeoutMs, int otherFd);
    // Queues one packet. Overflow: the peer's reliable data waiting passed the bound; the caller
    // closes it. StreamDropped: queued, older stream packets made room.
    Sent send(uint64_t id, std::span<const uint8_t> data, bool stream);
    // Closes with a code: after what is queued (afterQueue), or at once dropping it. Before the
    // upgrade is done it is done first, so the peer reads the code. A peer that does not take
    // the close within closeGraceSeconds loses the TCP connection.
    void close(uint64_t id, uint16_t code, bool afterQueue);
    // Ends the TCP connection at once, without a word (onClosed follows).
    void drop(uint64_t id);
    // Bytes waiting for one peer, and the most any peer had waiting.
    size_t waitingBytes(uint64_t id) const;
    size_t waitingPeak() const;
    uint64_t streamPacketsDropped() const;
    size_t connections() const;
    // Closes every connection with the code and runs until they are told (at most timeoutMs).
    void closeAll(uint16_t code, int timeoutMs);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
