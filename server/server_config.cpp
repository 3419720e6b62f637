#include "server/server_config.h"

#include "platform/net/protocol.h"
#include "server/redis_address.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vel {

std::vector<AppConfig> ServerConfig::defaultApps() {
    return {{"5d0f8a2e-3c41-4b7e-9a6d-1f2e3c4b5a61", 1000}, {"8b7e6d5c-4a39-4f28-8e17-0d1c2b3a4f50", 1000}};
}

namespace {

NetFaults readFaults(const nlohmann::json& j) {
    NetFaults f;
    f.delayMs = j.value("delayMs", 0);
    f.jitterMs = j.value("jitterMs", 0);
    f.lossPercent = j.value("lossPercent", 0.0f);
    f.duplicatePercent = j.value("duplicatePercent", 0.0f);
    return f;
}

} // namespace

ConfigResult parseServerConfig(const std::string& text, ServerConfig base) {
    ConfigResult r;
    r.config = std::move(base);
    ServerConfig& c = r.config;
    try {
        nlohmann::json j = nlohmann::json::parse(text);
        if (!j.is_object()) {
            r.error = "the configuration is not a JSON object";
            return r;
        }
        c.bindAddress = j.value("bindAddress", c.bindAddress);
        c.port = j.value("port", c.port);
        if (j.contains("logLevel")) {
            auto level = parseLogLevel(j["logLevel"].get<std::string>());
            if (!level) {
                r.error = std::string("logLevel must be one of ") + kLogLevelNames;
                return r;
            }
            c.logLevel = *level;
        }
        c.logFile = j.value("logFile", c.logFile);
        c.silenceTimeout = j.value("silenceTimeout", c.silenceTimeout);
        c.helloTimeout = j.value("helloTimeout", c.helloTimeout);
        c.maxPeers = j.value("maxPeers", c.maxPeers);
        c.maxPeersPerAddress = j.value("maxPeersPerAddress", c.maxPeersPerAddress);
        c.maxRoomsPerApp = j.value("maxRoomsPerApp", c.maxRoomsPerApp);
        c.maxCachedObjectsPerRoom = j.value("maxCachedObjectsPerRoom", c.maxCachedObjectsPerRoom);
        c.maxCachedObjectsPerPlayer = j.value("maxCachedObjectsPerPlayer", c.maxCachedObjectsPerPlayer);
        c.maxRoomProperties = j.value("maxRoomProperties", c.maxRoomProperties);
        c.maxPlayerProperties = j.value("maxPlayerProperties", c.maxPlayerProperties);
        c.messagesPerSecond = j.value("messagesPerSecond", c.messagesPerSecond);
        c.messageBurst = j.value("messageBurst", c.messageBurst);
        c.maxBadMessages = j.value("maxBadMessages", c.maxBadMessages);
        c.lobbyUpdateInterval = j.value("lobbyUpdateInterval", c.lobbyUpdateInterval);
        c.tickRate = j.value("tickRate", c.tickRate);
        c.streamHold = j.value("streamHold", c.streamHold);
        if (j.contains("callLimits")) {
            c.callLimits.clear();
            for (const auto& l : j["callLimits"]) {
                CallLimit limit;
                limit.name = l.at("name").get<std::string>();
                limit.maxTextCharacters = l.value("maxTextCharacters", 0);
                limit.callsPerWindow = l.value("callsPerWindow", 0);
                limit.windowSeconds = l.value("windowSeconds", limit.windowSeconds);
                if (limit.name.empty() || limit.maxTextCharacters < 0 || limit.callsPerWindow < 0 ||
                    !(limit.windowSeconds > 0)) {
                    r.error = "a call limit needs a name, counts >= 0 and windowSeconds > 0";
                    return r;
                }
                c.callLimits.push_back(std::move(limit));
            }
        }
        c.shards = j.value("shards", c.shards);
        c.directory = j.value("directory", c.directory);
        c.publicAddress = j.value("publicAddress", c.publicAddress);
        if (j.contains("incoming")) c.incoming = readFaults(j["incoming"]);
        if (j.contains("outgoing")) c.outgoing = readFaults(j["outgoing"]);
        if (j.contains("applications")) {
            c.apps.clear();
            for (const auto& a : j["applications"]) {
                AppConfig app;
                app.id = a.at("id").get<std::string>();
                app.maxUsers = a.value("maxUsers", app.maxUsers);
                if (app.id.empty() || app.maxUsers < 1) {
                    r.error = "an application needs an id and maxUsers >= 1";
                    return r;
                }
                c.apps.push_back(app);
            }
        }
    } catch (const std::exception& e) {
        r.error = std::string("bad configuration: ") + e.what();
        return r;
    }
    if (c.apps.empty()) {
        r.error = "the configuration serves no application";
        return r;
    }
    if (c.silenceTimeout <= 0 || c.helloTimeout <= 0 || c.messagesPerSecond <= 0 || c.messageBurst < 1 ||
        c.maxPeers < 1 || !(c.tickRate == 0 || (c.tickRate >= 1 && c.tickRate <= 1000)) || c.shards < 1 ||
        c.shards > 64 || !(c.streamHold >= 0) || c.streamHold > 1) {
        // (A schedule's tick is at most a second: a slower one a client's decoder refuses.)
        r.error = "silenceTimeout, helloTimeout, messagesPerSecond, messageBurst and maxPeers must be positive, "
                  "tickRate 0 or 1..1000, shards 1..64, streamHold 0..1";
        return r;
    }
    if (!c.directory.empty()) {
        RedisAddress a;
        std::string why;
        if (!parseRedisUrl(c.directory, a, &why)) {
            r.error = "directory: " + why;
            return r;
        }
    }
    if (!c.publicAddress.empty() && !wire::validHost(c.publicAddress)) {
        r.error = "publicAddress must be a host name or address";
        return r;
    }
    if (c.maxRoomProperties < 0 || c.maxPlayerProperties < 0 ||
        c.maxRoomProperties > static_cast<int>(wire::kMaxPropertiesInSet) ||
        c.maxPlayerProperties > static_cast<int>(wire::kMaxPropertiesInSet)) {
        r.error = "maxRoomProperties and maxPlayerProperties must be 0.." + std::to_string(wire::kMaxPropertiesInSet) +
                  " (what a joiner can take)";
        return r;
    }
    r.ok = true;
    return r;
}

ConfigResult loadServerConfig(const std::filesystem::path& file, ServerConfig base) {
    std::ifstream in(file);
    if (!in) {
        ConfigResult r;
        r.config = std::move(base);
        r.error = "cannot read " + file.string();
        return r;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return parseServerConfig(ss.str(), std::move(base));
}

} // namespace vel
