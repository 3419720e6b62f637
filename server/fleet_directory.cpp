#include "server/fleet_directory.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "platform/core/application.h"
#include "platform/core/text.h"
#include "platform/net/net_types.h"
#include "platform/net/protocol.h"

namespace vel {
namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr double kMinPassGap = 0.1;        // s between refresher passes however often it is woken
constexpr double kPlacementWindow = 2.0;   // s a placement counts as load before the listing shows it

// Where a room lives: its claim when the owner is alive (its registration exists) or is the
// asker; else, for a create, the candidate (the asker when the candidate just died), claimed
// at once. One atomic step, so a dead owner's claim is taken over by exactly one server.
// ARGV[5]: endpoints a client came back from unserved, ' '-separated: a claim naming one of them
// is no claim (its registration may be kept fresh where nothing serves).
constexpr const char* kPlaceScript = R"(
local owner = redis.call('GET', KEYS[1])
local unserved = owner and string.find(' ' .. ARGV[5] .. ' ', ' ' .. owner .. ' ', 1, true)
if owner and not unserved and (owner == ARGV[2] or redis.call('EXISTS', ARGV[1] .. owner) == 1) then return owner end
if ARGV[3] == '' then return '' end
local home = ARGV[3]
if home ~= ARGV[2] and redis.call('EXISTS', ARGV[1] .. home) == 0 then home = ARGV[2] end
redis.call('SET', KEYS[1], home, 'PX', ARGV[4])
return home
)";

// The owner keeps its claim alive, and takes it again after Redis lost it (a restart).
constexpr const char* kRefreshScript = R"(
local v = redis.call('GET', KEYS[1])
if v == false or v == ARGV[1] then redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1 end
return 0
)";

constexpr const char* kReleaseScript = R"(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)";

// A user comes: counted when this endpoint's new count plus every live endpoint's stays within
// the limit. Counts of endpoints whose registration expired are dropped on the way; one that is
// no number (another process wrote it) counts nothing instead of failing every connect.
constexpr const char* kUsersScript = R"(
local all = redis.call('HGETALL', KEYS[1])
local total = tonumber(ARGV[3])
for i = 1, #all, 2 do
  if all[i] ~= ARGV[2] then
    if redis.call('EXISTS', ARGV[1] .. all[i]) == 1 then total = total + (tonumber(all[i + 1]) or 0)
    else redis.call('HDEL', KEYS[1], all[i]) end
  end
end
if total > tonumber(ARGV[4]) then return 0 end
redis.call('HSET', KEYS[1], ARGV[2], ARGV[3])
return 1
)";

// What a claim names, as a client is sent there: a host the redirect can carry and a port,
// nothing after it (another process wrote it).
bool splitEndpoint(const std::string& id, std::string& host, uint16_t& port) {
    auto colon = id.rfind(':');
    if (colon == std::string::npos || !wire::validHost(std::string_view(id).substr(0, colon))) return false;
    int p = 0;
    const char* end = id.data() + id.size();
    auto [at, ec] = std::from_chars(id.data() + colon + 1, end, p);
    if (ec != std::errc() || at != end || p < 1 || p > 65535) return false;
    host = id.substr(0, colon);
    port = static_cast<uint16_t>(p);
    return true;
}

// A count another server wrote: a whole number no server could exceed, else its registration
// is not believed (summed with the others', an absurd one would overflow or turn negative).
constexpr long long kMaxRegisteredCount = 1'000'000;
int registeredCount(const nlohmann::json& j, const char* what) {
    if (!j.is_number_integer()) throw std::runtime_error(std::string(what) + " is not a whole number");
    // (A number past the range of long long reads negative.)
    auto v = j.get<long long>();
    if (v < 0 || v > kMaxRegisteredCount) throw std::runtime_error(std::string(what) + " out of range");
    return static_cast<int>(v);
}
int registeredCount(const nlohmann::json& obj, const char* key, const char* what) {
    auto it = obj.find(key);
    return it == obj.end() ? 0 : registeredCount(*it, what);
}

} // namespace

FleetDirectory::FleetDirectory(int shards, FleetSettings settings)
    : settings_(std::move(settings)), epoch_(steadySeconds()), prefix_("{velmora}:"),
      ttlMs_(std::to_string(static_cast<long long>(settings_.registrationLifetime * 1000))) {
    shards_.resize(static_cast<size_t>(std::max(1, shards)));
    for (auto& s : shards_)
        s.link = std::make_unique<RedisLink>(settings_.redis, settings_.requestTimeout, settings_.requestTimeout,
                                             settings_.retryAfter);
    link_ = std::make_unique<RedisLink>(settings_.redis, 1.0, 1.0, 0.0);
    std::random_device rd;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    instance_ = buf;
}

FleetDirectory::~FleetDirectory() { stop(); }

std::string FleetDirectory::claimKey(const std::string& app, const std::string& room) const {
    return prefix_ + "room:" + app + ":" + room;
}
std::string FleetDirectory::usersKey(const std::string& app) const { return prefix_ + "users:" + app; }
std::string FleetDirectory::serverKey(const std::string& id) const { return prefix_ + "server:" + id; }

void FleetDirectory::setPort(int shard, uint16_t port) {
    std::lock_guard lock(mu_);
    Shard& s = shards_.at(static_cast<size_t>(shard));
    s.port = port;
    s.id = settings_.publicAddress + ":" + std::to_string(port);
}

void FleetDirectory::setWebSocketPort(int shard, uint16_t port) {
    std::lock_guard lock(mu_);
    shards_.at(static_cast<size_t>(shard)).webSocketPort = port;
}

void FleetDirectory::warn(const std::string& kind, const std::string& line) {
    std::lock_guard lock(mu_);
    warnings_.write(log_, LogLevel::Warn, kind, line, steadySeconds());
}

void FleetDirectory::wake() {
    wake_ = true;
    cv_.notify_one();
}

void FleetDirectory::start() {
    {
        std::lock_guard lock(mu_);
        if (!stop_) return;
        stop_ = false;
    }
    if (refreshOnce()) {
        log_.info("registered " + std::to_string(shards_.size()) + " endpoint(s) at " + settings_.redis.text() +
                  " as " + shards_.front().id + (shards_.size() > 1 ? " and the next ports" : ""));
    } else {
        wasDown_ = true;
        if (!link_->up())
            log_.warn("room directory unreachable (" + link_->error() + "): serving, refusing new rooms until it answers");
    }
    thread_ = std::thread([this] { refresher(); });
}

void FleetDirectory::stop() {
    {
        std::lock_guard lock(mu_);
        if (stop_) return;
        stop_ = true;
        cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    // A clean stop leaves nothing for the others to wait out.
    std::vector<std::vector<std::string>> cmds;
    {
        std::lock_guard lock(mu_);
        for (auto& s : shards_) {
            if (s.id.empty()) continue;
            for (auto& [app, room] : s.held) cmds.push_back({"EVAL", kReleaseScript, "1", claimKey(app, room), s.id});
            for (auto& [app, share] : s.apps) cmds.push_back({"HDEL", usersKey(app), s.id});
            cmds.push_back({"DEL", serverKey(s.id)});
            cmds.push_back({"SREM", prefix_ + "servers", s.id});
            s.held.clear();
        }
    }
    std::vector<RedisReply> replies;
    if (!cmds.empty()) link_->run(cmds, replies);
}

void FleetDirectory::refresher() {
    std::unique_lock lock(mu_);
    while (!stop_) {
        double started = steadySeconds();
        auto due = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(settings_.refreshInterval * 1000));
        cv_.wait_until(lock, due, [&] { return stop_ || wake_; });
        if (stop_) break;
        // Woken by a change: not more often than every kMinPassGap.
        double gap = kMinPassGap - (steadySeconds() - started);
        if (gap > 0) cv_.wait_for(lock, std::chrono::duration<double>(gap), [&] { return stop_; });
        if (stop_) break;
        wake_ = false;
        lock.unlock();
        bool ok = refreshOnce();
        lock.lock();
        double now = steadySeconds();
        if (!ok) {
            if (!link_->up())
                warnings_.write(log_, LogLevel::Warn, "directory down",
                                "room directory unreachable: " + link_->error() +
                                    "; held rooms keep running, new ones are refused",
                                now);
            wasDown_ = true;
            // Without a listing the others' registrations cannot be judged alive for long.
            if (now - fleetReadAt_ > settings_.registrationLifetime && !fleet_.empty()) {
                fleet_.clear();
                fleetDigest_.clear();
                for (auto& [app, v] : versions_) ++v;
            }
        } else if (wasDown_) {
            wasDown_ = false;
            size_t held = 0;
            for (auto& s : shards_) held += s.held.size();
            log_.info("room directory " + settings_.redis.text() + " reachable again: registered, " +
                      std::to_string(held) + " held room(s) claimed again");
        }
        warnings_.flush(log_, now);
    }
}

std::string FleetDirectory::registration(const Shard& s) const {
    nlohmann::json apps = nlohmann::json::object();
    int rooms = 0, players = 0;
    for (auto& [id, a] : s.apps) {
        nlohmann::json listed = nlohmann::json::array();
        for (auto& r : a.listed) listed.push_back({r.name, r.playerCount, r.maxPlayers, r.isOpen});
        apps[id] = {{"users", a.users}, {"players", a.players}, {"rooms", a.roomCount}, {"listed", std::move(listed)}};
        rooms += a.roomCount;
        players += a.players;
    }
    // The program's and the protocol's versions: a fleet being upgraded one server at a time
    // can be seen in Redis, and a server speaking another protocol is told of in each log.
    return nlohmann::json{{"instance", instance_},       {"rooms", rooms},
                          {"players", players},          {"webSocketPort", s.webSocketPort},
                          {"version", Application::version()}, {"protocol", kProtocolVersion},
                          {"apps", std::move(apps)}}
        .dump();
}

bool FleetDirectory::refreshOnce() {
    std::vector<std::vector<std::string>> cmds;
    std::vector<std::string> heldNames;  // the claim refreshes' rooms, for the warning
    std::set<std::string> mine;
    size_t refreshFirst = 0;
    std::vector<size_t> registered;  // the registrations' replies, in shard order
    // What changed here goes out at once; the others are read once a refresh interval, so the
    // fleet's reads grow with the number of servers squared only at that rate.
    bool readFleet;
    {
        std::lock_guard lock(mu_);
        for (auto& s : shards_) {
            if (s.id.empty()) continue;
            mine.insert(s.id);
            // What stood there first, to find another server registering as the same endpoint.
            registered.push_back(cmds.size());
            cmds.push_back({"GET", serverKey(s.id)});
            cmds.push_back({"SET", serverKey(s.id), registration(s), "PX", ttlMs_});
            cmds.push_back({"SADD", prefix_ + "servers", s.id});
            for (auto& [app, share] : s.apps) cmds.push_back({"HSET", usersKey(app), s.id, std::to_string(share.users)});
        }
        refreshFirst = cmds.size();
        for (auto& s : shards_)
            for (auto& [app, room] : s.held) {
                cmds.push_back({"EVAL", kRefreshScript, "1", claimKey(app, room), s.id, ttlMs_});
                heldNames.push_back(room + " (" + app + ")");
            }
        // A room closed and opened again since holds its claim: not released.
        for (auto& [app, room, shard] : releases_) {
            const Shard& s = shards_.at(static_cast<size_t>(shard));
            if (!s.held.count({app, room})) cmds.push_back({"EVAL", kReleaseScript, "1", claimKey(app, room), s.id});
        }
        releases_.clear();
        readFleet = steadySeconds() - fleetReadAt_ >= settings_.refreshInterval * 0.9;
        if (readFleet) cmds.push_back({"SMEMBERS", prefix_ + "servers"});
    }
    std::vector<RedisReply> replies;
    if (!link_->run(cmds, replies)) return false;
    // A Redis that answers but refuses the writes (out of memory, a read-only replica) lets the
    // registrations and claims lapse: not a pass that went well.
    std::string refused;
    for (auto& rep : replies)
        if (rep.type == RedisReply::Error) {
            refused = rep.str.substr(0, 200);
            break;
        }
    if (!refused.empty())
        warn("directory refused", "room directory refused this server's refresh: " + refused +
                                      "; held rooms keep running, its registration lapses");
    for (size_t i = 0; i < heldNames.size(); ++i)
        if (replies[refreshFirst + i].type == RedisReply::Integer && replies[refreshFirst + i].integer == 0)
            warn("claim lost", "room " + heldNames[i] +
                                   " is claimed by another server (this one could not refresh its claim in time)");
    checkOverwritten(replies, registered);
    if (!readFleet) return refused.empty();
    const RedisReply& members = replies.back();
    std::vector<std::string> ids;
    for (auto& m : members.elements) {
        std::string host;
        uint16_t port = 0;
        if (m.type != RedisReply::String || mine.count(m.str)) continue;
        // An endpoint no client could be sent to is no home for a room, nor a lobby's.
        if (splitEndpoint(m.str, host, port)) ids.push_back(m.str);
        else warn("bad registration", "registration of a malformed endpoint \"" + m.str.substr(0, 100) + "\" ignored");
    }
    std::vector<std::string> mget{"MGET"};
    for (auto& id : ids) mget.push_back(serverKey(id));
    std::vector<Remote> fleet;
    std::vector<std::string> dead;
    if (!ids.empty()) {
        RedisReply got;
        if (!link_->run(mget, got)) return false;
        for (size_t i = 0; i < ids.size() && i < got.elements.size(); ++i) {
            const RedisReply& r = got.elements[i];
            if (r.type != RedisReply::String) {
                dead.push_back(ids[i]);
                continue;
            }
            Remote rem;
            rem.id = ids[i];
            try {
                auto j = nlohmann::json::parse(r.str);
                if (!j.is_object()) throw std::runtime_error("not an object");
                rem.rooms = registeredCount(j, "rooms", "rooms");
                rem.players = registeredCount(j, "players", "players");
                // Absent in a registration of a server without the door (or of an older one).
                if (j.contains("webSocketPort")) {
                    int ws = j.at("webSocketPort").get<int>();
                    if (ws < 0 || ws > 65535) throw std::runtime_error("webSocketPort is not a port");
                    rem.webSocketPort = static_cast<uint16_t>(ws);
                }
                // Absent in an older server's registration.
                if (auto pv = j.find("protocol"); pv != j.end() && pv->is_number_integer() &&
                                                  pv->get<long long>() != kProtocolVersion)
                    warn("protocol " + ids[i], "server " + printableExcerpt(ids[i], 80) + " speaks protocol " +
                                                   std::to_string(pv->get<long long>()) + ", this one " +
                                                   std::to_string(kProtocolVersion) +
                                                   ": a client sent between them is refused (a fleet mid-upgrade)");
                for (auto& [app, a] : j.at("apps").items()) {
                    if (!a.is_object()) throw std::runtime_error("an application's share is not an object");
                    AppShare share;
                    share.users = registeredCount(a, "users", "users");
                    share.players = registeredCount(a, "players", "players");
                    share.roomCount = registeredCount(a, "rooms", "rooms");
                    for (auto& l : a.at("listed")) {
                        if (share.listed.size() >= wire::kMaxRoomsInList) break;
                        RoomInfo info{l.at(0).get<std::string>(), registeredCount(l.at(1), "a room's players"),
                                      registeredCount(l.at(2), "a room's player limit"), l.at(3).get<bool>()};
                        // What a client would refuse would cost it the whole room list.
                        if (wire::validName(info.name)) share.listed.push_back(std::move(info));
                    }
                    rem.apps[app] = std::move(share);
                }
            } catch (const std::exception& e) {
                warn("bad registration", "registration of " + ids[i] + " ignored: " + e.what());
                continue;
            }
            fleet.push_back(std::move(rem));
        }
    }
    if (!dead.empty()) {
        std::vector<std::string> srem{"SREM", prefix_ + "servers"};
        srem.insert(srem.end(), dead.begin(), dead.end());
        RedisReply ignored;
        link_->run(srem, ignored);
    }
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> digest;
    for (auto& rem : fleet)
        for (auto& [app, a] : rem.apps) {
            std::string& d = digest[app];
            d += rem.id + "|" + std::to_string(a.players) + "|" + std::to_string(a.roomCount) + "|";
            for (auto& l : a.listed)
                d += l.name + "," + std::to_string(l.playerCount) + "," + std::to_string(l.maxPlayers) +
                     (l.isOpen ? "o;" : "c;");
        }
    for (auto& [app, d] : digest)
        if (fleetDigest_[app] != d) ++versions_[app];
    for (auto& [app, d] : fleetDigest_)
        if (!digest.count(app) && !d.empty()) ++versions_[app];
    fleetDigest_ = std::move(digest);
    fleet_ = std::move(fleet);
    fleetReadAt_ = steadySeconds();
    return refused.empty();
}

void FleetDirectory::checkOverwritten(const std::vector<RedisReply>& replies, const std::vector<size_t>& at) {
    std::vector<std::string> clashes;
    {
        std::lock_guard lock(mu_);
        size_t k = 0;
        for (auto& s : shards_) {
            if (s.id.empty()) continue;
            if (k >= at.size() || at[k] >= replies.size()) break;
            const RedisReply& old = replies[at[k++]];
            std::string instance;
            if (old.type == RedisReply::String) {
                try {
                    instance = nlohmann::json::parse(old.str).value("instance", "");
                } catch (const std::exception&) {
                }
            }
            // Once is a predecessor at this endpoint that just died; again, a live other server.
            if (!instance.empty() && instance != instance_) {
                if (++s.overwritten >= 2) clashes.push_back(s.id);
            } else {
                s.overwritten = 0;
            }
        }
    }
    for (auto& id : clashes)
        warn("endpoint clash", "another server registers as " + id +
                                   " as well: the fleet sends clients to one of them at random; give each server its "
                                   "own --public-address and port");
}

std::string FleetDirectory::leastLoaded(int asker, double now) {
    auto recent = [&](const std::string& id) {
        auto it = placedOn_.find(id);
        return it != placedOn_.end() && now - it->second < kPlacementWindow ? placedCount_[id] : 0;
    };
    // Rooms, those placed a moment ago included (the listing may not show them yet). Not
    // players: this process's are fresh, the others' up to a listing old, and a new room's
    // players are still on their way.
    std::string best;
    int bestLoad = 0;
    auto consider = [&](const std::string& id, int rooms) {
        if (auto u = unservedUntil_.find(id); u != unservedUntil_.end() && now < u->second) return;
        int load = rooms + recent(id);
        if (best.empty() || load < bestLoad) {
            best = id;
            bestLoad = load;
        }
    };
    auto local = [&](const Shard& s) { consider(s.id, static_cast<int>(s.held.size())); };
    // The asked endpoint first: on a tie the room stays where it was asked for.
    local(shards_.at(static_cast<size_t>(asker)));
    for (size_t k = 0; k < shards_.size(); ++k)
        if (static_cast<int>(k) != asker) local(shards_[k]);
    for (auto& r : fleet_) consider(r.id, r.rooms);
    return best;
}

std::string FleetDirectory::unservedList(double now) {
    std::string out;
    for (auto it = unservedUntil_.begin(); it != unservedUntil_.end();) {
        if (now >= it->second) {
            it = unservedUntil_.erase(it);
            continue;
        }
        out += (out.empty() ? "" : " ") + it->first;
        ++it;
    }
    return out;
}

void FleetDirectory::unserved(const std::string& host, uint16_t port, double) {
    const std::string id = host + ":" + std::to_string(port);
    double now = steadySeconds();
    bool fresh;
    {
        std::lock_guard lock(mu_);
        // The refresher's registrations of this process never count: its own shards serve.
        for (auto& s : shards_)
            if (s.id == id) return;
        auto& until = unservedUntil_[id];
        fresh = now >= until;
        until = now + settings_.unservedFor;
    }
    if (fresh) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.0f", settings_.unservedFor);
        warn("endpoint unserved", "a client sent to " + id + " came back unserved (nothing answers there, whatever "
                                  "its registration says): no rooms placed there for " + secs + " s");
    }
}

RoomDirectory::Placement FleetDirectory::place(int shard, const std::string& app, const std::string& room, bool create,
                                               double) {
    std::string me, candidate, unserved;
    RedisLink* link = nullptr;
    double now = steadySeconds();
    {
        std::lock_guard lock(mu_);
        // Where this process holds the room it knows without asking.
        for (size_t k = 0; k < shards_.size(); ++k)
            if (shards_[k].held.count({app, room})) {
                if (static_cast<int>(k) == shard) return {Placement::Here};
                return {Placement::Elsewhere, settings_.publicAddress, shards_[k].port, shards_[k].webSocketPort};
            }
        Shard& s = shards_.at(static_cast<size_t>(shard));
        me = s.id;
        link = s.link.get();
        if (create) {
            candidate = leastLoaded(shard, now);
            // The shard asked first in the order above is not necessarily this one.
            if (candidate.empty()) candidate = me;
        }
        unserved = unservedList(now);
    }
    RedisReply r;
    if (!link->run({"EVAL", kPlaceScript, "1", claimKey(app, room), prefix_ + "server:", me, candidate, ttlMs_, unserved},
                   r) ||
        r.type == RedisReply::Error) {
        warn("directory unavailable", "room \"" + room + "\" not placed: " + (r.type == RedisReply::Error ? r.str : link->error()));
        return {Placement::Unavailable};
    }
    const std::string& owner = r.str;
    if (owner.empty()) return {Placement::Nowhere};
    {
        std::lock_guard lock(mu_);
        if (create && owner == candidate) {
            // Placements weigh until the listing can show them: the count starts again after a quiet window.
            if (now - placedOn_[owner] > kPlacementWindow) placedCount_[owner] = 0;
            ++placedCount_[owner];
            placedOn_[owner] = now;
        }
    }
    if (owner == me) return {Placement::Here};
    Placement p{Placement::Elsewhere};
    // (warn() takes the lock itself.)
    if (!splitEndpoint(owner, p.host, p.port)) {
        warn("bad claim", "room \"" + room + "\" claimed by a malformed endpoint \"" + owner.substr(0, 100) + "\"");
        return {Placement::Unavailable};
    }
    std::lock_guard lock(mu_);
    for (auto& s : shards_)
        if (s.id == owner) p.webSocketPort = s.webSocketPort;
    for (auto& r : fleet_)
        if (r.id == owner) p.webSocketPort = r.webSocketPort;
    return p;
}

void FleetDirectory::opened(const std::string& app, const std::string& room, int shard, double) {
    std::lock_guard lock(mu_);
    shards_.at(static_cast<size_t>(shard)).held.insert({app, room});
}

void FleetDirectory::closed(const std::string& app, const std::string& room, int shard) {
    std::lock_guard lock(mu_);
    shards_.at(static_cast<size_t>(shard)).held.erase({app, room});
    releases_.emplace_back(app, room, shard);
    wake();
}

void FleetDirectory::publish(int shard, const std::string& app, std::vector<RoomInfo> listed, int roomCount,
                             int players) {
    std::lock_guard lock(mu_);
    AppShare& a = shards_.at(static_cast<size_t>(shard)).apps[app];
    a.listed = std::move(listed);
    a.roomCount = roomCount;
    a.players = players;
    ++versions_[app];
    wake();
}

uint64_t FleetDirectory::version(const std::string& app) {
    std::lock_guard lock(mu_);
    return versions_[app];
}

RoomDirectory::Lobby FleetDirectory::lobby(const std::string& app) {
    std::lock_guard lock(mu_);
    Lobby l;
    // (Summed wide: the servers' registrations are not bounded in number.)
    long long players = 0, rooms = 0;
    auto add = [&](const std::map<std::string, AppShare>& apps) {
        auto it = apps.find(app);
        if (it == apps.end()) return;
        players += it->second.players;
        rooms += it->second.roomCount;
        for (auto& r : it->second.listed)
            if (l.rooms.size() < wire::kMaxRoomsInList) l.rooms.push_back(r);
    };
    for (auto& s : shards_) add(s.apps);
    for (auto& r : fleet_) add(r.apps);
    l.players = static_cast<int>(std::min<long long>(players, INT32_MAX));
    l.roomCount = static_cast<int>(std::min<long long>(rooms, INT32_MAX));
    return l;
}

bool FleetDirectory::addUser(int shard, const std::string& app, int maxUsers) {
    std::string me, count;
    long long known = 0;
    RedisLink* link = nullptr;
    {
        std::lock_guard lock(mu_);
        Shard& s = shards_.at(static_cast<size_t>(shard));
        me = s.id;
        link = s.link.get();
        count = std::to_string(s.apps[app].users + 1);
        for (auto& k : shards_) known += k.apps[app].users;
        for (auto& r : fleet_)
            if (auto it = r.apps.find(app); it != r.apps.end()) known += it->second.users;
    }
    RedisReply r;
    bool counted;
    bool ran =
        link->run({"EVAL", kUsersScript, "1", usersKey(app), prefix_ + "server:", me, count, std::to_string(maxUsers)}, r);
    if (ran && r.type == RedisReply::Integer) {
        counted = r.integer == 1;
    } else {
        if (ran) warn("users unchecked", "a user of " + app + " judged on the last listing: the directory answered " +
                                             (r.type == RedisReply::Error ? r.str : "no count"));
        // Without Redis the last listing judges: a player is not turned away for the directory.
        counted = known < maxUsers;
    }
    if (!counted) return false;
    std::lock_guard lock(mu_);
    ++shards_.at(static_cast<size_t>(shard)).apps[app].users;
    return true;
}

void FleetDirectory::removeUser(int shard, const std::string& app) {
    std::string me, count;
    RedisLink* link = nullptr;
    {
        std::lock_guard lock(mu_);
        Shard& s = shards_.at(static_cast<size_t>(shard));
        int& users = s.apps[app].users;
        if (users > 0) --users;
        me = s.id;
        count = std::to_string(users);
        link = s.link.get();
    }
    // At once, so that a player sent to another server is not counted here when it arrives
    // there; the refresher writes the count again each pass anyway.
    RedisReply ignored;
    link->run({"HSET", usersKey(app), me, count}, ignored);
}

// The shards' links and the refresher's live as long as the directory; only their counters move.
uint64_t FleetDirectory::operations() const {
    uint64_t n = link_ ? link_->roundTrips() : 0;
    for (const Shard& s : shards_) n += s.link ? s.link->roundTrips() : 0;
    return n;
}

uint64_t FleetDirectory::failedOperations() const {
    uint64_t n = link_ ? link_->failedRoundTrips() : 0;
    for (const Shard& s : shards_) n += s.link ? s.link->failedRoundTrips() : 0;
    return n;
}

} // namespace vel
