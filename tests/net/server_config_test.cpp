// The server's configuration file refuses what it cannot use: every key is checked for its type
// and range, an unknown key is named with the nearest known one, and the error names the key.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "server/server_config.h"

namespace {

// Each row is a faulty configuration and the message it must produce. A value of the right type
// but out of range is quoted back, as in "(is 70000)", while a wrong type is named, as in "not a
// string". Faults inside lists and objects carry their whole path, such as applications[0].id.
TEST(ServerConfigFile, RefusesWhatItCannotUseNamingTheKey) {
    struct Case {
        const char* json;
        const char* error;  // the whole message, or its start
    } cases[] = {
        {R"({"port": 70000})", "port: a whole number from 0 to 65535 (is 70000)"},
        {R"({"port": "47980"})", "port: a whole number from 0 to 65535, not a string"},
        {R"({"port": 4.5})", "port: a whole number from 0 to 65535, not a fraction"},
        {R"({"port": -1})", "port: a whole number from 0 to 65535 (is -1)"},
        {R"({"tickrate": 30})", "tickrate: unknown key (did you mean \"tickRate\"?)"},
        {R"({"maxUser": 30})", "maxUser: unknown key (did you mean \"maxPeers\"?)"},
        {R"({"colour": "red"})", "colour: unknown key"},
        {R"({"logLevel": "verbose"})", "logLevel: trace, debug, info, warn, error or off (is \"verbose\")"},
        {R"({"maxPeers": 65536})", "maxPeers: a whole number from 1 to 65535 (is 65536)"},
        {R"({"silenceTimeout": 0})", "silenceTimeout: a number above 0 up to 600 (is 0)"},
        {R"({"tickRate": 0.5})", "tickRate: 0 or a number from 1 to 1000"},
        {R"({"shards": 65})", "shards: a whole number from 1 to 64 (is 65)"},
        {R"({"bindAddress": "a b"})", "bindAddress: a host name or address (is \"a b\")"},
        {R"({"applications": []})", "applications: a list of 1 to 64 objects (has 0)"},
        {R"({"applications": [{"id": "not an id"}]})",
         "applications[0].id: 1 to 64 printable characters without spaces (is \"not an id\")"},
        {R"({"applications": [{"maxUsers": 5}]})", "applications[0].id: missing"},
        {R"({"applications": [{"id": "a", "maxusers": 5}]})",
         "applications[0].maxusers: unknown key (did you mean \"maxUsers\"?)"},
        {R"({"applications": [{"id": "a", "maxUsers": 0}]})", "applications[0].maxUsers: a whole number from 1 to"},
        {R"({"callLimits": [{"name": "WriteMSG", "windowSeconds": 0}]})",
         "callLimits[0].windowSeconds: a number above 0 up to 3600 (is 0)"},
        {R"({"incoming": {"lossPercent": 150}})", "incoming.lossPercent: a number from 0 to 100 (is 150)"},
        {R"({"outgoing": {"delay": 5}})", "outgoing.delay: unknown key (did you mean \"delayMs\"?)"},
        {R"({"directory": "http://127.0.0.1"})", "directory: "},
        {R"({"port": 1,})", "not JSON"},
        {R"([1, 2])", "the configuration is not a JSON object"},
    };
    for (const Case& c : cases) {
        vel::ConfigResult r = vel::parseServerConfig(c.json);
        // The checks don't stop the test, so one failing row doesn't hide the rows after it; the
        // JSON is printed to tell them apart.
        EXPECT_FALSE(r.ok) << c.json;
        // rfind with position 0 can match only at the very start, so the result is 0 exactly when
        // the message begins with the expected text. "not JSON" therefore accepts whatever detail
        // follows it.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.json << "\n  gave: " << r.error;
    }
}

// The file sets some keys and leaves out the port, so 1234 can only have come from the base passed
// as the second argument.
TEST(ServerConfigFile, ReadsWhatItKnowsAndKeepsTheRestAtTheBase) {
    vel::ServerConfig base;
    base.port = 1234;
    vel::ConfigResult r = vel::parseServerConfig(
        R"({"maxPeers": 4095, "tickRate": 0, "applications": [{"id": "5d0f8a2e-3c41", "maxUsers": 7}],
            "incoming": {"delayMs": 20}, "callLimits": []})",
        base);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.config.port, 1234);
    EXPECT_EQ(r.config.maxPeers, 4095);
    EXPECT_EQ(r.config.tickRate, 0);
    // The list holds just the file's one entry. This check stops the test on a mismatch because
    // the next line indexes the entry.
    ASSERT_EQ(r.config.apps.size(), 1u);
    EXPECT_EQ(r.config.apps[0].maxUsers, 7);
    EXPECT_EQ(r.config.incoming.delayMs, 20);
    // An empty callLimits list is valid and means no limits, not "keep those of the base"; an
    // empty applications list, by contrast, is refused.
    EXPECT_TRUE(r.config.callLimits.empty());
    // A refused file changes nothing of the base.
    vel::ConfigResult bad = vel::parseServerConfig(R"({"maxPeers": 10, "port": 70000})", base);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.config.port, 1234);
    EXPECT_EQ(bad.config.maxPeers, base.maxPeers);
}

// SIGHUP: the limits and the log level are taken, each change said; a key that needs a restart
// is named and left as it runs.
TEST(ServerConfigFile, ALiveReloadTakesTheLimitsAndNamesWhatTakesARestart) {
    vel::ServerConfig running;
    running.port = 5000;
    running.apps = {{"app-a", 1000}};
    // Starting from a copy means that only the six fields set below differ: four that can change
    // live and two that need a restart.
    vel::ServerConfig wanted = running;
    wanted.messagesPerSecond = 50;
    wanted.maxPeersPerAddress = 2;
    wanted.logLevel = vel::LogLevel::Warn;
    // at() relies on a default configuration having at least one call limit and throws if it has
    // none.
    wanted.callLimits.at(0).callsPerWindow = 1;
    wanted.port = 5001;
    wanted.apps.at(0).maxUsers = 3;
    std::vector<std::string> restartOnly;
    // running is updated in place. The returned list has one line per setting taken, and
    // restartOnly receives the names of the keys that were left alone.
    std::vector<std::string> changed = vel::takeLiveSettings(running, wanted, restartOnly);
    // Three of the four lines are looked up below; the fourth belongs to the call limit, whose
    // effect is checked on running itself.
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_NE(std::find(changed.begin(), changed.end(), "messagesPerSecond: 300 -> 50"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "maxPeersPerAddress: 16 -> 2"), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), "logLevel: info -> warn"), changed.end());
    // Keys are named as in the file, so a change to one application's maxUsers appears as
    // "applications".
    EXPECT_EQ(restartOnly, (std::vector<std::string>{"port", "applications"}));
    EXPECT_EQ(running.messagesPerSecond, 50);
    EXPECT_EQ(running.callLimits.at(0).callsPerWindow, 1);
    EXPECT_EQ(running.port, 5000);
    EXPECT_EQ(running.apps.at(0).maxUsers, 1000);
    // Read again unchanged: nothing to say.
    EXPECT_TRUE(vel::takeLiveSettings(running, running, restartOnly).empty());
    EXPECT_TRUE(restartOnly.empty());
}

} // namespace
