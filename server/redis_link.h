// One connection to Redis with short time-outs, for the fleet directory. Not thread-safe: each
// user (a shard's thread, the directory's refresher) has its own. After a failure the link
// refuses at once for a while instead of trying again on every call, so a dead Redis costs a
// serving thread one time-out a second at most.
#pragma once

#include <atomic>

#include <string>
#include <vector>

#include "server/redis_address.h"

struct redisContext;

namespace vel {

struct RedisReply {
    enum Type { Nil, Integer, String, Array, Status, Error } type = Nil;
    long long integer = 0;
    std::string str;  // String, Status, Error
    std::vector<RedisReply> elements;
};

class RedisLink {
public:
    // Time-outs in seconds; retryAfter: how long a failed link refuses before it connects again.
    RedisLink(RedisAddress address, double connectTimeout, double commandTimeout, double retryAfter);
    ~RedisLink();
    RedisLink(const RedisLink&) = delete;
    RedisLink& operator=(const RedisLink&) = delete;

    // Sends the commands in one round trip. False when the link is down or breaks (error() says
    // why); a command Redis answers with an error still succeeds, its reply is of type Error.
    bool run(const std::vector<std::vector<std::string>>& commands, std::vector<RedisReply>& replies);
    bool run(const std::vector<std::string>& command, RedisReply& reply);
    // Whether the last call reached Redis.
    bool up() const { return ctx_ != nullptr; }
    // True once, after the link was re-established following a failure.
    bool takeReconnected();
    const std::string& error() const { return error_; }
    // Round trips asked of this link since it was made, and of them those that failed (the
    // link down or broken). Any thread.
    uint64_t roundTrips() const { return roundTrips_.load(std::memory_order_relaxed); }
    uint64_t failedRoundTrips() const { return failed_.load(std::memory_order_relaxed); }

private:
    bool runOnce(const std::vector<std::vector<std::string>>& commands, std::vector<RedisReply>& replies);
    bool connect(double now);
    void fail(const std::string& why, double now);

    RedisAddress address_;
    double connectTimeout_, commandTimeout_, retryAfter_;
    redisContext* ctx_ = nullptr;
    double retryAt_ = 0;
    bool everUp_ = false;
    bool reconnected_ = false;
    std::atomic<uint64_t> roundTrips_{0};
    std::atomic<uint64_t> failed_{0};
    std::string error_;
};

} // namespace vel
