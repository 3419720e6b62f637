// libFuzzer entry: any text as a server configuration file. It must be accepted or refused
// with a reason, never crash, and what is accepted keeps the bounds the server relies on.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/protocol.h"
#include "server/server_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vel::ConfigResult r = vel::parseServerConfig(std::string(reinterpret_cast<const char*>(data), size));
    if (!r.ok) {
        if (r.error.empty()) std::abort();
        return 0;
    }
    const vel::ServerConfig& c = r.config;
    // A file may leave the applications out (the server then refuses to start); a list holds one at least.
    if (c.maxPeers < 1 || !(c.silenceTimeout > 0) || !(c.helloTimeout > 0) || c.tickRate < 0 ||
        c.shards < 1 || c.maxRoomProperties > static_cast<int>(vel::wire::kMaxPropertiesInSet))
        std::abort();
    for (const auto& a : c.apps)
        if (a.id.empty() || a.maxUsers < 1) std::abort();
    return 0;
}
