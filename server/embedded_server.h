// A room server on a thread of its own, inside another process: the game's embedded default
// and the tests. Stopping (or destroying) it tells every peer and joins the thread.
#pragma once

#include <memory>
#include <thread>

#include "platform/net/room_client.h"
#include "server/room_server.h"

namespace vel {

class EmbeddedServer : public LocalServer {
public:
    explicit EmbeddedServer(ServerConfig config);
    ~EmbeddedServer() override;

    // Binds and starts serving; false when the address is taken.
    bool start();
    void stop();
    bool running() const { return thread_.joinable(); }
    uint16_t port() const { return server_.port(); }
    RoomServer& server() { return server_; }

private:
    RoomServer server_;
    std::thread thread_;
};

// The hook RoomClient::setLocalServerFactory takes: serves `base` on the asked host and port,
// datagrams on the UDP port and WebSocket on the TCP port of that number.
LocalServerFactory embeddedServerFactory(ServerConfig base = {});

} // namespace vel
