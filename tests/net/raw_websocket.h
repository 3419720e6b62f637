// A WebSocket peer made by hand over a plain TCP socket, for sending what a well-behaved client
// never would: frames cut anywhere, over the limit, text, a close inside a message; or for not
// reading at all. Blocking only in the upgrade (bounded); the rest is non-blocking.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/net/protocol.h"

namespace nettest {

class RawWebSocket {
public:
    enum Opcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

    // receiveBuffer: bytes of the kernel's receive buffer (small for a reader that stops).
    explicit RawWebSocket(uint16_t port, const std::string& origin = "", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                          (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
        writeAll(std::vector<uint8_t>(req.begin(), req.end()));
        // The answer's head, read a byte at a time so that nothing after it is taken.
        std::string head;
        while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char c;
            if (::read(fd_, &c, 1) != 1) break;
            head += c;
        }
        if (head.rfind("HTTP/1.1 ", 0) == 0) status = std::atoi(head.c_str() + 9);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawWebSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawWebSocket(const RawWebSocket&) = delete;
    RawWebSocket& operator=(const RawWebSocket&) = delete;

    bool upgraded() const { return status == 101; }

    // A client frame (masked) with the payload as given; `length` overrides the header's length.
    static std::vector<uint8_t> frame(uint8_t opcode, const std::vector<uint8_t>& payload, bool fin = true,
                                      uint64_t length = ~0ull) {
        uint64_t n = length == ~0ull ? payload.size() : length;
        std::vector<uint8_t> f{static_cast<uint8_t>((fin ? 0x80 : 0) | opcode)};
        if (n < 126) {
            f.push_back(static_cast<uint8_t>(0x80 | n));
        } else if (n <= 0xffff) {
            f.push_back(0x80 | 126);
            f.push_back(static_cast<uint8_t>(n >> 8));
            f.push_back(static_cast<uint8_t>(n));
        } else {
            f.push_back(0x80 | 127);
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
        const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.insert(f.end(), mask, mask + 4);
        for (size_t i = 0; i < payload.size(); ++i) f.push_back(payload[i] ^ mask[i % 4]);
        return f;
    }
    static std::vector<uint8_t> packet(const vel::wire::Message& m) { return vel::wire::encode(m); }

    void send(const vel::wire::Message& m) { writeAll(frame(Binary, packet(m))); }
    // Writes what the socket takes now; false when it is closed.
    bool writeAll(const std::vector<uint8_t>& d) {
        size_t off = 0;
        for (int tries = 0; off < d.size() && tries < 1000; ++tries) {
            ssize_t w = ::send(fd_, d.data() + off, d.size() - off, MSG_NOSIGNAL);
            if (w > 0) off += static_cast<size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
        return off == d.size();
    }
    // Reads what waits; binary messages are decoded into `received`.
    void service() {
        uint8_t buf[65536];
        for (;;) {
            ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r > 0) {
                in_.insert(in_.end(), buf, buf + r);
                bytesRead += static_cast<size_t>(r);
                continue;
            }
            if (r == 0) eof = true;
            break;
        }
        for (;;) {
            if (in_.size() < 2) return;
            size_t head = 2;
            uint64_t n = in_[1] & 0x7f;
            if (n == 126) {
                if (in_.size() < 4) return;
                n = (uint64_t{in_[2]} << 8) | in_[3];
                head = 4;
            } else if (n == 127) {
                if (in_.size() < 10) return;
                n = 0;
                for (int i = 0; i < 8; ++i) n = (n << 8) | in_[2 + i];
                head = 10;
            }
            if (in_.size() < head + n) return;
            uint8_t op = in_[0] & 0x0f;
            std::vector<uint8_t> payload(in_.begin() + static_cast<long>(head), in_.begin() + static_cast<long>(head + n));
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(head + n));
            if (op == Close) {
                closed = true;
                if (payload.size() >= 2) closeCode = static_cast<uint16_t>((payload[0] << 8) | payload[1]);
            } else if (op == Binary) {
                ++packets;
                std::vector<vel::wire::Message> msgs;
                vel::wire::decode(payload, msgs);
                for (auto& m : msgs) received.push_back(std::move(m));
            }
        }
    }
    template <class T>
    const T* last() const {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto* p = std::get_if<T>(&*it)) return p;
        return nullptr;
    }
    bool gone() const { return closed || eof; }

    int status = 0;  // of the upgrade's answer
    std::vector<vel::wire::Message> received;
    int packets = 0;
    size_t bytesRead = 0;
    bool closed = false;
    bool eof = false;
    uint16_t closeCode = 0;

private:
    int fd_ = -1;
    std::vector<uint8_t> in_;
};

} // namespace nettest
