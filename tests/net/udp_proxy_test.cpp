// The impairing relay between a client socket and a "server" socket of this test, both on
// 127.0.0.1: what arrives, when, how often and in which order. Counts are bounded and the
// bounds on chance are several standard deviations wide; time bounds are one-sided where a
// loaded machine could only make things later.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tools/udp-proxy/udp_proxy.h"

using velproxy::ProxyConfig;
using velproxy::UdpProxy;

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What the datagrams carry: who sent it, its number and when it left (steady clock, ns).
struct Stamp {
    uint32_t client;
    uint32_t seq;
    int64_t sentNs;
};

struct Arrival {
    Stamp stamp;
    int64_t atNs;
    uint16_t fromPort;
};

int boundSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Reads datagrams on `fd` until stopped, recording each; optionally answers each one at once
// to its sender with a fresh send time (as a server would answer).
class Receiver {
public:
    Receiver(int fd, bool echo) : fd_(fd), echo_(echo), thread_([this] { loop(); }) {}
    ~Receiver() {
        stop_ = true;
        thread_.join();
    }
    std::vector<Arrival> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return arrivals_.size();
    }

private:
    void loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            Stamp s{};
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, &s, sizeof s, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != sizeof s) continue;
            int64_t at = nowNs();
            {
                std::lock_guard lock(mutex_);
                arrivals_.push_back({s, at, ntohs(from.sin_port)});
            }
            if (echo_) {
                s.sentNs = nowNs();
                sendto(fd_, &s, sizeof s, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }
    int fd_;
    bool echo_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

// A server socket, the relay in front of it (on its own thread) and client sockets.
class Link {
public:
    explicit Link(ProxyConfig config, bool echo = false) : serverFd_(boundSocket()) {
        config.serverPort = portOf(serverFd_);
        server_ = std::make_unique<Receiver>(serverFd_, echo);
        proxy_ = std::make_unique<UdpProxy>(config);
        std::string error;
        started_ = proxy_->start(error);
        EXPECT_TRUE(started_) << error;
        if (started_) thread_ = std::thread([this] { proxy_->run(); });
    }
    ~Link() {
        proxy_->requestStop();
        if (thread_.joinable()) thread_.join();
        clients_.clear();
        server_.reset();
        for (int fd : clientFds_) close(fd);
        close(serverFd_);
    }
    UdpProxy& proxy() { return *proxy_; }
    Receiver& server() { return *server_; }
    // A new client socket, its replies recorded.
    Receiver& addClient() {
        int fd = boundSocket();
        clientFds_.push_back(fd);
        return *clients_.emplace_back(std::make_unique<Receiver>(fd, false));
    }
    void send(size_t client, uint32_t seq) {
        Stamp s{static_cast<uint32_t>(client), seq, nowNs()};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(proxy_->port());
        sendto(clientFds_[client], &s, sizeof s, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Sends `n` datagrams from `client`, numbered from `first`, one every `gapUs`.
    void sendPaced(size_t client, uint32_t first, uint32_t n, int gapUs) {
        for (uint32_t i = 0; i < n; ++i) {
            send(client, first + i);
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
        }
    }
    // Waits (bounded) until `r` holds `atLeast` datagrams and then nothing more has come in
    // for `quietMs`.
    static void settle(Receiver& r, size_t atLeast = 0, int quietMs = 500, double maxSeconds = 20) {
        auto end = Clock::now() + std::chrono::duration<double>(maxSeconds);
        while (r.count() < atLeast && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        size_t seen = r.count();
        auto lastChange = Clock::now();
        while (Clock::now() < end && Clock::now() - lastChange < std::chrono::milliseconds(quietMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (size_t n = r.count(); n != seen) {
                seen = n;
                lastChange = Clock::now();
            }
        }
    }

private:
    int serverFd_;
    std::unique_ptr<Receiver> server_;
    std::unique_ptr<UdpProxy> proxy_;
    std::vector<int> clientFds_;
    std::vector<std::unique_ptr<Receiver>> clients_;
    std::thread thread_;
    bool started_ = false;
};

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

int reorders(const std::vector<Arrival>& a) {
    int n = 0;
    for (size_t i = 1; i < a.size(); ++i) n += a[i].stamp.seq < a[i - 1].stamp.seq;
    return n;
}

} // namespace

TEST(UdpProxy, RefusesBadSettings) {
    struct Case {
        const char* what;
        void (*edit)(ProxyConfig&);
    };
    const Case cases[] = {
        {"no server port", [](ProxyConfig& c) { c.serverPort = 0; }},
        {"negative delay", [](ProxyConfig& c) { c.up.delayMs = -1; }},
        {"jitter not a number", [](ProxyConfig& c) { c.down.jitterMs = std::nan(""); }},
        {"loss above 100 %", [](ProxyConfig& c) { c.down.lossPercent = 101; }},
        {"negative duplicates", [](ProxyConfig& c) { c.up.duplicatePercent = -0.5; }},
        {"blackout of no length", [](ProxyConfig& c) { c.blackouts.push_back({1.0, 0.0}); }},
        {"no client allowed", [](ProxyConfig& c) { c.maxClients = 0; }},
    };
    for (const Case& k : cases) {
        ProxyConfig c;
        c.serverPort = 9;
        EXPECT_TRUE(velproxy::validate(c).empty());
        k.edit(c);
        EXPECT_FALSE(velproxy::validate(c).empty()) << k.what;
        UdpProxy p(c);
        std::string error;
        EXPECT_FALSE(p.start(error)) << k.what;
        EXPECT_FALSE(error.empty()) << k.what;
    }
}

// Each direction's delay is its own; jitter spreads the delays over delay ± jitter and lets
// later datagrams overtake earlier ones, and without jitter the order is kept.
TEST(UdpProxy, DelaysEachDirectionWithinItsJitter) {
    struct Case {
        double upMs, upJitter, downMs, downJitter;
    };
    const Case cases[] = {{0, 0, 0, 0}, {40, 0, 10, 0}, {30, 15, 60, 20}};
    constexpr uint32_t kCount = 300;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "up " << k.upMs << "±" << k.upJitter << " down " << k.downMs << "±"
                                        << k.downJitter);
        ProxyConfig c;
        c.up = {k.upMs, k.upJitter, 0, 0};
        c.down = {k.downMs, k.downJitter, 0, 0};
        Link link(c, /*echo=*/true);
        Receiver& client = link.addClient();
        link.sendPaced(0, 0, kCount, 1000);
        Link::settle(client, kCount);
        auto up = link.server().arrivals();
        auto down = client.arrivals();
        ASSERT_EQ(up.size(), kCount);
        ASSERT_EQ(down.size(), kCount);
        for (auto [arrivals, delay, jitter] : {std::tuple{&up, k.upMs, k.upJitter}, {&down, k.downMs, k.downJitter}}) {
            std::vector<double> d;
            for (const Arrival& a : *arrivals) d.push_back(ms(a.atNs - a.stamp.sentNs));
            std::sort(d.begin(), d.end());
            // Never early (the relay counts from when it read the datagram, which is later).
            EXPECT_GE(d.front(), delay - jitter - 0.2);
            // Typically on time: half of them within a loaded machine's generous lateness.
            EXPECT_LE(d[d.size() / 2], delay + jitter + 50);
            if (jitter > 0) {
                // Spread over the range: some near its low end, some near its high end.
                EXPECT_LT(d.front(), delay - jitter / 2 + 5);
                EXPECT_GT(d.back(), delay + jitter / 2);
                EXPECT_GT(reorders(*arrivals), 0);
            } else {
                EXPECT_EQ(reorders(*arrivals), 0);
            }
        }
    }
}

TEST(UdpProxy, LosesAndDuplicatesTheirShare) {
    struct Case {
        double loss, duplicates;
    };
    const Case cases[] = {{0, 0}, {10, 0}, {0, 10}, {20, 5}, {100, 0}};
    constexpr uint32_t kCount = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "loss " << k.loss << " % duplicates " << k.duplicates << " %");
        ProxyConfig c;
        c.up = {0, 0, k.loss, k.duplicates};
        c.seed = 7;
        Link link(c);
        link.addClient();
        link.sendPaced(0, 0, kCount, 300);
        Link::settle(link.server());
        std::set<uint32_t> unique;
        auto arrivals = link.server().arrivals();
        for (const Arrival& a : arrivals) unique.insert(a.stamp.seq);
        const double lost = kCount - static_cast<double>(unique.size());
        const double extra = static_cast<double>(arrivals.size() - unique.size());
        // Five standard deviations of the binomial count either side of its mean.
        auto near = [&](double got, double percent, double of) {
            double p = percent / 100, mean = of * p, sd = std::sqrt(of * p * (1 - p));
            EXPECT_GE(got, mean - 5 * sd - 0.5);
            EXPECT_LE(got, mean + 5 * sd + 0.5);
        };
        near(lost, k.loss, kCount);
        near(extra, k.duplicates, kCount - lost);
        // The relay's own counts tell the same.
        velproxy::ProxyStats s = link.proxy().stats();
        EXPECT_EQ(s.up.received, kCount);
        EXPECT_EQ(s.up.lost, static_cast<uint64_t>(lost));
        EXPECT_EQ(s.up.duplicated, static_cast<uint64_t>(extra));
        EXPECT_EQ(s.up.delivered, arrivals.size());
    }
}

// A dead link drops what enters it and what would leave it while dead, in both directions, and
// carries on afterwards; the datagrams that crossed before it are untouched.
TEST(UdpProxy, CommandedBlackoutDropsWhileDead) {
    ProxyConfig c;
    c.down = {300, 0, 0, 0};  // replies are in flight when the link dies
    Link link(c, /*echo=*/true);
    Receiver& client = link.addClient();
    auto waitFor = [](auto&& done) {
        auto end = Clock::now() + std::chrono::seconds(20);
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    link.sendPaced(0, 0, 20, 200);
    ASSERT_TRUE(waitFor([&] { return link.server().count() == 20; }));
    link.proxy().beginBlackout(-1);  // the 20 replies are still on their way back
    link.sendPaced(0, 100, 20, 200);
    ASSERT_TRUE(waitFor([&] { return link.proxy().stats().up.blackedOut == 20; }));
    ASSERT_TRUE(waitFor([&] { return link.proxy().stats().down.blackedOut == 20; }));
    link.proxy().endBlackout();
    link.sendPaced(0, 200, 20, 200);
    Link::settle(client, 20);
    std::set<uint32_t> atServer, atClient;
    for (const Arrival& a : link.server().arrivals()) atServer.insert(a.stamp.seq);
    for (const Arrival& a : client.arrivals()) atClient.insert(a.stamp.seq);
    EXPECT_EQ(atServer.size(), 40u);
    EXPECT_EQ(atServer.count(100), 0u);
    EXPECT_EQ(atServer.count(200), 1u);
    EXPECT_EQ(atClient.size(), 20u);  // only the replies to the last 20
    EXPECT_EQ(*atClient.begin(), 200u);
}

TEST(UdpProxy, TimedBlackoutEndsByItself) {
    ProxyConfig c;
    c.blackouts = {{0.0, 0.5}};
    Link link(c);
    link.addClient();
    link.sendPaced(0, 0, 10, 1000);  // well inside the first 0.5 s
    // The last datagram is sent well after the end (bounded wait).
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    link.sendPaced(0, 100, 10, 1000);
    Link::settle(link.server(), 10);
    auto arrivals = link.server().arrivals();
    ASSERT_EQ(arrivals.size(), 10u);
    EXPECT_EQ(arrivals.front().stamp.seq, 100u);
    EXPECT_EQ(link.proxy().stats().up.blackedOut, 10u);
}

// Two clients behind one relay reach the server from two addresses, and each gets its own replies.
TEST(UdpProxy, EachClientIsItsOwnPeer) {
    Link link(ProxyConfig{}, /*echo=*/true);
    Receiver& a = link.addClient();
    Receiver& b = link.addClient();
    link.sendPaced(0, 0, 10, 500);
    link.sendPaced(1, 0, 15, 500);
    Link::settle(b, 15);
    Link::settle(a, 10);
    std::set<uint16_t> ports;
    for (const Arrival& x : link.server().arrivals()) ports.insert(x.fromPort);
    EXPECT_EQ(ports.size(), 2u);
    ASSERT_EQ(a.count(), 10u);
    ASSERT_EQ(b.count(), 15u);
    for (const Arrival& x : a.arrivals()) EXPECT_EQ(x.stamp.client, 0u);
    for (const Arrival& x : b.arrivals()) EXPECT_EQ(x.stamp.client, 1u);
    EXPECT_EQ(link.proxy().stats().clients, 2u);
}
