// What a room server asks of the directory it shares with others: where a room is served, the
// rooms every lobby lists, the applications' users and the clock's epoch. The shards of one
// process share a ShardDirectory; the servers of a fleet a FleetDirectory in Redis. A room
// server calls it when a room is placed, opens or closes, a user comes or goes, and at lobby
// updates, never per relayed message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/net_types.h"

namespace vel {

class RoomDirectory {
public:
    virtual ~RoomDirectory() = default;

    virtual int shards() const = 0;
    // False while the directory cannot be reached (a fleet's Redis is down). Any thread.
    virtual bool reachable() const { return true; }
    // Requests sent to the directory's store since start, and of them those that failed. Any thread.
    virtual uint64_t operations() const { return 0; }
    virtual uint64_t failedOperations() const { return 0; }
    // Called by each shard once it has bound its port.
    virtual void setPort(int shard, uint16_t port) = 0;
    // And its WebSocket port once it listens there (0: it has no WebSocket door).
    virtual void setWebSocketPort(int /*shard*/, uint16_t /*port*/) {}
    // Steady-clock seconds that this process's shards count their clocks from.
    virtual double epoch() const = 0;

    struct Placement {
        enum Kind {
            Here,         // this shard serves the room or will
            Elsewhere,    // host:port serves it; an empty host is this one's
            Nowhere,      // a join of a room nobody serves
            Unavailable,  // the directory cannot be reached: nothing can be claimed now
        } kind = Here;
        std::string host;
        uint16_t port = 0;
        uint16_t webSocketPort = 0;  // the same server's WebSocket door; 0: none
    };
    // Where the room asked of `shard` is served: where it is open or was placed a moment ago,
    // else, for a create, on the least loaded server, which is claimed for it at once.
    virtual Placement place(int shard, const std::string& app, const std::string& room, bool create,
                            double now) = 0;
    // A client sent to host:port came back unserved (nothing answered there): no room is placed
    // there for a while. `now`: steady-clock seconds.
    virtual void unserved(const std::string& host, uint16_t port, double now) {
        (void)host, (void)port, (void)now;
    }
    virtual void opened(const std::string& app, const std::string& room, int shard, double now) = 0;
    virtual void closed(const std::string& app, const std::string& room, int shard) = 0;

    // A shard's rooms of an application as its lobby lists them, and the players it holds there.
    virtual void publish(int shard, const std::string& app, std::vector<RoomInfo> listed, int roomCount,
                         int players) = 0;
    // Changes with every change of what lobby() answers for the application.
    virtual uint64_t version(const std::string& app) = 0;
    struct Lobby {
        std::vector<RoomInfo> rooms;  // listed ones, at most wire::kMaxRoomsInList
        int players = 0;
        int roomCount = 0;
    };
    virtual Lobby lobby(const std::string& app) = 0;

    // Counts a user against the application's limit over every shard and server; false when the
    // limit is reached.
    virtual bool addUser(int shard, const std::string& app, int maxUsers) = 0;
    virtual void removeUser(int shard, const std::string& app) = 0;
};

} // namespace vel
