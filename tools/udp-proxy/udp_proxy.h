// A UDP relay on the loopback that makes a link worse on purpose: each direction gets its own
// delay with jitter (independent per datagram, so datagrams overtake each other), loss and
// duplicates, and the whole link can go dead for a while (timed, or on command). Measuring how
// the game drives together over a phone's link needs one between each game and the server.
// Every client address that writes to the listening port gets its own upstream socket, so the
// server sees each client as a peer of its own. run() serves on the calling thread until its
// run time is over or requestStop(); the commands and stats() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velproxy {

// One direction of the link. Defaults: a perfect link.
struct LinkImpairment {
    double delayMs = 0;           // ms, >= 0: one-way delay
    double jitterMs = 0;          // ms, >= 0: each datagram's delay is delayMs ± up to this, uniformly, never below 0
    double lossPercent = 0;       // 0..100: share of datagrams dropped
    double duplicatePercent = 0;  // 0..100: share of datagrams sent twice (the copy takes its own delay)
};

// A stretch of dead link, in seconds from the proxy's start.
struct Blackout {
    double startSeconds = 0;
    double durationSeconds = 0;
};

struct ProxyConfig {
    uint16_t listenPort = 0;      // on 127.0.0.1; 0: a free one (see UdpProxy::port)
    uint16_t serverPort = 0;      // the server on 127.0.0.1
    LinkImpairment up;            // client -> server
    LinkImpairment down;          // server -> client
    std::vector<Blackout> blackouts;
    double runSeconds = 0;        // s, > 0 ends run() after this long; 0: until requestStop
    uint64_t seed = 1;            // of the loss, duplicate and jitter draws
    int maxClients = 16;          // client addresses beyond this are ignored (counted as refused)
};

struct DirectionStats {
    uint64_t received = 0;        // datagrams read from the sender
    uint64_t lost = 0;            // dropped by the loss draw
    uint64_t blackedOut = 0;      // dropped because the link was dead when they entered or left it
    uint64_t duplicated = 0;      // extra copies made
    uint64_t delivered = 0;       // datagrams written to the receiver (copies included)
};

struct ProxyStats {
    DirectionStats up, down;
    uint64_t clients = 0;         // client addresses served
    uint64_t refused = 0;         // datagrams from client addresses past maxClients
};

// A bad value in a LinkImpairment or Blackout, as a sentence; empty when all are in range.
std::string validate(const ProxyConfig& config);

class UdpProxy {
public:
    explicit UdpProxy(ProxyConfig config);
    ~UdpProxy();
    UdpProxy(const UdpProxy&) = delete;
    UdpProxy& operator=(const UdpProxy&) = delete;

    // Binds the listening socket. False with the reason in `error` (bad configuration, port taken).
    bool start(std::string& error);
    // The listening port once started.
    uint16_t port() const;
    // Serves until the run time is over or requestStop(); datagrams still held back are dropped.
    void run();
    void requestStop();

    // The link goes dead now for `seconds` (< 0: until endBlackout), both directions.
    void beginBlackout(double seconds);
    void endBlackout();

    ProxyStats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velproxy
