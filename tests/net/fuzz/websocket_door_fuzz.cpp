// libFuzzer entry for the server's WebSocket door: each input is what one TCP peer sends, after a
// proper upgrade or (first byte odd) from its very first byte, written in pieces of a size the
// input picks, so frames and the request are cut anywhere; with the first byte's top bit the
// server closes the connection half-way through, as a kick does. The door runs on this thread over
// loopback, decoding binary messages as the server does and echoing them into its send queue.
// Whatever comes, the door must not crash, and the connection must be gone once its peer is.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/net/protocol.h"
#include "server/websocket_listener.h"

namespace {

// The server's own answer to each event, as far as the door sees it.
struct Door final : vel::WebSocketListener::Handler {
    vel::WebSocketListener* ws = nullptr;
    std::set<uint64_t> open;
    uint64_t last = 0;
    bool echoReliable = false;

    void onAccepted(uint64_t id, uint32_t, const std::string&, const std::string&) override {
        open.insert(id);
        last = id;
    }
    void onRefusedUpgrade(uint64_t, const std::string&) override {}
    void onHeard(uint64_t) override {}
    void onMessage(uint64_t id, std::vector<uint8_t>& data, bool binary) override {
        if (!binary) return ws->close(id, 4005, false);
        std::vector<vel::wire::Message> msgs;
        if (!vel::wire::decode(data, msgs, vel::wire::kMaxClientPacketBytes).ok) return ws->close(id, 4005, true);
        echoReliable = !echoReliable;
        if (ws->send(id, data, !echoReliable) == vel::WebSocketListener::Sent::Overflow) ws->close(id, 4003, false);
    }
    void onClosed(uint64_t id, uint16_t, bool, const std::string&) override { open.erase(id); }
};

vel::Log& quietLog() {
    static vel::Log log("fuzz");
    return log;
}

Door door;
vel::WebSocketListener* listener = nullptr;
uint16_t port = 0;

void serve() { listener->wait(1, -1); }

// Reads and drops what the door sent; false once the door closed its end.
bool drain(int fd) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) continue;
        return n < 0;
    }
}

int connectTo() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Writes everything, in pieces, serving the door between them; false when the door went.
bool writeInPieces(int fd, const uint8_t* data, size_t size, size_t piece) {
    size_t at = 0;
    for (int rounds = 0; at < size && rounds < 20000; ++rounds) {
        ssize_t n = ::send(fd, data + at, std::min(piece, size - at), MSG_NOSIGNAL);
        if (n > 0) at += static_cast<size_t>(n);
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS && errno != ENOTCONN) return false;
        serve();
        if (!drain(fd)) return false;
    }
    return true;
}

} // namespace

// The door's log lines are not what is fuzzed: here they go nowhere (and the fuzzer needs no
// log sinks).
vel::Log::Log(std::string name) : name_(std::move(name)) {}
void vel::Log::write(vel::LogLevel, std::string_view) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vel::WebSocketLimits limits;
    limits.maxMessageBytes = vel::wire::kMaxClientPacketBytes;
    // Small queues, so that the echo reaches both bounds.
    limits.maxWaitingBytes = 8 * 1024;
    limits.maxWaitingStreamBytes = 2 * 1024;
    limits.allowedOrigins = {"http://127.0.0.1"};
    limits.closeGraceSeconds = 0.05;  // a peer that never takes its close costs little time here
    listener = new vel::WebSocketListener(door, limits, quietLog());
    door.ws = listener;
    if (!listener->start("127.0.0.1", 0, vel::LogLevel::Error)) std::abort();
    port = listener->port();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool raw = data[0] & 1;
    const size_t piece = 1 + ((data[0] >> 1) & 63);
    const bool kick = data[0] & 0x80;
    ++data;
    --size;

    // Bounds in time, generous: a loaded machine (a CI run beside other work) is slow, not wrong.
    using Clock = std::chrono::steady_clock;
    int fd = connectTo();
    uint64_t before = door.last;
    const auto acceptBy = Clock::now() + std::chrono::seconds(20);
    while (door.last == before && Clock::now() < acceptBy) serve();
    if (door.last == before) {
        std::fprintf(stderr, "the door stopped accepting\n");
        std::abort();
    }
    uint64_t id = door.last;

    bool alive = true;
    if (!raw) {
        static const std::string req =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Origin: http://127.0.0.1\r\n\r\n";
        alive = writeInPieces(fd, reinterpret_cast<const uint8_t*>(req.data()), req.size(), 4096);
    }
    if (alive && kick) {
        alive = writeInPieces(fd, data, size / 2, piece);
        listener->close(id, 4001, true);
        data += size / 2;
        size -= size / 2;
    }
    if (alive) writeInPieces(fd, data, size, piece);

    // The peer stops sending, then goes: its connection must go with it.
    ::shutdown(fd, SHUT_WR);
    const auto readBy = Clock::now() + std::chrono::milliseconds(500);
    while (door.open.count(id) && Clock::now() < readBy) {
        serve();
        drain(fd);
    }
    ::close(fd);
    // Well past the door's grace for a close that is not taken.
    const auto goneBy = Clock::now() + std::chrono::seconds(20);
    while (door.open.count(id) && Clock::now() < goneBy) serve();
    if (door.open.count(id)) {
        std::fprintf(stderr, "a WebSocket connection outlived its peer\n");
        std::abort();
    }
    return 0;
}
