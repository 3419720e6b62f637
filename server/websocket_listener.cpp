/*
 * Accepts TCP connections and turns each into a numbered session that reads one HTTP request, then
 * becomes a WebSocket, gets a page file or is refused. Nothing runs on its own: accepts, reads,
 * writes and timers are completions inside one io_context, driven by wait() and closeAll().
 * Incoming messages go straight to the Handler; outgoing packets pass through a per-session queue
 * that writes one at a time. Every session found by id lives in one map, and leaves it through
 * finish(), which reports the end once. Pending operations hold their session by shared_ptr, so it
 * can outlive its map entry.
 */
#include "server/websocket_listener.h"

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <optional>
#include <unordered_map>

#include "server/web_root.h"

namespace vel {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
// What a served file's connection ends as: a goodbye, not a peer gone silent.
constexpr uint16_t kCloseNormalCode = 1000;

} // namespace

struct WebSocketListener::Impl {
    struct Session;
    Handler& handler;
    WebSocketLimits limits;
    Log& log;
    // Declared before the acceptor, the watched descriptor, the sessions and the sweeper: members
    // are destroyed in reverse order, and these must not outlive the context they are bound to.
    asio::io_context io{1};
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::posix::stream_descriptor> other;  // the datagram socket, watched, not owned
    int otherFd = -1;
    // True while a readiness wait is pending on the descriptor. It stays pending across wait()
    // calls, so the flag keeps them from piling up one more each time.
    bool otherWaiting = false;
    // Counts up and is not handed back, so a late call with an ended connection's id finds nothing
    // instead of hitting a newer peer.
    uint64_t nextId = 1;
    std::unordered_map<uint64_t, std::shared_ptr<Session>> sessions;
    size_t peak = 0;
    uint64_t streamDrops = 0;

    Impl(Handler& h, WebSocketLimits l, Log& lg) : handler(h), limits(std::move(l)), log(lg) {}
    ~Impl();

    void accept();
    // Once a second: a connection whose stream failed it (a message over the limit, text that
    // is no text) waits for the peer to end the TCP connection, which a hostile one never does;
    // shutting our reading side ends that wait, and the read reports why it failed.
    asio::steady_timer sweeper{io};
    void sweep();
    // Null for an id that has ended or never existed; the public methods turn that into Gone, 0 or
    // no action. The pointer is good only until finish() erases the session, so it must not be
    // kept across a run of the context.
    Session* find(uint64_t id) {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : it->second.get();
    }
};

struct WebSocketListener::Impl::Session : std::enable_shared_from_this<Session> {
    struct Item {
        std::vector<uint8_t> data;
        bool stream;
    };
    Impl& L;
    uint64_t id;
    // Released early only when a close ran out of time (see armDeadline).
    std::optional<websocket::stream<tcp::socket>> ws;
    // Serves the HTTP request first and the messages afterwards. The 1024 extra bytes put its own
    // cap above the message limit (16384 + 1024 = 17408 by default).
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
    asio::steady_timer deadline;
    std::deque<Item> queue;
    // The packet being written. It is moved out of the queue because the write refers to these
    // bytes until it completes, while the queue may be trimmed or cleared meanwhile.
    Item current;
    size_t waiting = 0;        // bytes queued and in flight
    size_t waitingStream = 0;  // of them, queued stream packets
    bool writing = false;
    bool reading = false;
    bool upgraded = false;
    bool closing = false;      // close() was asked: nothing more is queued
    bool closeAfterQueue = false;
    // Set as the closing handshake begins; from then on pump() starts no write, and the sweep
    // leaves the session to its deadline.
    bool closeSent = false;
    // Set once, by finish() or the listener's destructor. Completions can still arrive after that,
    // so each checks it before touching the stream or the handler.
    bool gone = false;
    uint16_t closeCode = 0;

    Session(Impl& l, uint64_t i, tcp::socket s)
        : L(l), id(i), ws(std::in_place, std::move(s)), buffer(l.limits.maxMessageBytes + 1024), deadline(l.io) {}

    void start() {
        parser.emplace();
        parser->header_limit(static_cast<uint32_t>(L.limits.maxHandshakeBytes));
        // A request that announces a body fails the read and ends in finish().
        parser->body_limit(0);
        http::async_read(ws->next_layer(), buffer, *parser,
                         [self = shared_from_this()](error_code ec, size_t) { self->onRequest(ec); });
    }

    void onRequest(error_code ec) {
        if (gone) return;
        if (ec) return finish(0, false, "no upgrade request: " + ec.message());
        const auto& req = parser->get();
        std::string refusal;
        if (!websocket::is_upgrade(req) && !L.limits.webRoot.empty()) return serveFile(req);
        if (!websocket::is_upgrade(req)) {
            refusal = "not a WebSocket request";
        } else if (!L.limits.allowedOrigins.empty()) {
            // A request without an Origin yields an empty string here, which passes only if the
            // list holds an empty entry. The comparison is exact, so an entry without a port does
            // not match an origin that names one.
            std::string origin(req[http::field::origin]);
            bool ok = false;
            for (const auto& o : L.limits.allowedOrigins) ok = ok || o == origin;
            if (!ok) refusal = "origin \"" + origin.substr(0, 200) + "\" not allowed";
        }
        if (!refusal.empty()) {
            L.handler.onRefusedUpgrade(id, refusal);
            // The write takes the response by reference; the copy of the shared_ptr in its
            // completion keeps the response alive until then.
            auto res = std::make_shared<http::response<http::string_body>>(http::status::forbidden, req.version());
            res->set(http::field::content_type, "text/plain");
            res->body() = refusal + "\n";
            res->keep_alive(false);
            res->prepare_payload();
            // From here send() answers Gone and close() does nothing, so no frame can mix with the
            // plain HTTP answer.
            closing = true;
            armDeadline();
            http::async_write(ws->next_layer(), *res, [self = shared_from_this(), res](error_code, size_t) {
                if (self->gone) return;
                error_code ignored;
                self->ws->next_layer().shutdown(tcp::socket::shutdown_send, ignored);
                self->finish(0, false, "upgrade refused");
            });
            return;
        }
        // Stream options are set before the accept so that they hold from the first frame. With
        // fragmenting off, each packet leaves as a single frame.
        ws->read_message_max(L.limits.maxMessageBytes);
        ws->auto_fragment(false);
        ws->binary(true);
        // Captures a bare this: the stream stores the callback and the session owns the stream, so
        // a shared_ptr here would be a cycle that keeps both alive.
        ws->control_callback([this](websocket::frame_type, beast::string_view) {
            if (!gone) L.handler.onHeard(id);
        });
        // The request was already read by start(), so it is passed in; an accept without it would
        // wait for a second one.
        ws->async_accept(req, [self = shared_from_this()](error_code e) { self->onUpgraded(e); });
    }

    // A page's file (or a 404): one answer per connection, then the connection ends as a peer
    // that said goodbye.
    void serveFile(const http::request<http::empty_body>& req) {
        WebFile f = serveWebFile(L.limits.webRoot, std::string(req.method_string()), std::string(req.target()));
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(f.status), req.version());
        res->set(http::field::content_type, f.contentType);
        res->set(http::field::cache_control, "no-cache");
        res->body() = std::move(f.body);
        res->keep_alive(false);
        res->prepare_payload();
        // A HEAD answer has an empty body, for which prepare_payload() writes a length of 0. For a
        // 5000-byte file this puts 5000 there, as a GET would report.
        if (req.method() == http::verb::head && f.status == 200) res->content_length(f.size);
        closing = true;
        armDeadline(L.limits.fileSendSeconds);
        auto write = [self = shared_from_this(), res](error_code, size_t) {
            if (self->gone) return;
            error_code ignored;
            self->ws->next_layer().shutdown(tcp::socket::shutdown_send, ignored);
            self->finish(kCloseNormalCode, false, "page file served");
        };
        if (req.method() == http::verb::head) {
            // Only the header goes out, since the announced length has no body behind it. The
            // serializer refers to the response, so the completion holds both.
            auto sr = std::make_shared<http::response_serializer<http::string_body>>(*res);
            http::async_write_header(ws->next_layer(), *sr, [write, sr](error_code ec, size_t n) { write(ec, n); });
        } else {
            http::async_write(ws->next_layer(), *res, write);
        }
    }

    void onUpgraded(error_code ec) {
        if (gone) return;
        if (ec) return finish(0, false, "upgrade failed: " + ec.message());
        upgraded = true;
        parser.reset();
        buffer.clear();
        // Reading starts first, so a failed write already has a read beside it to report the end.
        // pump() then sends what was queued during the handshake, or the close that was asked for
        // in that time.
        read();
        pump();
    }

    void read() {
        reading = true;
        ws->async_read(buffer, [self = shared_from_this()](error_code ec, size_t) { self->onRead(ec); });
    }

    // Sorts the ways a read can end: the peer's close passes on its code, a message over the limit
    // sets oversize, and other errors report code 0. Otherwise the message is delivered and the
    // next read begins, so one read at most is pending.
    void onRead(error_code ec) {
        reading = false;
        if (gone) return;
        if (ec == websocket::error::closed) return finish(ws->reason().code, false, "closed");
        if (ec == websocket::error::message_too_big)
            return finish(0, true, "a message over " + std::to_string(L.limits.maxMessageBytes) + " bytes");
        if (ec) return finish(0, false, ec.message());
        auto d = buffer.data();
        std::vector<uint8_t> data(static_cast<const uint8_t*>(d.data()), static_cast<const uint8_t*>(d.data()) + d.size());
        buffer.consume(buffer.size());
        bool binary = !ws->got_text();
        L.handler.onHeard(id);
        L.handler.onMessage(id, data, binary);
        // A drop() made inside onMessage closes the socket but leaves gone false. This next read
        // then fails, and that failure is what leads to onClosed.
        if (!gone) read();
    }

    // Stream packets make room by evicting older ones; reliable data is turned away whole, leaving
    // the queue as it was. The reliable bound counts all waiting bytes, stream packets included.
    // No handler is called from here, since completions run only with the context.
    WebSocketListener::Sent send(std::span<const uint8_t> data, bool stream) {
        if (closing || gone) return Sent::Gone;
        Sent result = Sent::Queued;
        if (stream) {
            // Only queued stream packets go, never one being written: the newest states win.
            while (waitingStream + data.size() > L.limits.maxWaitingStreamBytes) {
                auto it = std::find_if(queue.begin(), queue.end(), [](const Item& i) { return i.stream; });
                if (it == queue.end()) break;
                waitingStream -= it->data.size();
                waiting -= it->data.size();
                queue.erase(it);
                ++L.streamDrops;
                result = Sent::StreamDropped;
            }
            waitingStream += data.size();
        } else if (waiting + data.size() > L.limits.maxWaitingBytes) {
            return Sent::Overflow;
        }
        waiting += data.size();
        L.peak = std::max(L.peak, waiting);
        queue.push_back(Item{std::vector<uint8_t>(data.begin(), data.end()), stream});
        pump();
        return result;
    }

    // Starts the next write, or the close once nothing more is to go out. Called after each change
    // that could allow progress (a packet queued, a write done, the upgrade finished, a close
    // asked); the first line makes untimely calls harmless.
    void pump() {
        if (gone || !upgraded || writing || closeSent) return;
        if (queue.empty() || (closing && !closeAfterQueue)) {
            if (closing) sendClose();
            return;
        }
        current = std::move(queue.front());
        queue.pop_front();
        // Once in flight a packet can no longer be evicted, so it leaves the stream count; it
        // stays in waiting until its write completes.
        if (current.stream) waitingStream -= current.data.size();
        writing = true;
        ws->async_write(asio::buffer(current.data), [self = shared_from_this()](error_code ec, size_t) {
            self->writing = false;
            if (self->gone) return;
            self->waiting -= self->current.data.size();
            self->current.data = {};
            if (!ec) return self->pump();
            // The read that is always waiting beside a write sees the end too; without one
            // (the peer's close was the last thing read) nothing else would.
            self->cut();
            if (!self->reading) self->finish(0, false, ec.message());
        });
    }

    // Only the first close counts; a later one cannot change the code. Before the upgrade, pump()
    // does nothing and onUpgraded() sends the close later, while the deadline already runs.
    void close(uint16_t code, bool afterQueue) {
        if (gone || closing) return;
        closing = true;
        closeCode = code;
        closeAfterQueue = afterQueue;
        if (!afterQueue) {
            queue.clear();
            // The packet in flight must stay counted: its completion subtracts its size, and from
            // 0 the unsigned total would wrap around.
            waiting = writing ? current.data.size() : 0;
            waitingStream = 0;
        }
        armDeadline();
        pump();
    }

    void sendClose() {
        closeSent = true;
        ws->async_close(websocket::close_reason(closeCode), [self = shared_from_this()](error_code ec) {
            if (self->gone) return;
            if (ec) self->cut();
            self->finish(ec ? 0 : self->ws->reason().code, false, ec ? ec.message() : "closed");
        });
    }

    void armDeadline() { armDeadline(L.limits.closeGraceSeconds); }
    // Setting a new expiry cancels the earlier wait, whose completion then returns on its error,
    // so one deadline holds at a time. Seconds are a double, so 0.5 means half a second.
    void armDeadline(double seconds) {
        deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds)));
        deadline.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->gone) return;
            // The library's close and a read of ours can wait on each other for ever (a bad frame
            // from the peer during the close): cutting the socket wakes neither. So the
            // connection ends here, and the stream goes with the operations it holds suspended
            // (they hold this session: nothing else would ever free it).
            self->finish(0, false, "the close was not taken in time");
            self->ws.reset();
        });
    }

    // Closes only the socket. The pending operation then fails and brings the session to finish(),
    // so the caller of cut() is not called back from within it.
    void cut() {
        error_code ignored;
        if (ws) ws->next_layer().close(ignored);
    }

    // Several operations may fail for one cause; the first to arrive here supplies the code and
    // reason, the rest return. The session leaves the map before onClosed, so the handler already
    // finds the id unknown and the connection count lowered.
    void finish(uint16_t peerCode, bool oversize, const std::string& why) {
        if (gone) return;
        gone = true;
        deadline.cancel();
        cut();
        queue.clear();
        auto self = shared_from_this();  // outlives its erasure from the map
        L.sessions.erase(id);
        L.handler.onClosed(id, peerCode, oversize, why);
    }
};

// Ends sessions without calling onClosed: the gone flag silences them. The watched descriptor is
// released, not closed, because it belongs to the caller.
WebSocketListener::Impl::~Impl() {
    for (auto& [id, s] : sessions) {
        error_code ec;
        if (s->ws) s->ws->next_layer().close(ec);
        s->gone = true;
    }
    sessions.clear();
    sweeper.cancel();
    if (other) other->release();
}

void WebSocketListener::Impl::sweep() {
    sweeper.expires_after(std::chrono::seconds(1));
    sweeper.async_wait([this](error_code ec) {
        if (ec) return;
        for (auto& [id, s] : sessions)
            if (s->upgraded && !s->closeSent && !s->ws->is_open()) {
                error_code ignored;
                s->ws->next_layer().shutdown(tcp::socket::shutdown_receive, ignored);
            }
        sweep();
    });
}

// Takes one connection and arms itself again, after a failure too. Only a cancelled accept, as
// when the acceptor is closed, ends the chain.
void WebSocketListener::Impl::accept() {
    acceptor->async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            socket.set_option(asio::socket_base::send_buffer_size(limits.socketSendBuffer), ignored);
            tcp::endpoint ep = socket.remote_endpoint(ignored);
            uint64_t id = nextId++;
            auto s = std::make_shared<Session>(*this, id, std::move(socket));
            // In the map before onAccepted, so the handler can already send to, close or drop this
            // id.
            sessions[id] = s;
            uint32_t ipv4 = ep.address().is_v4() ? htonl(ep.address().to_v4().to_uint()) : 0;
            std::string host = ep.address().to_string();
            handler.onAccepted(id, ipv4, host, host + ":" + std::to_string(ep.port()));
            if (!s->gone) s->start();
        } else {
            // Out of descriptors, most likely: the others still get served.
            log.warn("WebSocket accept failed: " + ec.message());
        }
        accept();
    });
}

WebSocketListener::WebSocketListener(Handler& handler, WebSocketLimits limits, Log& log)
    : impl_(std::make_unique<Impl>(handler, std::move(limits), log)) {}

WebSocketListener::~WebSocketListener() = default;

bool WebSocketListener::start(const std::string& bindAddress, uint16_t port, LogLevel failureLevel) {
    Impl& m = *impl_;
    error_code ec;
    // make_address parses numeric addresses and resolves no names, hence the special case for
    // localhost.
    auto addr = asio::ip::make_address(bindAddress == "localhost" ? "127.0.0.1" : bindAddress, ec);
    if (ec) {
        m.log.write(failureLevel, "bad WebSocket bind address " + bindAddress);
        return false;
    }
    tcp::endpoint ep(addr, port);
    m.acceptor.emplace(m.io);
    m.acceptor->open(ep.protocol(), ec);
    // Must precede bind: it lets a restarted server take the port while old connections linger in
    // TIME_WAIT. Each step runs only if the ones before succeeded, so ec keeps the first failure
    // for the log.
    if (!ec) m.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor->bind(ep, ec);
    if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        m.log.write(failureLevel, "cannot bind the WebSocket port " + bindAddress + ":" + std::to_string(port) +
                                      ": " + ec.message());
        m.acceptor.reset();
        return false;
    }
    // Both calls only register work; no connection is handled until wait() runs the context.
    m.accept();
    m.sweep();
    return true;
}

// Asks the socket, so after binding port 0 it returns the port the system chose. Without a
// listening socket it is 0.
uint16_t WebSocketListener::port() const {
    error_code ec;
    return impl_->acceptor ? impl_->acceptor->local_endpoint(ec).port() : 0;
}

void WebSocketListener::wait(int timeoutMs, int otherFd) {
    Impl& m = *impl_;
    if (otherFd >= 0) {
        pollfd p{otherFd, POLLIN, 0};
        // Already readable: no wait (a wait on it would only end at its next datagram).
        if (::poll(&p, 1, 0) > 0) timeoutMs = 0;
        if (otherFd != m.otherFd) {
            if (m.other) m.other->release();
            m.other.emplace(m.io, otherFd);
            m.otherFd = otherFd;
            m.otherWaiting = false;
        }
        if (!m.otherWaiting && timeoutMs > 0) {
            m.otherWaiting = true;
            // The completion only clears the flag. Its use is to be the one handler run_one_for()
            // waits for, which returns control to the caller when a datagram arrives.
            m.other->async_wait(asio::posix::stream_descriptor::wait_read, [&m](error_code) { m.otherWaiting = false; });
        }
    }
    // A context that ran out of work stays stopped and would return at once, so it is restarted
    // before each run. run_one_for() sleeps until a first handler has run; poll() then runs
    // whatever else is ready.
    m.io.restart();
    if (timeoutMs > 0) m.io.run_one_for(std::chrono::milliseconds(timeoutMs));
    m.io.restart();
    m.io.poll();
}

WebSocketListener::Sent WebSocketListener::send(uint64_t id, std::span<const uint8_t> data, bool stream) {
    Impl::Session* s = impl_->find(id);
    return s ? s->send(data, stream) : Sent::Gone;
}

void WebSocketListener::close(uint64_t id, uint16_t code, bool afterQueue) {
    if (Impl::Session* s = impl_->find(id)) s->close(code, afterQueue);
}

// onClosed does not come from inside this call but from a later run of the context, when the
// pending operation fails.
void WebSocketListener::drop(uint64_t id) {
    if (Impl::Session* s = impl_->find(id)) s->cut();
}

size_t WebSocketListener::waitingBytes(uint64_t id) const {
    Impl::Session* s = impl_->find(id);
    return s ? s->waiting : 0;
}

size_t WebSocketListener::waitingPeak() const { return impl_->peak; }
uint64_t WebSocketListener::streamPacketsDropped() const { return impl_->streamDrops; }
size_t WebSocketListener::connections() const { return impl_->sessions.size(); }

void WebSocketListener::closeAll(uint16_t code, int timeoutMs) {
    Impl& m = *impl_;
    std::vector<uint64_t> ids;
    for (auto& [id, s] : m.sessions) ids.push_back(id);
    for (uint64_t id : ids) close(id, code, true);
    if (m.acceptor) {
        error_code ignored;
        m.acceptor->close(ignored);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Runs in slices of at most 10 ms so the end time is checked often. With a timeout of 1000 ms
    // and a grace of 3 s, a peer that does not answer is still in the map on return; the
    // destructor then closes it without onClosed.
    while (!m.sessions.empty() && std::chrono::steady_clock::now() < end) {
        m.io.restart();
        m.io.run_one_for(std::chrono::milliseconds(10));
    }
}

} // namespace vel
