// Where the fleet's Redis is: parsed from redis://[:password@]host[:port][/database].
#pragma once

#include <string>

namespace vel {

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;  // sent with AUTH, never logged
    int database = 0;
    // redis://host:port, without the password.
    std::string text() const;
};
// redis://[:password@]host[:port][/database]. False and a reason for anything else.
bool parseRedisUrl(const std::string& url, RedisAddress& out, std::string* error);

} // namespace vel
