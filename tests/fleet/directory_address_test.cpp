// The fleet's directory address, as the configuration and the command line give it.
#include <gtest/gtest.h>

#include "server/redis_address.h"
#include "server/server_config.h"
#include "server/sharded_server.h"

TEST(DirectoryAddress, UrlsAreReadOrRefusedWithAReason) {
    // The password in the third case contains both '@' and ':'. It therefore runs from the first
    // colon after the scheme to the last '@', and the host starts only there. A URL without a port
    // gets 6379, and one without a path gets database 0.
    const struct {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* password;
        int database;
    } cases[] = {
        {"redis://127.0.0.1:6390", true, "127.0.0.1", 6390, "", 0},
        {"redis://dir.example.net", true, "dir.example.net", 6379, "", 0},
        {"redis://:s3cr@t:pw@10.0.0.5:7000/2", true, "10.0.0.5", 7000, "s3cr@t:pw", 2},
        {"redis://user:pw@host:7001/", true, "host", 7001, "pw", 0},
        {"http://127.0.0.1:6379", false, "", 0, "", 0},
        {"redis://", false, "", 0, "", 0},
        {"redis://host:0", false, "", 0, "", 0},
        {"redis://host:70000", false, "", 0, "", 0},
        {"redis://host:12ab", false, "", 0, "", 0},
        {"redis://user@host:6379", false, "", 0, "", 0},
        {"redis://host:6379/x", false, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        vel::RedisAddress a;
        std::string why;
        bool ok = vel::parseRedisUrl(c.url, a, &why);
        EXPECT_EQ(ok, c.ok) << c.url << ": " << why;
        // A refused URL has to come with a reason; its address fields are not compared.
        if (!ok) {
            EXPECT_FALSE(why.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(a.host, c.host) << c.url;
        EXPECT_EQ(a.port, c.port) << c.url;
        EXPECT_EQ(a.password, c.password) << c.url;
        EXPECT_EQ(a.database, c.database) << c.url;
        // What is logged of it never carries the password.
        if (*c.password) {
            // Done only for a non-empty password, since searching for an empty one would match at
            // position 0 in any text.
            EXPECT_EQ(a.text().find(c.password), std::string::npos) << a.text();
        }
    }
}

TEST(DirectoryAddress, TheConfigurationChecksTheDirectoryAndThePublicAddress) {
    vel::ConfigResult good = vel::parseServerConfig(R"({"directory": "redis://10.0.0.5:6379", "publicAddress": "rooms-1"})");
    ASSERT_TRUE(good.ok) << good.error;
    EXPECT_EQ(good.config.directory, "redis://10.0.0.5:6379");
    EXPECT_EQ(good.config.publicAddress, "rooms-1");
    // In turn: a directory without the redis scheme, a public address with a space, and a number
    // where a string is needed.
    for (const char* bad : {R"({"directory": "10.0.0.5:6379"})", R"({"publicAddress": "a b"})", R"({"directory": 5})"})
        EXPECT_FALSE(vel::parseServerConfig(bad).ok) << bad;

    // Where other servers send clients when none is configured.
    const struct {
        const char* bind;
        const char* configured;
        const char* expected;
        bool warns;
    } addresses[] = {
        {"10.0.0.7", "", "10.0.0.7", false},
        {"0.0.0.0", "", "127.0.0.1", true},
        {"0.0.0.0", "rooms-1.example.net", "rooms-1.example.net", false},
    };
    for (const auto& a : addresses) {
        vel::ServerConfig c;
        c.bindAddress = a.bind;
        c.publicAddress = a.configured;
        std::string warning;
        EXPECT_EQ(vel::ShardedServer::publicAddressOf(c, &warning), a.expected) << a.bind;
        EXPECT_EQ(!warning.empty(), a.warns) << a.bind;
    }
}
