// The directory of a fleet: room servers in many processes (and machines) sharing Redis. Each
// serving endpoint (a shard's host:port) registers under a key that lives only while it is
// refreshed; a room's home is claimed with set-if-absent and an expiry its owner refreshes;
// every server's lobby rooms and player counts are read from the registrations into a cache.
//
// Redis is touched on the request path only to place a room this process does not hold (one
// script call) and when a user comes or goes (one call each); registrations, claim refreshes,
// releases and the fleet's listing are the refresher thread's, on a connection of its own. A
// serving shard whose call failed refuses rooms it cannot claim for a second without trying.
#pragma once

#include <atomic>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/repeated_warnings.h"
#include "server/redis_link.h"
#include "server/room_directory.h"

namespace vel {

struct FleetSettings {
    RedisAddress redis;
    std::string publicAddress;  // what other servers send clients to
    double registrationLifetime = 5.0;  // s a registration or claim lives unrefreshed
    double refreshInterval = 1.0;       // s between the refresher's passes when nothing changed
    double requestTimeout = 0.2;        // s a serving shard waits for Redis at most
    double retryAfter = 1.0;            // s a failed link refuses before it tries again
    double unservedFor = 30.0;          // s an endpoint a client came back from unserved gets no rooms
};

class FleetDirectory : public RoomDirectory {
public:
    FleetDirectory(int shards, FleetSettings settings);
    ~FleetDirectory() override;
    FleetDirectory(const FleetDirectory&) = delete;
    FleetDirectory& operator=(const FleetDirectory&) = delete;

    // Registers every shard once (all ports set) and starts the refresher. A Redis that cannot be
    // reached now is a warning: the servers serve, refuse new rooms and register once it answers.
    void start();
    void stop();

    int shards() const override { return static_cast<int>(shards_.size()); }
    bool reachable() const override { return !wasDown_.load(); }
    void setPort(int shard, uint16_t port) override;
    void setWebSocketPort(int shard, uint16_t port) override;
    double epoch() const override { return epoch_; }
    Placement place(int shard, const std::string& app, const std::string& room, bool create, double now) override;
    void unserved(const std::string& host, uint16_t port, double now) override;
    void opened(const std::string& app, const std::string& room, int shard, double now) override;
    void closed(const std::string& app, const std::string& room, int shard) override;
    void publish(int shard, const std::string& app, std::vector<RoomInfo> listed, int roomCount, int players) override;
    uint64_t version(const std::string& app) override;
    Lobby lobby(const std::string& app) override;
    bool addUser(int shard, const std::string& app, int maxUsers) override;
    void removeUser(int shard, const std::string& app) override;
    uint64_t operations() const override;
    uint64_t failedOperations() const override;


private:
    struct AppShare {
        std::vector<RoomInfo> listed;
        int roomCount = 0;
        int players = 0;
        int users = 0;
    };
    struct Shard {
        std::string id;
        uint16_t port = 0;
        uint16_t webSocketPort = 0;  // registered with it: where a WebSocket player is sent
        std::unique_ptr<RedisLink> link;  // the shard thread's own
        std::map<std::string, AppShare> apps;
        std::set<std::pair<std::string, std::string>> held;  // (app, room) open here
        int overwritten = 0;  // passes in a row that found another instance's registration here
    };
    struct Remote {
        std::string id;
        int rooms = 0;
        int players = 0;
        uint16_t webSocketPort = 0;
        std::map<std::string, AppShare> apps;
    };

    void refresher();
    // One pass: registrations, claims, releases, the fleet's listing. False when Redis failed.
    bool refreshOnce();
    std::string registration(const Shard& s) const;  // under mu_
    // Warns when another process keeps writing this process's endpoints' registrations.
    void checkOverwritten(const std::vector<RedisReply>& replies, const std::vector<size_t>& at);
    void wake();
    void warn(const std::string& kind, const std::string& line);
    std::string claimKey(const std::string& app, const std::string& room) const;
    std::string usersKey(const std::string& app) const;
    std::string serverKey(const std::string& id) const;
    std::string leastLoaded(int asker, double now);  // under mu_
    // The endpoints clients came back from unserved, ' '-separated (for the placing script). Under mu_.
    std::string unservedList(double now);

    FleetSettings settings_;
    Log log_{"fleet"};
    double epoch_;
    std::string prefix_;
    std::string ttlMs_;
    std::string instance_;  // tells this process's registrations from another's at the same endpoint

    mutable std::mutex mu_;
    std::vector<Shard> shards_;
    std::vector<Remote> fleet_;
    double fleetReadAt_ = -1e9;
    std::map<std::string, uint64_t> versions_;
    std::map<std::string, std::string> fleetDigest_;  // per application: what the listing said
    std::map<std::string, double> placedOn_;  // endpoint -> time of the latest room placed there
    std::map<std::string, int> placedCount_;
    std::map<std::string, double> unservedUntil_;  // endpoint -> steady time until it gets no rooms
    std::vector<std::tuple<std::string, std::string, int>> releases_;  // (app, room, shard)
    // An outage is told at once, then summed up every 10 s.
    RepeatedWarnings warnings_{10.0};
    bool wake_ = false;
    bool stop_ = true;
    std::condition_variable cv_;
    std::thread thread_;
    std::unique_ptr<RedisLink> link_;  // the refresher's
    std::atomic<bool> wasDown_{false};  // written by the refresher, read by the metrics
};

} // namespace vel
