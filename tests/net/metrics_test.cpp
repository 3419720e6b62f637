// The operators' endpoint: /metrics read back through a parser of the Prometheus text format
// (every sample has a declared family, well-formed labels and a number), /healthz, and the
// answers to requests that are none of those.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "net_harness.h"
#include "server/metrics_endpoint.h"
#include "server/server_metrics.h"
#include "server/sharded_server.h"

namespace {

using namespace nettest;

// Scrapes a metrics endpoint over real loopback sockets and checks what comes back. A request goes
// out as raw bytes and the answer is read until the connection closes; the headers are then cut
// off and the parser turns the rest into a map of values, failing the running test at a malformed
// line without stopping it. One test brings up a sharded server, an endpoint whose callbacks refer
// to it, and two clients, in that order, and takes down the endpoint before the server. The other
// uses stub callbacks and no game server.
std::string get(uint16_t port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    // With MSG_NOSIGNAL, a connection the endpoint has already closed makes send fail instead of
    // raising SIGPIPE, which would end the whole test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // The loop ends at an orderly close (0) or an error such as a reset (-1), keeping what arrived
    // before it. It relies on the endpoint closing after its answer, since no receive timeout is
    // set here.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

// The text format, strictly: "# HELP name text", "# TYPE name counter|gauge|...", and samples
// "name{label="value",...} number" whose family was declared before them (a histogram's with
// its suffixes). Fails the test on
// any other line; returns each sample's value by its name and labels.
std::map<std::string, double> parsePrometheus(const std::string& text) {
    static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
    static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped))");
    // Group 1 is the name, group 2 the whole label block with its braces (empty when there is
    // none) and group 7 the number; the groups between serve only repetition, so a new group
    // before the number shifts the index read below.
    static const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\.)*"(,[a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\.)*")*)?\})? ([-+]?[0-9.eE+-]+|NaN|[-+]Inf))");
    std::map<std::string, std::string> types;
    std::map<std::string, double> samples;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (std::regex_match(line, m, help)) continue;
        if (std::regex_match(line, m, type)) {
            EXPECT_EQ(types.count(m[1]), 0u) << "line " << lineNo << ": a second TYPE for " << m[1];
            types[m[1]] = m[2];
            continue;
        }
        if (!std::regex_match(line, m, sample)) {
            ADD_FAILURE() << "line " << lineNo << " is not in the text format: '" << line << "'";
            continue;
        }
        // A histogram's samples are its family's name with _bucket, _sum or _count.
        std::string family = m[1];
        // For "velmora_tick_seconds_bucket" the base is "velmora_tick_seconds", taken as the
        // family if it was declared a histogram. A name with a TYPE of its own is left whole, and
        // once the base is taken the remaining suffixes no longer apply.
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const std::string sfx = suffix;
            const std::string base = family.size() > sfx.size() ? family.substr(0, family.size() - sfx.size()) : "";
            if (!types.count(family) && family.ends_with(sfx) && types.count(base) && types[base] == "histogram") {
                family = base;
                if (sfx == "_bucket") {
                    EXPECT_NE(std::string(m[2]).find("le=\""), std::string::npos) << line;
                }
            }
        }
        EXPECT_EQ(types.count(family), 1u) << "line " << lineNo << ": " << m[1] << " has no TYPE before it";
        // The lookup adds an empty type for an undeclared family, so only its first sample is
        // reported as lacking a TYPE.
        if (types[family] == "counter") {
            EXPECT_NE(std::string(m[1]).find("_total"), std::string::npos) << m[1];
        }
        // The label block is kept exactly as written, so a lookup must give the labels in the
        // order the endpoint prints them.
        const std::string key = std::string(m[1]) + std::string(m[2]);
        EXPECT_EQ(samples.count(key), 0u) << "line " << lineNo << ": " << key << " twice";
        samples[key] = std::stod(m[7]);
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends with a line feed";
    return samples;
}

TEST(Metrics, TheCountersOfAServerWithPlayersInTheTextFormat) {
    vel::ServerConfig c = testConfig();
    vel::ShardedServer server(c, 2);
    ASSERT_TRUE(server.start());
    // Both callbacks hold the server by reference, so it has to outlive the running endpoint.
    vel::MetricsEndpoint endpoint([&] { return vel::prometheusText(server); },
                                  [&](std::string& why) { return vel::serverHealthy(server, why); });
    std::string error;
    ASSERT_TRUE(endpoint.start("127.0.0.1", 0, error)) << error;

    const uint16_t port = clientPortOf(server.shard(0));
    Client a("A", port), b("B", port);
    std::vector<Client*> all{&a, &b};
    ASSERT_TRUE(connect(all, a));
    ASSERT_TRUE(connect(all, b));
    ASSERT_TRUE(a.rc->joinOrCreateRoom("DriveGround"));
    // Waiting until the join has completed settles the figures before the scrape: two players
    // connected, one room.
    ASSERT_TRUE(pumpUntil(all, [&] { return a.rc->inRoom(); }));

    const std::string response = get(endpoint.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    // rfind with position 0 can match only at the start, which makes it a prefix test. It is an
    // ASSERT because everything below needs a proper body.
    ASSERT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    auto samples = parsePrometheus(body(response));
    EXPECT_EQ(samples["velmora_players"], 2);
    EXPECT_EQ(samples["velmora_rooms"], 1);
    EXPECT_EQ(samples["velmora_shards"], 2);
    EXPECT_GE(samples["velmora_connections_total"], 2);
    // At least three: a hello from each client and one join.
    EXPECT_GE(samples["velmora_messages_in_total"], 3);
    EXPECT_EQ(samples["velmora_directory_reachable"], 1);
    EXPECT_EQ(samples["velmora_websocket_peers"], nettest::testTransport() == vel::NetTransport::WebSocket ? 2 : 0);
    // count asks whether the labelled sample is there at all; operator[] would insert a missing
    // one as 0.
    EXPECT_EQ(samples.count("velmora_peers_dropped_total{cause=\"kicked\"}"), 1u);
    // Hellos and a join came in, welcomes and the room went out.
    EXPECT_GE(samples["velmora_packets_in_total"], 3);
    EXPECT_GE(samples["velmora_packets_out_total"], 3);
    EXPECT_GT(samples["velmora_packet_bytes_in_total"], samples["velmora_packets_in_total"]);
    EXPECT_GT(samples["velmora_packet_bytes_out_total"], samples["velmora_packets_out_total"]);
    EXPECT_EQ(samples["velmora_directory_operations_total"], 0) << "no fleet here";
    // The tick histogram: cumulative buckets up to +Inf, which is the count.
    double previous = 0;
    // The map orders its keys as text, where "10" comes before "2", so the bounds are sorted again
    // as numbers before neighbouring buckets are compared.
    std::vector<std::pair<double, double>> bounds;  // (le, count)
    for (const auto& [key, value] : samples)
        if (key.rfind("velmora_tick_seconds_bucket{le=\"", 0) == 0 && key.find("+Inf") == std::string::npos)
            bounds.emplace_back(std::stod(key.substr(key.find('"') + 1)), value);
    std::sort(bounds.begin(), bounds.end());
    EXPECT_GE(bounds.size(), 5u);
    for (const auto& [le, count] : bounds) {
        EXPECT_GE(count, previous) << "bucket le=" << le << " holds fewer than the one below it";
        previous = count;
    }
    // previous now holds the count of the highest finite bucket, which +Inf may equal but not fall
    // below.
    const double ticks = samples["velmora_tick_seconds_bucket{le=\"+Inf\"}"];
    EXPECT_GE(ticks, previous);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(samples["velmora_tick_seconds_count"], ticks);
    EXPECT_GT(samples["velmora_tick_seconds_sum"], 0);
    EXPECT_EQ(samples.count("velmora_build_info{version=\"" + std::string(vel::Application::version()) +
                            "\",protocol=\"" + std::to_string(vel::kProtocolVersion) + "\"}"),
              1u);

    EXPECT_EQ(get(endpoint.port(), "GET /healthz HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
    // Asking one of the two shards to stop is enough to turn the health answer to 503.
    server.shard(1).requestStop();
    const std::string stopping = get(endpoint.port(), "GET /healthz HTTP/1.0\r\n\r\n");
    EXPECT_EQ(stopping.rfind("HTTP/1.1 503 ", 0), 0u) << stopping;
    EXPECT_EQ(body(stopping), "stopping\n");
    endpoint.stop();
    server.stop();
}

TEST(Metrics, RequestsThatAreNoneOfItsOwn) {
    vel::MetricsEndpoint endpoint([] { return std::string("m 1\n"); }, [](std::string&) { return true; });
    struct Case {
        const char* line;
        const char* status;
    } cases[] = {
        {"GET /metrics HTTP/1.1", "HTTP/1.1 200 "},     {"GET /metrics?x=1 HTTP/1.1", "HTTP/1.1 200 "},
        {"HEAD /healthz HTTP/1.1", "HTTP/1.1 200 "},    {"GET / HTTP/1.1", "HTTP/1.1 404 "},
        {"POST /metrics HTTP/1.1", "HTTP/1.1 405 "},    {"GET", "HTTP/1.1 400 "},
        {"", "HTTP/1.1 400 "},                          {"GET /../../etc/passwd HTTP/1.1", "HTTP/1.1 404 "},
    };
    // answer() takes the request line directly, so these cases run before the endpoint is started.
    for (const Case& c : cases) EXPECT_EQ(endpoint.answer(c.line).rfind(c.status, 0), 0u) << '"' << c.line << '"';

    // A peer that connects and says nothing, or too much, holds the endpoint a second at most.
    std::string error;
    ASSERT_TRUE(endpoint.start("127.0.0.1", 0, error)) << error;
    // 20000 bytes without a line end get no answer. A failed connection would also give "", so the
    // normal request that follows shows the endpoint is listening and still serves.
    EXPECT_EQ(get(endpoint.port(), std::string(20000, 'x')), "");
    EXPECT_EQ(get(endpoint.port(), "GET /metrics HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 ", 0), 0u);
}

} // namespace
