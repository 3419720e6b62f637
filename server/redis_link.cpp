/*
 * Keeps one hiredis connection, opened by the first command that needs it, and sends each batch of
 * commands as a pipeline. run() counts the call and hands it to runOnce(), which connects if
 * necessary, queues every command and then reads one reply for each, in order. Connection failures
 * go through fail(), which drops the connection and starts a pause before the next attempt.
 * Nothing here takes a lock, so a link must not be used by two threads at once.
 */
#include "server/redis_link.h"

#include <hiredis/hiredis.h>

#include <chrono>

namespace vel {
namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Splits seconds into whole seconds and microseconds: 1.5 becomes 1 and 500000.
timeval toTimeval(double s) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(s);
    tv.tv_usec = static_cast<suseconds_t>((s - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// Copies the reply, nested arrays included, so the caller may free hiredis's object straight
// after. A nil reply, like other types not listed, keeps the default type.
RedisReply convert(const redisReply* r) {
    RedisReply out;
    if (!r) return out;
    switch (r->type) {
    case REDIS_REPLY_INTEGER: out.type = RedisReply::Integer; out.integer = r->integer; break;
    case REDIS_REPLY_STRING: out.type = RedisReply::String; out.str.assign(r->str, r->len); break;
    case REDIS_REPLY_STATUS: out.type = RedisReply::Status; out.str.assign(r->str, r->len); break;
    case REDIS_REPLY_ERROR: out.type = RedisReply::Error; out.str.assign(r->str, r->len); break;
    case REDIS_REPLY_ARRAY:
        out.type = RedisReply::Array;
        for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert(r->element[i]));
        break;
    default: break;
    }
    return out;
}

} // namespace

RedisLink::RedisLink(RedisAddress address, double connectTimeout, double commandTimeout, double retryAfter)
    : address_(std::move(address)), connectTimeout_(connectTimeout), commandTimeout_(commandTimeout),
      retryAfter_(retryAfter) {}

RedisLink::~RedisLink() {
    if (ctx_) redisFree(ctx_);
}

// The context is freed even if only one reply failed: leftover replies on it would be taken for
// answers to later commands.
void RedisLink::fail(const std::string& why, double now) {
    error_ = why;
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
    retryAt_ = now + retryAfter_;
}

bool RedisLink::connect(double now) {
    if (ctx_) return true;
    // With a failure at 100.0 and a retryAfter of 1.0, calls before 101.0 return false without
    // touching the network, and error_ keeps the reason.
    if (now < retryAt_) return false;
    ctx_ = redisConnectWithTimeout(address_.host.c_str(), address_.port, toTimeval(connectTimeout_));
    // hiredis reports a failed connect through a context with err set, which fail() must still
    // free.
    if (!ctx_ || ctx_->err) {
        std::string why = ctx_ ? ctx_->errstr : "out of memory";
        fail("cannot reach " + address_.text() + ": " + why, now);
        return false;
    }
    redisSetTimeout(ctx_, toTimeval(commandTimeout_));
    std::vector<std::vector<std::string>> hello;
    // AUTH goes first because a server that demands a password refuses SELECT until it has one.
    if (!address_.password.empty()) hello.push_back({"AUTH", address_.password});
    if (address_.database) hello.push_back({"SELECT", std::to_string(address_.database)});
    if (!hello.empty()) {
        std::vector<RedisReply> replies;
        // Past the connect check: run() would call connect() again.
        redisContext* c = ctx_;
        for (auto& cmd : hello) {
            std::vector<const char*> argv;
            std::vector<size_t> lens;
            for (auto& s : cmd) {
                argv.push_back(s.data());
                lens.push_back(s.size());
            }
            // Passing lengths keeps spaces and zero bytes in an argument intact.
            auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lens.data()));
            if (!r) {
                fail("cannot reach " + address_.text() + ": " + c->errstr, now);
                return false;
            }
            bool refused = r->type == REDIS_REPLY_ERROR;
            // AUTH's error text never carries the password; it is still not repeated.
            std::string what = cmd[0] == "AUTH" ? "authentication" : "database selection";
            freeReplyObject(r);
            if (refused) {
                fail(address_.text() + " refused the " + what, now);
                return false;
            }
        }
    }
    // The first connection is not a reconnection; each later one raises the flag until
    // takeReconnected() reads and clears it.
    if (everUp_) reconnected_ = true;
    everUp_ = true;
    return true;
}

bool RedisLink::takeReconnected() {
    bool r = reconnected_;
    reconnected_ = false;
    return r;
}

// True means every command got a reply, not that Redis accepted it: a refused command comes back
// as an Error reply. After false, `replies` may hold the first few answers, and Redis may have
// carried out commands whose answers were lost.
bool RedisLink::run(const std::vector<std::vector<std::string>>& commands, std::vector<RedisReply>& replies) {
    replies.clear();
    roundTrips_.fetch_add(1, std::memory_order_relaxed);
    if (!runOnce(commands, replies)) {
        failed_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool RedisLink::runOnce(const std::vector<std::vector<std::string>>& commands, std::vector<RedisReply>& replies) {
    double now = steadySeconds();
    if (!connect(now)) return false;
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto& cmd : commands) {
        argv.clear();
        lens.clear();
        for (auto& s : cmd) {
            argv.push_back(s.data());
            lens.push_back(s.size());
        }
        if (redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
            fail(std::string("lost ") + address_.text() + ": " + ctx_->errstr, now);
            return false;
        }
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        void* r = nullptr;
        // The clock is read again for a failure here, since waiting for the reply may have used up
        // much of the pause counted from `now`.
        if (redisGetReply(ctx_, &r) != REDIS_OK || !r) {
            fail(std::string("lost ") + address_.text() + ": " + (ctx_->errstr[0] ? ctx_->errstr : "no answer"),
                 steadySeconds());
            return false;
        }
        replies.push_back(convert(static_cast<redisReply*>(r)));
        freeReplyObject(r);
    }
    return true;
}

bool RedisLink::run(const std::vector<std::string>& command, RedisReply& reply) {
    std::vector<RedisReply> replies;
    if (!run({command}, replies)) return false;
    // front() exists because a successful run leaves one reply per command.
    reply = std::move(replies.front());
    return true;
}

} // namespace vel
