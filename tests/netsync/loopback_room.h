// A room server on a free loopback port for the netsync tests, and the walk of each client into
// one room: connect, then join or create it, each step bounded by the caller's pump.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/net/room_client.h"
#include "server/embedded_server.h"

namespace nettest {

inline vel::ServerConfig loopbackServer(const char* app) {
    vel::ServerConfig sc;
    sc.bindAddress = "127.0.0.1";
    sc.port = 0;
    sc.apps = {{app, 10}};
    sc.logLevel = vel::LogLevel::Warn;
    return sc;
}

// `pump(done)` advances the worlds until done() holds or its bound runs out, and says which.
inline ::testing::AssertionResult enterRoom(vel::EmbeddedServer& server, const std::vector<vel::RoomClient*>& clients,
                                            const char* app, const std::string& room,
                                            const std::function<bool(const std::function<bool()>&)>& pump) {
    if (!server.start()) return ::testing::AssertionFailure() << "no server";
    for (vel::RoomClient* rc : clients) {
        rc->settings().appId = app;
        rc->settings().host = "127.0.0.1";
        rc->settings().port = server.port();
        if (!rc->connect() || !pump([&] { return rc->isReady(); }))
            return ::testing::AssertionFailure() << "not connected";
        if (!rc->joinOrCreateRoom(room) || !pump([&] { return rc->inRoom(); }))
            return ::testing::AssertionFailure() << "not in the room";
    }
    return ::testing::AssertionSuccess();
}

} // namespace nettest
