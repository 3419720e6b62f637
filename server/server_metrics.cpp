/*
 * Turns the shards' counters into one page of Prometheus text and answers whether the server is
 * healthy. Two constant tables pair a metric name or a drop cause with a pointer to a ServerStats
 * member, and one helper walks the shards and folds that member into a single number, so a plain
 * counter needs a table row and no code of its own. The build information, the shard count, the
 * tick histogram and the directory's figures are written out directly. The ServerStats values are
 * atomics read while the shards may go on counting, so a page is not a snapshot of one instant.
 */
#include "server/server_metrics.h"

#include <cstdint>
#include <sstream>

#include "platform/core/application.h"
#include "platform/net/net_types.h"
#include "server/sharded_server.h"

namespace vel {
namespace {

// A family: one metric, summed over the shards.
struct Family {
    const char* name;
    const char* type;  // "counter" or "gauge"
    const char* help;
    // A pointer to a member, not to a value: it names the counter without a shard, and sum()
    // applies it to each shard's stats in turn.
    std::atomic<uint64_t> ServerStats::*field;
};

// A new row is enough to export a counter, as long as adding up the shards gives the right figure.
// A row that must be combined otherwise also needs a case in prometheusText, as bufferedBytesPeak
// has.
constexpr Family kFamilies[] = {
    {"velmora_players", "gauge", "Players connected now.", &ServerStats::peers},
    {"velmora_rooms", "gauge", "Rooms open now.", &ServerStats::rooms},
    {"velmora_connections_total", "counter", "Connections accepted since start.", &ServerStats::connections},
    {"velmora_messages_in_total", "counter", "Messages received from peers.", &ServerStats::messagesIn},
    {"velmora_packets_in_total", "counter", "Packets received from peers (either door).", &ServerStats::packetsIn},
    {"velmora_packet_bytes_in_total", "counter", "Bytes of the packets received, without the transport's framing.",
     &ServerStats::bytesIn},
    {"velmora_packets_out_total", "counter", "Packets sent to peers (either door).", &ServerStats::packetsOut},
    {"velmora_packet_bytes_out_total", "counter", "Bytes of the packets sent, without the transport's framing.",
     &ServerStats::bytesOut},
    {"velmora_streams_relayed_total", "counter", "Stream messages handed to receivers.", &ServerStats::streamsRelayed},
    {"velmora_calls_relayed_total", "counter", "Remote calls relayed.", &ServerStats::rpcsRelayed},
    {"velmora_bad_messages_total", "counter", "Malformed, over-limit or forbidden messages dropped.",
     &ServerStats::badMessages},
    {"velmora_calls_refused_total", "counter", "Calls for a view the room does not have.", &ServerStats::rpcsRefused},
    {"velmora_calls_limited_total", "counter", "Calls over their call limit (too long, too fast).",
     &ServerStats::callsLimited},
    {"velmora_sent_elsewhere_total", "counter", "Room requests answered with the server that serves the room.",
     &ServerStats::sentElsewhere},
    {"velmora_came_back_unserved_total", "counter", "Clients sent elsewhere that asked here again for the room.",
     &ServerStats::cameBackUnserved},
    {"velmora_directory_refusals_total", "counter", "Room requests refused: the directory could not be reached.",
     &ServerStats::directoryRefusals},
    {"velmora_websocket_peers", "gauge", "Players connected now through the WebSocket door (also in velmora_players).",
     &ServerStats::webSocketPeers},
    {"velmora_websocket_connections_total", "counter", "TCP connections the WebSocket door accepted.",
     &ServerStats::webSocketConnections},
    {"velmora_websocket_refused_upgrades_total", "counter", "WebSocket upgrades refused (wrong origin, no upgrade).",
     &ServerStats::webSocketRefusedUpgrades},
    {"velmora_websocket_oversize_total", "counter", "WebSocket peers dropped for a message over the limit.",
     &ServerStats::webSocketOversize},
    {"velmora_websocket_stream_drops_total", "counter", "Stream packets a slow WebSocket reader was behind on, not sent.",
     &ServerStats::webSocketStreamDrops},
    {"velmora_websocket_overflows_total", "counter", "WebSocket peers dropped: their reliable data waiting passed the bound.",
     &ServerStats::webSocketOverflows},
    {"velmora_buffered_bytes_peak", "gauge", "Most bytes the transport held at once for peers (the largest shard's).",
     &ServerStats::bufferedBytesPeak},
};

// Why peers were turned away or dropped: one family with a label per cause.
struct Cause {
    // Goes between the quotes of the cause label as it stands, without escaping, so it must hold
    // no quote, backslash or line break.
    const char* label;
    std::atomic<uint64_t> ServerStats::*field;
};
// The labels differ from some member names (silent reads timedOut), and it is the labels that
// queries see: renaming one starts a new time series.
constexpr Cause kDrops[] = {
    {"refused", &ServerStats::refused},       {"backed_off", &ServerStats::backedOff},
    {"kicked", &ServerStats::kicked},         {"silent", &ServerStats::timedOut},
    {"no_hello", &ServerStats::noHello},
};

// Folds one counter over the shards, by addition or, with peak set, by taking the largest. With
// 4000 on one shard and 9000 on another the results are 13000 and 9000.
uint64_t sum(const ShardedServer& server, std::atomic<uint64_t> ServerStats::*field, bool peak = false) {
    uint64_t total = 0;
    for (int i = 0; i < server.shards(); ++i) {
        // Relaxed order is enough because each counter is read for itself: no other data is
        // reached on the strength of its value. Two counters on the page may therefore be slightly
        // out of step.
        const uint64_t v = (server.shard(i).stats().*field).load(std::memory_order_relaxed);
        // Peaks of different shards may have occurred at different times, so their sum could be a
        // figure the process never reached.
        total = peak ? std::max(total, v) : total + v;
    }
    return total;
}

} // namespace

std::string prometheusText(const ShardedServer& server) {
    std::ostringstream out;
    // The sample's value is a constant 1; the information is in the labels, which is the usual
    // Prometheus way to publish text.
    out << "# HELP velmora_build_info The program's and the protocol's versions.\n"
        << "# TYPE velmora_build_info gauge\n"
        << "velmora_build_info{version=\"" << Application::version() << "\",protocol=\"" << kProtocolVersion
        << "\"} 1\n";
    out << "# HELP velmora_shards Shards of this process.\n# TYPE velmora_shards gauge\nvelmora_shards "
        << server.shards() << "\n";
    for (const Family& f : kFamilies) {
        // HELP and TYPE come before the family's sample, which is unlabelled. Comparing the member
        // pointer picks out the one family that takes the maximum instead of the sum.
        out << "# HELP " << f.name << " " << f.help << "\n# TYPE " << f.name << " " << f.type << "\n"
            << f.name << " " << sum(server, f.field, f.field == &ServerStats::bufferedBytesPeak) << "\n";
    }
    // Written once, outside the loop: the causes are samples of a single family, and the format
    // allows one HELP and one TYPE line per metric name.
    out << "# HELP velmora_peers_dropped_total Connections refused or peers dropped, by cause.\n"
        << "# TYPE velmora_peers_dropped_total counter\n";
    for (const Cause& c : kDrops)
        out << "velmora_peers_dropped_total{cause=\"" << c.label << "\"} " << sum(server, c.field) << "\n";
    // A histogram's buckets count cumulatively, up to each bound.
    out << "# HELP velmora_tick_seconds How long the server's ticks took (sending every peer what it is owed).\n"
        << "# TYPE velmora_tick_seconds histogram\n";
    // Carried across the buckets and not reset between them, which is what makes the counts
    // cumulative. If two shards counted {3, 1, 0} and {2, 0, 1} ticks, the lines read 5, 6 and 7.
    uint64_t below = 0;
    // Runs one step past the last bound: the extra slot of tickCounts holds the ticks above every
    // bound and becomes the +Inf bucket, so tickCounts must have one entry more than kTickBuckets.
    for (size_t i = 0; i <= ServerStats::kTickBuckets.size(); ++i) {
        for (int s = 0; s < server.shards(); ++s) below += server.shard(s).stats().tickCounts[i].load(std::memory_order_relaxed);
        out << "velmora_tick_seconds_bucket{le=\"";
        if (i < ServerStats::kTickBuckets.size()) out << ServerStats::kTickBuckets[i];
        else out << "+Inf";
        out << "\"} " << below << "\n";
    }
    // Converted to double before dividing, as integer division would drop the fraction: 2500000000
    // ns gives 2.5 s. The count reuses the running total instead of reading the counters again, so
    // it equals the +Inf bucket, as the format demands, even if a tick ends meanwhile.
    out << "velmora_tick_seconds_sum " << static_cast<double>(sum(server, &ServerStats::tickNanoseconds)) / 1e9 << "\n"
        << "velmora_tick_seconds_count " << below << "\n";
    out << "# HELP velmora_directory_operations_total Requests sent to the fleet's room directory (0 without a fleet).\n"
        << "# TYPE velmora_directory_operations_total counter\nvelmora_directory_operations_total "
        << server.directoryOperations() << "\n"
        << "# HELP velmora_directory_failures_total Of them, those that failed (the directory down or broken).\n"
        << "# TYPE velmora_directory_failures_total counter\nvelmora_directory_failures_total "
        << server.directoryFailures() << "\n";
    std::string why;
    out << "# HELP velmora_directory_reachable 1 while the room directory answers.\n"
        << "# TYPE velmora_directory_reachable gauge\nvelmora_directory_reachable "
        << (server.directoryReachable() ? 1 : 0) << "\n";
    return out.str();
}

// The reason is written only when the result is false; on true the caller's string keeps what it
// held. A stop is looked for first, so a stopping server says so even when its directory is also
// out of reach.
bool serverHealthy(const ShardedServer& server, std::string& why) {
    // One stopping shard makes the whole process unhealthy, because the rooms it holds are served
    // by no other shard here.
    for (int i = 0; i < server.shards(); ++i)
        if (server.shard(i).stopRequested()) {
            why = "stopping";
            return false;
        }
    if (!server.directoryReachable()) {
        why = "the room directory cannot be reached";
        return false;
    }
    return true;
}

} // namespace vel
