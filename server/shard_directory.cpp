/*
 * Keeps, per application, which shard serves each room, and the room lists and user counts the
 * shards share. A create picks a shard and leaves a provisional placement; opened() makes it firm,
 * closed() removes it, and one never taken up expires. Shards publish their lobby share, which
 * lobby() merges. The public methods defined here lock the mutex themselves and it is not
 * recursive, so they must not call one another while holding it.
 */
#include "server/shard_directory.h"

#include <chrono>

#include "platform/net/protocol.h"

namespace vel {
namespace {

// s a placement waits for its first player; a client that was sent elsewhere and never
// arrived leaves no room behind.
constexpr double kPlacementLifetime = 10.0;

} // namespace

// At least one shard exists even when zero or fewer are asked for. wsPorts_ takes its size from
// ports_, so ports_ must stay declared first.
ShardDirectory::ShardDirectory(int shards)
    : ports_(static_cast<size_t>(std::max(1, shards)), 0), wsPorts_(ports_.size(), 0) {
    using namespace std::chrono;
    epoch_ = duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ShardDirectory::setPort(int shard, uint16_t port) {
    std::lock_guard lock(mu_);
    ports_.at(static_cast<size_t>(shard)) = port;
}

void ShardDirectory::setWebSocketPort(int shard, uint16_t port) {
    std::lock_guard lock(mu_);
    wsPorts_.at(static_cast<size_t>(shard)) = port;
}

uint16_t ShardDirectory::port(int shard) const {
    std::lock_guard lock(mu_);
    return ports_.at(static_cast<size_t>(shard));
}

// Call with mu_ held. An unknown id gets an entry with one slot per shard, which publish() relies
// on when it indexes by shard. The reference stays good while other applications are added, since
// map nodes do not move.
ShardDirectory::App& ShardDirectory::app(const std::string& id) {
    App& a = apps_[id];
    if (a.shards.empty()) a.shards.resize(ports_.size());
    return a;
}

void ShardDirectory::forgetStale(App& a, double now) {
    for (auto it = a.rooms.begin(); it != a.rooms.end();) {
        if (!it->second.open && now - it->second.placedAt > kPlacementLifetime) it = a.rooms.erase(it);
        else ++it;
    }
}

RoomDirectory::Placement ShardDirectory::place(int shard, const std::string& appId, const std::string& room,
                                               bool create, double now) {
    // placeShard() locks and unlocks on its own, so the lock for reading the ports is taken after
    // it returns; taking it earlier would deadlock.
    int s = placeShard(appId, room, create, now);
    if (s < 0) return {Placement::Nowhere};
    if (s == shard) return {Placement::Here};
    std::lock_guard lock(mu_);
    return {Placement::Elsewhere, "", ports_.at(static_cast<size_t>(s)), wsPorts_.at(static_cast<size_t>(s))};
}

int ShardDirectory::placeShard(const std::string& appId, const std::string& room, bool create, double now) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    // Placements nobody took up are swept now and then, so made-up names cannot pile up.
    if (++places_ % 256 == 0) forgetStale(a, now);
    // Age is checked here too, because the sweep is occasional: an expired placement may still be
    // in the map and must count as absent.
    auto it = a.rooms.find(room);
    if (it != a.rooms.end() && (it->second.open || now - it->second.placedAt <= kPlacementLifetime))
        return it->second.shard;
    if (!create) return -1;
    // Fresh placements weigh as much as open rooms, so a burst of creates spreads out before any
    // room opens. With loads {2, 1, 1} the strict comparison below picks shard 1, and the next
    // create sees {2, 2, 1} and picks shard 2.
    std::vector<int> load(ports_.size(), 0);
    for (auto& [name, p] : a.rooms)
        if (p.open || now - p.placedAt <= kPlacementLifetime) ++load[static_cast<size_t>(p.shard)];
    int best = 0;
    for (int s = 1; s < shards(); ++s)
        if (load[static_cast<size_t>(s)] < load[static_cast<size_t>(best)]) best = s;
    a.rooms[room] = Placed{best, false, now};
    return best;
}

void ShardDirectory::opened(const std::string& appId, const std::string& room, int shard, double now) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    a.rooms[room] = Placed{shard, true, now};
}

void ShardDirectory::closed(const std::string& appId, const std::string& room, int shard) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    auto it = a.rooms.find(room);
    // The shard must match: a late close from a shard that no longer holds the room must not erase
    // the entry of the one that does.
    if (it != a.rooms.end() && it->second.shard == shard) a.rooms.erase(it);
}

void ShardDirectory::publish(int shard, const std::string& appId, std::vector<RoomInfo> listed, int roomCount,
                             int players) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    Shard& s = a.shards.at(static_cast<size_t>(shard));
    s.rooms = std::move(listed);
    s.roomCount = roomCount;
    s.players = players;
    ++a.version;
}

uint64_t ShardDirectory::version(const std::string& appId) {
    std::lock_guard lock(mu_);
    return app(appId).version;
}

ShardDirectory::Lobby ShardDirectory::lobby(const std::string& appId) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    Lobby l;
    for (auto& s : a.shards) {
        l.players += s.players;
        // Totals cover every room, while the list stops at the protocol's limit; shards are read
        // in index order, so the later ones are cut first.
        l.roomCount += s.roomCount;
        for (auto& r : s.rooms)
            if (l.rooms.size() < wire::kMaxRoomsInList) l.rooms.push_back(r);
    }
    return l;
}

bool ShardDirectory::addUser(int, const std::string& appId, int maxUsers) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    // Test and increment share one lock, so two shards cannot both hand out the last place. A
    // refused user is not counted and must not be given to removeUser().
    if (a.users >= maxUsers) return false;
    ++a.users;
    return true;
}

void ShardDirectory::removeUser(int, const std::string& appId) {
    std::lock_guard lock(mu_);
    App& a = app(appId);
    if (a.users > 0) --a.users;
}

} // namespace vel
