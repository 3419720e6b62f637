/*
 * Builds one RoomServer per shard around a shared directory and runs each on its own thread. The
 * directory is local to the process or, when configured, the fleet's. Starting goes in three
 * steps, first the servers, then the fleet registration, then the threads, and stopping undoes
 * them from the threads back.
 */
#include "server/sharded_server.h"

#include <pthread.h>

#include <chrono>
#include <string>

#include "platform/core/log.h"
#include "server/fleet_directory.h"
#include "server/shard_directory.h"

namespace vel {

std::string ShardedServer::publicAddressOf(const ServerConfig& config, std::string* warning) {
    if (!config.publicAddress.empty()) return config.publicAddress;
    const std::string& b = config.bindAddress;
    // Wildcard addresses can be bound but not connected to, so clients need another one. The
    // caller may pass a null warning.
    if (b.empty() || b == "0.0.0.0" || b == "::" || b == "*") {
        if (warning)
            *warning = "no publicAddress: other servers of the fleet send clients to 127.0.0.1, which reaches "
                       "this server from this machine only";
        return "127.0.0.1";
    }
    return b;
}

ShardedServer::ShardedServer(ServerConfig config, int shards) {
    shards = std::max(1, shards);
    if (config.directory.empty()) {
        directory_ = std::make_shared<ShardDirectory>(shards);
    } else {
        FleetSettings fs;
        std::string why;
        parseRedisUrl(config.directory, fs.redis, &why);
        std::string warning;
        fs.publicAddress = publicAddressOf(config, &warning);
        if (!warning.empty()) Log("fleet").warn(warning);
        auto fleet = std::make_shared<FleetDirectory>(shards, fs);
        // A plain pointer beside the owning directory_, kept to reach the fleet's start() and
        // stop(); it stays null without a fleet.
        fleet_ = fleet.get();
        directory_ = std::move(fleet);
    }
    for (int i = 0; i < directory_->shards(); ++i) {
        ServerConfig c = config;
        // Port 7000 gives shard index 2 port 7002. Zero is passed on unchanged, so that each shard
        // picks its own free port.
        if (config.port != 0) c.port = static_cast<uint16_t>(config.port + i);
        if (config.webSocketPort > 0) c.webSocketPort = config.webSocketPort + i;
        auto s = std::make_unique<RoomServer>(c);
        s->joinShards(directory_, i);
        servers_.push_back(std::move(s));
    }
}

ShardedServer::~ShardedServer() { stop(); }

bool ShardedServer::start() {
    for (auto& s : servers_)
        if (!s->start()) return false;
    // Registered before the first client is served.
    if (fleet_) fleet_->start();
    // Threads hold plain pointers into servers_, so they must be joined before it is destroyed;
    // the destructor does so through stop().
    for (size_t i = 0; i < servers_.size(); ++i)
        threads_.emplace_back([srv = servers_[i].get(), i] {
            // Named, so that a profile or /proc tells the shards apart.
            pthread_setname_np(pthread_self(), ("shard " + std::to_string(i + 1)).c_str());
            srv->run();
        });
    return true;
}

void ShardedServer::requestStop() {
    for (auto& s : servers_) s->requestStop();
}

void ShardedServer::stop() {
    requestStop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    // Comes after the joins, because a shard still running may use the directory.
    if (fleet_) fleet_->stop();
}

// Watches the first shard alone, looking every 20 ms; once that one is asked to stop, stop() takes
// the others down too.
void ShardedServer::run() {
    while (!servers_.front()->stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop();
}

void ShardedServer::setLiveSettings(const ServerConfig& wanted) {
    for (auto& s : servers_) s->setLiveSettings(wanted);
}

} // namespace vel
