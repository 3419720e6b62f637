#include "server/sharded_server.h"

#include <pthread.h>

#include <chrono>
#include <string>

namespace vel {

ShardedServer::ShardedServer(ServerConfig config, int shards)
    : directory_(std::make_shared<ShardDirectory>(std::max(1, shards))) {
    for (int i = 0; i < directory_->shards(); ++i) {
        ServerConfig c = config;
        if (config.port != 0) c.port = static_cast<uint16_t>(config.port + i);
        auto s = std::make_unique<RoomServer>(c);
        s->joinShards(directory_, i);
        servers_.push_back(std::move(s));
    }
}

ShardedServer::~ShardedServer() { stop(); }

bool ShardedServer::start() {
    for (auto& s : servers_)
        if (!s->start()) return false;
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
}

void ShardedServer::run() {
    while (!servers_.front()->stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop();
}

} // namespace vel
