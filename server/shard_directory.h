// What the shards of one server share: where each room is served, the rooms every lobby lists,
// the applications' users, and the clock. Each shard is a room server on a thread and port of
// its own; everything here is behind one mutex, touched when a room is placed, opens or closes,
// a user comes or goes, and at lobby updates, never per relayed message.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net_types.h"
#include "server/room_directory.h"

namespace vel {

class ShardDirectory : public RoomDirectory {
public:
    // now: seconds on the shared clock (ShardDirectory::epoch based).
    explicit ShardDirectory(int shards);

    int shards() const override { return static_cast<int>(ports_.size()); }
    void setPort(int shard, uint16_t port) override;
    void setWebSocketPort(int shard, uint16_t port) override;
    uint16_t port(int shard) const;
    // Every shard's clock counts from it, so a client that moves between shards keeps its clock.
    double epoch() const override { return epoch_; }

    // The shard that serves the room or will: where it is open or was placed a moment ago, else,
    // for a create, the shard with the fewest rooms.
    Placement place(int shard, const std::string& app, const std::string& room, bool create, double now) override;
    // The shard index place() picks; -1 for a join of a room nobody serves.
    int placeShard(const std::string& app, const std::string& room, bool create, double now);
    void opened(const std::string& app, const std::string& room, int shard, double now) override;
    void closed(const std::string& app, const std::string& room, int shard) override;

    void publish(int shard, const std::string& app, std::vector<RoomInfo> listed, int roomCount, int players) override;
    uint64_t version(const std::string& app) override;
    Lobby lobby(const std::string& app) override;

    bool addUser(int shard, const std::string& app, int maxUsers) override;
    void removeUser(int shard, const std::string& app) override;

private:
    struct Placed {
        int shard = 0;
        bool open = false;   // the shard reported it open
        double placedAt = 0;
    };
    struct Shard {
        std::vector<RoomInfo> rooms;  // listed in the lobby
        int roomCount = 0;
        int players = 0;
    };
    struct App {
        std::map<std::string, Placed> rooms;
        std::vector<Shard> shards;
        uint64_t version = 0;
        int users = 0;
    };
    App& app(const std::string& id);
    void forgetStale(App& a, double now);

    mutable std::mutex mu_;
    std::vector<uint16_t> ports_;
    std::vector<uint16_t> wsPorts_;
    std::map<std::string, App> apps_;
    double epoch_;
    uint64_t places_ = 0;
};

} // namespace vel
