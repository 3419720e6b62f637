// What velmora-server tells an operator: its counters in the Prometheus text format, and
// whether it is healthy (serving, its fleet directory reachable). Read from any thread.
#pragma once

#include <string>

namespace vel {

class ShardedServer;

// Every shard's counters summed, one metric family each, with its HELP and TYPE lines.
std::string prometheusText(const ShardedServer& server);
// False with the reason when the server does not serve or its directory cannot be reached.
bool serverHealthy(const ShardedServer& server, std::string& why);

} // namespace vel
