// A room server of several shards: each a RoomServer with its own ENet host, port and thread,
// holding a share of the rooms. Shard 1 listens on the configured port, shard k on port + k - 1
// (each on a free port when the configuration asks for 0). A client may connect to any shard;
// a room request for a room another shard serves is answered with that shard's port, and the
// client binding moves there. With a directory in the configuration the shards are endpoints
// of a fleet (FleetDirectory): rooms are placed across every server sharing that Redis.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "server/room_server.h"
#include "server/room_directory.h"

namespace vel {

class ShardedServer {
public:
    ShardedServer(ServerConfig config, int shards);
    ~ShardedServer();
    ShardedServer(const ShardedServer&) = delete;
    ShardedServer& operator=(const ShardedServer&) = delete;

    // Binds every shard's port and starts their threads; false (nothing left running) when one
    // cannot bind.
    bool start();
    // Asks every shard to stop and waits for their threads.
    void stop();
    // Serves on the calling thread's behalf until stop() or requestStop(): the shards run on
    // their threads, this one waits.
    void run();
    void requestStop();
    // SIGHUP: every shard takes the limits of `wanted` (takeLiveSettings) at its next poll.
    void setLiveSettings(const ServerConfig& wanted);

    int shards() const { return static_cast<int>(servers_.size()); }
    RoomServer& shard(int i) { return *servers_.at(static_cast<size_t>(i)); }
    const RoomServer& shard(int i) const { return *servers_.at(static_cast<size_t>(i)); }
    // False while the fleet's directory does not answer; always true without a fleet.
    bool directoryReachable() const { return directory_->reachable(); }
    uint64_t directoryOperations() const { return directory_->operations(); }
    uint64_t directoryFailures() const { return directory_->failedOperations(); }
    uint16_t port() const { return servers_.front()->port(); }
    RoomDirectory& directory() { return *directory_; }
    // The address the fleet sends clients to (publicAddress, else the bind address).
    static std::string publicAddressOf(const ServerConfig& config, std::string* warning = nullptr);

private:
    std::shared_ptr<RoomDirectory> directory_;
    class FleetDirectory* fleet_ = nullptr;
    std::vector<std::unique_ptr<RoomServer>> servers_;
    std::vector<std::thread> threads_;
};

} // namespace vel
