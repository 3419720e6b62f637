// The browser build's one transport: the page's own WebSocket, one binary message per packet,
// as websocket_transport.cpp speaks it natively. The browser runs the socket; its events are
// queued by the callbacks (on the main thread, between frames) and handed out by poll().
#if defined(__EMSCRIPTEN__)
#include <emscripten/websocket.h>

#include <deque>
#include <memory>

#include "platform/net/client_transport.h"
#include "platform/net/protocol.h"
#include "platform/net/websocket_close.h"

namespace vel {
namespace {

// Bytes the browser may hold unsent before a send is refused: a socket that stopped
// draining is the room client's silence check's to notice, not the page's memory to fill.
constexpr unsigned long long kMaxBuffered = 4ull << 20;

class BrowserWebSocket final : public ClientTransport {
public:
    ~BrowserWebSocket() override { drop(); }

    Open open(const std::string& host, uint16_t port, uint32_t) override {
        drop();
        if (!emscripten_websocket_is_supported()) return Open::NoSocket;
        if (host.empty()) return Open::Unreachable;
        // A page served over https may only open wss:// (a proxy in front of the server).
        const bool secure = EM_ASM_INT({ return location.protocol === 'https:' ? 1 : 0; }) != 0;
        const bool v6 = host.find(':') != std::string::npos;
        const std::string url = std::string(secure ? "wss://" : "ws://") + (v6 ? "[" + host + "]" : host) + ":" +
                                std::to_string(port) + "/";
        EmscriptenWebSocketCreateAttributes attrs;
        emscripten_websocket_init_create_attributes(&attrs);
        attrs.url = url.c_str();
        attrs.protocols = nullptr;
        attrs.createOnMainThread = EM_TRUE;
        const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attrs);
        if (socket <= 0) return Open::Unreachable;
        socket_ = socket;
        state_ = std::make_shared<State>();
        // The callbacks get the state, which outlives the socket's own events (closed by drop()).
        state_->self = state_;
        emscripten_websocket_set_onopen_callback(socket, state_.get(), onOpen);
        emscripten_websocket_set_onmessage_callback(socket, state_.get(), onMessage);
        emscripten_websocket_set_onerror_callback(socket, state_.get(), onError);
        emscripten_websocket_set_onclose_callback(socket, state_.get(), onClose);
        return Open::Started;
    }

    bool send(uint8_t, std::span<const uint8_t> data) override {
        if (!socket_ || !state_ || !state_->up || state_->reported) return false;
        unsigned long long buffered = 0;
        emscripten_websocket_get_buffered_amount(socket_, &buffered);
        if (buffered > kMaxBuffered) return false;
        return emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(data.data()),
                                                static_cast<uint32_t>(data.size())) == EMSCRIPTEN_RESULT_SUCCESS;
    }

    void flush() override {}  // the browser sends as soon as the page yields

    bool poll(TransportEvent& ev) override {
        if (!state_ || state_->events.empty()) return false;
        ev = std::move(state_->events.front());
        state_->events.pop_front();
        return true;
    }

    void disconnect(DisconnectCause cause) override {
        if (socket_ && state_ && state_->up && !state_->reported)
            emscripten_websocket_close(socket_, closeCodeOf(cause), "");
        drop();
    }

    void reset() override { drop(); }

    uint64_t receiveStamp() const override { return state_ ? state_->stamp : 0; }
    void setTimeout(uint32_t) override {}  // the room client's silence check decides
    const char* name() const override { return "WebSocket"; }

private:
    struct State {
        std::shared_ptr<State> self;  // kept while the socket may still call back
        std::deque<TransportEvent> events;
        uint64_t stamp = 0;
        bool up = false;
        bool reported = false;
        void closed(uint32_t cause) {
            if (reported) return;
            reported = true;
            up = false;
            TransportEvent ev;
            ev.type = TransportEvent::Type::Closed;
            ev.cause = cause;
            events.push_back(std::move(ev));
        }
    };

    static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* user) {
        auto* s = static_cast<State*>(user);
        s->up = true;
        ++s->stamp;
        TransportEvent ev;
        ev.type = TransportEvent::Type::Connected;
        s->events.push_back(std::move(ev));
        return EM_TRUE;
    }

    static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* user) {
        auto* s = static_cast<State*>(user);
        if (s->reported) return EM_TRUE;
        // The server's packets are binary and within the protocol's limit: anything else is its fault.
        if (e->isText || e->numBytes > wire::kMaxServerPacketBytes) {
            s->closed(0);
            return EM_TRUE;
        }
        ++s->stamp;
        TransportEvent ev;
        ev.type = TransportEvent::Type::Received;
        ev.channel = wire::kChannelReliable;
        ev.data.assign(e->data, e->data + e->numBytes);
        s->events.push_back(std::move(ev));
        return EM_TRUE;
    }

    static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* user) {
        static_cast<State*>(user)->closed(0);
        return EM_TRUE;
    }

    static EM_BOOL onClose(int, const EmscriptenWebSocketCloseEvent* e, void* user) {
        auto* s = static_cast<State*>(user);
        s->closed(causeOfCloseCode(e->code));
        s->self.reset();  // no event follows a close
        return EM_TRUE;
    }

    void drop() {
        if (socket_) {
            // Unhooked first: the close it may still report belongs to no connection of ours.
            emscripten_websocket_set_onopen_callback(socket_, nullptr, nullptr);
            emscripten_websocket_set_onmessage_callback(socket_, nullptr, nullptr);
            emscripten_websocket_set_onerror_callback(socket_, nullptr, nullptr);
            emscripten_websocket_set_onclose_callback(socket_, nullptr, nullptr);
            unsigned short ready = 0;
            emscripten_websocket_get_ready_state(socket_, &ready);
            if (ready == 0 || ready == 1) emscripten_websocket_close(socket_, kCloseNormal, "");
            emscripten_websocket_delete(socket_);
            socket_ = 0;
        }
        if (state_) state_->self.reset();
        state_.reset();
    }

    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    std::shared_ptr<State> state_;
};

} // namespace

std::unique_ptr<ClientTransport> makeWebSocketTransport() { return std::make_unique<BrowserWebSocket>(); }
std::unique_ptr<ClientTransport> makeEnetTransport() { return nullptr; }

std::unique_ptr<ClientTransport> makeClientTransport(NetTransport kind) {
    return kind == NetTransport::WebSocket ? makeWebSocketTransport() : nullptr;
}

} // namespace vel
#endif
