#include "server/redis_address.h"

#include <charconv>
#include <string_view>

namespace vel {
namespace {

// from_chars stops at the first character that is no digit, so the end check is what refuses
// "6380x". `out` changes only on success.
bool parsePort(std::string_view s, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 65535) return false;
    out = v;
    return true;
}

} // namespace

std::string RedisAddress::text() const {
    // Appended piece by piece: g++ 12 at -O3 takes the chain of temporaries of `"/" + ...` for
    // overlapping copies inside the standard library (-Wrestrict, a false positive).
    std::string out = "redis://";
    out += host;
    out += ':';
    out += std::to_string(port);
    if (database) {
        out += '/';
        out += std::to_string(database);
    }
    return out;
}

bool parseRedisUrl(const std::string& url, RedisAddress& out, std::string* error) {
    auto failWith = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    constexpr std::string_view scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) return failWith("a directory address starts with redis://");
    std::string_view rest(url);
    rest.remove_prefix(scheme.size());
    RedisAddress a;
    // The password may hold any character but the last @ ends it.
    if (auto at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view user = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        auto colon = user.find(':');
        if (colon == std::string_view::npos) return failWith("the directory address names a user without :password");
        // Split at the first colon, so later colons belong to the password. A user name before it
        // is dropped.
        a.password = std::string(user.substr(colon + 1));
    }
    // Looked for only after the credentials are cut off, since a password may contain a slash. A
    // trailing slash with nothing behind it keeps database 0.
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        std::string_view db = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (!db.empty()) {
            auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), a.database);
            if (ec != std::errc() || end != db.data() + db.size() || a.database < 0)
                return failWith("bad database number in the directory address");
        }
    }
    if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (!parsePort(rest.substr(colon + 1), a.port)) return failWith("bad port in the directory address");
        rest = rest.substr(0, colon);
    }
    if (rest.empty()) return failWith("the directory address names no host");
    a.host = std::string(rest);
    out = std::move(a);
    return true;
}

} // namespace vel
