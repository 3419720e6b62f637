#include "server/embedded_server.h"

namespace vel {

EmbeddedServer::EmbeddedServer(ServerConfig config) : server_(std::move(config)) {}

// Destroying a joinable std::thread calls std::terminate, so it is joined first.
EmbeddedServer::~EmbeddedServer() { stop(); }

bool EmbeddedServer::start() {
    if (thread_.joinable()) return true;
    if (!server_.start()) return false;
    thread_ = std::thread([this] { server_.run(); });
    return true;
}

void EmbeddedServer::stop() {
    if (!thread_.joinable()) return;
    server_.requestStop();
    thread_.join();
}

LocalServerFactory embeddedServerFactory(ServerConfig base) {
    return [base](const std::string& host, uint16_t port, NetTransport transport) -> std::unique_ptr<LocalServer> {
        ServerConfig c = base;
        c.bindAddress = host == "localhost" ? "127.0.0.1" : host;
        c.port = port;
        // A page on this machine reaches the same rooms on the same port number over TCP. The
        // door the client asked for is the one that must bind; the other may be someone else's.
        c.webSocketPort = port;
        c.webSocketRequired = transport == NetTransport::WebSocket;
        // Taken whenever another server already runs there; the client says which one it uses.
        c.bindFailureLevel = LogLevel::Debug;
        auto s = std::make_unique<EmbeddedServer>(c);
        if (!s->start()) return nullptr;
        return s;
    };
}

} // namespace vel
