// The WebSocket transport: one TCP connection, one binary message per packet. Both channels
// are ordered and reliable here; the server keeps a slow reader's streams to the newest. Its
// sockets are serviced in poll() and flush() on the caller's thread (no thread of its own).
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <optional>

#include "platform/net/client_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/websocket_close.h"

namespace vel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// How long a goodbye may hold the caller: what was queued goes out, then the close.
constexpr auto kGoodbyeWait = std::chrono::milliseconds(100);

class WebSocketTransport final : public ClientTransport {
public:
    ~WebSocketTransport() override { drop(); }

    Open open(const std::string& host, uint16_t port, uint32_t) override {
        drop();
        error_code ec;
        tcp::resolver resolver(io_);
        auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
        if (ec || found.empty()) return Open::Unreachable;
        life_ = std::make_shared<int>(0);
        ws_.emplace(io_);
        ws_->read_message_max(wire::kMaxServerPacketBytes);
        ws_->auto_fragment(false);
        ws_->binary(true);
        ws_->control_callback([this](websocket::frame_type, beast::string_view) { ++stamp_; });
        hostHeader_ = host + ":" + std::to_string(port);
        std::weak_ptr<int> alive = life_;
        asio::async_connect(ws_->next_layer(), found, [this, alive](error_code e, const tcp::endpoint&) {
            if (alive.expired()) return;
            if (e) return closed(0);
            error_code ignored;
            ws_->next_layer().set_option(tcp::no_delay(true), ignored);
            ws_->async_handshake(hostHeader_, "/", [this, alive](error_code h) {
                if (alive.expired()) return;
                if (h) return closed(0);
                up_ = true;
                TransportEvent ev;
                ev.type = TransportEvent::Type::Connected;
                events_.push_back(std::move(ev));
                read();
                pump();
            });
        });
        return Open::Started;
    }

    bool send(uint8_t, std::span<const uint8_t> data) override {
        if (!ws_ || !up_ || closing_) return false;
        out_.emplace_back(data.begin(), data.end());
        pump();
        return true;
    }

    void flush() override { service(); }

    bool poll(TransportEvent& ev) override {
        service();
        if (events_.empty()) return false;
        ev = std::move(events_.front());
        events_.pop_front();
        return true;
    }

    void disconnect(DisconnectCause cause) override {
        if (ws_ && up_ && !closing_) {
            closing_ = true;
            auto end = std::chrono::steady_clock::now() + kGoodbyeWait;
            while ((writing_ || !out_.empty()) && ws_ && std::chrono::steady_clock::now() < end) runFor(end);
            if (ws_ && !writing_) {
                bool done = false;
                std::weak_ptr<int> alive = life_;
                ws_->async_close(websocket::close_reason(closeCodeOf(cause)), [&done, alive](error_code) {
                    if (!alive.expired()) done = true;
                });
                while (!done && ws_ && std::chrono::steady_clock::now() < end) runFor(end);
            }
        }
        drop();
    }

    void reset() override { drop(); }

    uint64_t receiveStamp() const override { return stamp_; }
    void setTimeout(uint32_t) override {}  // TCP does not give up by itself; the client's silence check does
    const char* name() const override { return "WebSocket"; }

private:
    void service() {
        if (!ws_) return;
        io_.restart();
        io_.poll();
    }

    // Runs what is ready until nothing is: aborted operations finish in steps.
    void settle() {
        for (int i = 0; i < 100; ++i) {
            io_.restart();
            if (io_.poll() == 0) break;
        }
    }

    void runFor(std::chrono::steady_clock::time_point end) {
        io_.restart();
        io_.run_one_until(end);
    }

    void read() {
        std::weak_ptr<int> alive = life_;
        ws_->async_read(in_, [this, alive](error_code ec, size_t) {
            if (alive.expired()) return;
            if (ec == websocket::error::closed) return closed(causeOfCloseCode(ws_->reason().code));
            // The server's packets are within the protocol's limit: one over it is the server's fault.
            if (ec) return closed(0);
            ++stamp_;
            TransportEvent ev;
            ev.type = TransportEvent::Type::Received;
            ev.channel = wire::kChannelReliable;
            auto d = in_.data();
            auto* p = static_cast<const uint8_t*>(d.data());
            ev.data.assign(p, p + d.size());
            in_.consume(in_.size());
            events_.push_back(std::move(ev));
            read();
        });
    }

    void pump() {
        if (!ws_ || !up_ || writing_ || out_.empty()) return;
        current_ = std::move(out_.front());
        out_.pop_front();
        writing_ = true;
        std::weak_ptr<int> alive = life_;
        ws_->async_write(asio::buffer(current_), [this, alive](error_code ec, size_t) {
            if (alive.expired()) return;
            writing_ = false;
            if (ec) return closed(0);
            pump();
        });
    }

    void closed(uint32_t cause) {
        if (reported_) return;
        reported_ = true;
        up_ = false;
        TransportEvent ev;
        ev.type = TransportEvent::Type::Closed;
        ev.cause = cause;
        events_.push_back(std::move(ev));
        error_code ignored;
        ws_->next_layer().close(ignored);
    }

    void drop() {
        life_.reset();  // handlers still queued find it gone
        if (ws_) {
            error_code ignored;
            ws_->next_layer().close(ignored);
            settle();  // lets the cancelled operations end while the stream they touch is still here
        }
        ws_.reset();
        out_.clear();
        events_.clear();
        in_.consume(in_.size());
        writing_ = up_ = closing_ = reported_ = false;
    }

    asio::io_context io_{1};
    std::optional<websocket::stream<tcp::socket>> ws_;
    std::shared_ptr<int> life_;  // one per connection
    beast::flat_buffer in_;
    std::deque<std::vector<uint8_t>> out_;
    std::vector<uint8_t> current_;
    std::deque<TransportEvent> events_;
    std::string hostHeader_;
    uint64_t stamp_ = 0;
    bool up_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool reported_ = false;
};

} // namespace

std::unique_ptr<ClientTransport> makeWebSocketTransport() { return std::make_unique<WebSocketTransport>(); }

} // namespace vel
