/*
 * Relays datagrams between clients and one server over loopback, holding back, dropping or
 * doubling them on the way. A client is known by its source address and gets an upstream socket of
 * its own, so a reply's socket tells whom it is for. What arrives is judged, queued with a due
 * time, and sent when the loop reaches that time. Sockets, clients and queue belong to the thread
 * in the loop; stop and blackout commands come in through atomics, and the counters go out under a
 * mutex. Starting must succeed before the loop does any work.
 */
#include "tools/udp-proxy/udp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>
#include <random>

namespace velproxy {

namespace {

using Clock = std::chrono::steady_clock;
// Stands for no end and for no blackout: as a start it is a moment the clock does not reach.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// Above the largest UDP payload over IPv4, so a read is not cut short.
constexpr size_t kMaxDatagram = 65536;
// Datagrams held back at once; past this a burst is dropped (counted as lost) rather than
// growing without bound behind a long delay.
constexpr size_t kMaxPending = 1 << 16;
// ms the loop sleeps at most, so a stop or a command is seen soon.
constexpr int64_t kMaxWaitNs = 20'000'000;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t toNs(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

std::string checkLink(const LinkImpairment& l, const char* name) {
    auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    if (bad(l.delayMs)) return std::string(name) + " delay must be a number of ms >= 0";
    if (bad(l.jitterMs)) return std::string(name) + " jitter must be a number of ms >= 0";
    if (bad(l.lossPercent) || l.lossPercent > 100) return std::string(name) + " loss must be 0..100 %";
    if (bad(l.duplicatePercent) || l.duplicatePercent > 100) return std::string(name) + " duplicates must be 0..100 %";
    return {};
}

} // namespace

std::string validate(const ProxyConfig& c) {
    if (c.serverPort == 0) return "the server port is missing";
    if (std::string e = checkLink(c.up, "upstream"); !e.empty()) return e;
    if (std::string e = checkLink(c.down, "downstream"); !e.empty()) return e;
    for (const Blackout& b : c.blackouts)
        if (!std::isfinite(b.startSeconds) || b.startSeconds < 0 || !std::isfinite(b.durationSeconds) ||
            b.durationSeconds <= 0)
            return "a blackout needs a start >= 0 s and a length > 0 s";
    if (!std::isfinite(c.runSeconds) || c.runSeconds < 0) return "the run time must be >= 0 s";
    if (c.maxClients < 1) return "at least one client must be allowed";
    return {};
}

struct UdpProxy::Impl {
    enum Direction { kUp, kDown };
    struct Client {
        sockaddr_in address{};
        int upstream = -1;  // connected to the server
    };
    struct Pending {
        int64_t due;
        uint64_t order;  // equal due times leave in arrival order
        Direction direction;
        // An index, not a pointer, since `clients` can move when it grows; clients are not
        // removed, so it stays valid.
        size_t client;
        std::string data;
        // With std::greater this puts the earliest due time on top of the queue; of two due at
        // 100, order 3 leaves before order 7.
        bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
    };

    ProxyConfig config;
    int listenFd = -1;
    uint16_t port = 0;
    std::vector<Client> clients;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    uint64_t order = 0;
    std::mt19937_64 random;
    std::vector<std::pair<int64_t, int64_t>> timedBlackouts;  // [from, until) on the steady clock, ns
    std::atomic<bool> stop{false};
    std::atomic<int64_t> commandFrom{kNever}, commandUntil{kNever};

    mutable std::mutex statsMutex;
    // Per direction, received + duplicated = lost + blacked out + delivered + still queued.
    ProxyStats stats;

    // `random` reads `config`, so `config` has to stay declared before it. A seed repeats the
    // sequence of draws, but which datagram meets which draw depends on arrival order.
    explicit Impl(ProxyConfig c) : config(std::move(c)), random(config.seed) {}
    ~Impl() {
        for (Client& c : clients)
            if (c.upstream >= 0) close(c.upstream);
        if (listenFd >= 0) close(listenFd);
    }

    bool dead(int64_t t) const {
        if (t >= commandFrom.load() && t < commandUntil.load()) return true;
        for (auto [from, until] : timedBlackouts)
            if (t >= from && t < until) return true;
        return false;
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); }
    // 0 draws nothing and so leaves the random sequence alone; 100 always hits, because the draw
    // stays below 100.
    bool chance(double percent) { return percent > 0 && uniform(0, 100) < percent; }

    int64_t delayNs(const LinkImpairment& l) {
        double ms = l.delayMs;
        // Drawn per queued datagram, so a later one can overtake: at 50±10 ms, one entering at 0
        // with 60 leaves after one entering at 5 with 45. A sum below zero becomes no delay.
        if (l.jitterMs > 0) ms += uniform(-l.jitterMs, l.jitterMs);
        return toNs(std::max(0.0, ms) / 1000.0);
    }

    DirectionStats& side(Direction d) { return d == kUp ? stats.up : stats.down; }

    // A datagram entered the link at `t`.
    void accept(Direction d, size_t client, std::string data, int64_t t) {
        const LinkImpairment& l = d == kUp ? config.up : config.down;
        std::lock_guard lock(statsMutex);
        DirectionStats& s = side(d);
        ++s.received;
        if (dead(t)) {
            ++s.blackedOut;
            return;
        }
        if (chance(l.lossPercent) || pending.size() >= kMaxPending) {
            ++s.lost;
            return;
        }
        if (chance(l.duplicatePercent)) {
            ++s.duplicated;
            // The extra copy draws its own delay, so the two can leave apart and in either order.
            pending.push({t + delayNs(l), order++, d, client, data});
        }
        pending.push({t + delayNs(l), order++, d, client, std::move(data)});
    }

    int clientOf(const sockaddr_in& from) {
        for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i].address.sin_addr.s_addr == from.sin_addr.s_addr &&
                clients[i].address.sin_port == from.sin_port)
                return static_cast<int>(i);
        if (static_cast<int>(clients.size()) >= config.maxClients) return -1;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return -1;
        sockaddr_in server = loopback(config.serverPort);
        // Connecting a UDP socket fixes its peer: other senders' datagrams are filtered out and a
        // plain send suffices. Non-blocking matters because reads go on until the socket is empty.
        if (!setNonBlocking(fd) || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            close(fd);
            return -1;
        }
        clients.push_back({from, fd});
        std::lock_guard lock(statsMutex);
        ++stats.clients;
        return static_cast<int>(clients.size() - 1);
    }

    void readClients(std::string& buffer) {
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(listenFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            // 0 is an empty datagram, not an end, and is relayed like the others.
            if (n < 0) return;  // EAGAIN, or an error the next poll reports again
            int c = clientOf(from);
            if (c < 0) {
                std::lock_guard lock(statsMutex);
                ++stats.refused;
                continue;
            }
            accept(kUp, static_cast<size_t>(c), std::string(buffer.data(), static_cast<size_t>(n)), nowNs());
        }
    }

    void readServer(size_t c, std::string& buffer) {
        for (;;) {
            ssize_t n = recv(clients[c].upstream, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                // A refused datagram (no server yet) is reported on the next read: read on.
                if (errno == ECONNREFUSED) continue;
                return;
            }
            accept(kDown, c, std::string(buffer.data(), static_cast<size_t>(n)), nowNs());
        }
    }

    void deliverDue(int64_t t) {
        while (!pending.empty() && pending.top().due <= t) {
            // top() is const, yet the payload should be moved, not copied. Moving leaves `due` and
            // `order` as they were, so the heap comparisons in pop() still hold.
            Pending p = std::move(const_cast<Pending&>(pending.top()));
            pending.pop();
            // Checked again on the way out: a datagram entering at 9.98 s with 50 ms delay dies in
            // a blackout that begins at 10 s.
            bool isDead = dead(t);
            {
                std::lock_guard lock(statsMutex);
                if (isDead) ++side(p.direction).blackedOut;
                else ++side(p.direction).delivered;
            }
            if (isDead) continue;
            const Client& c = clients[p.client];
            if (p.direction == kUp) {
                (void)send(c.upstream, p.data.data(), p.data.size(), 0);
            } else {
                (void)sendto(listenFd, p.data.data(), p.data.size(), 0,
                             reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address);
            }
        }
    }
};

UdpProxy::UdpProxy(ProxyConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
UdpProxy::~UdpProxy() = default;

bool UdpProxy::start(std::string& error) {
    Impl& m = *impl_;
    if (m.listenFd >= 0) {
        error = "already started";
        return false;
    }
    error = validate(m.config);
    if (!error.empty()) return false;
    m.listenFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (m.listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in a = loopback(m.config.listenPort);
    if (bind(m.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !setNonBlocking(m.listenFd)) {
        // Built before close, which may change errno. Resetting the descriptor then lets a later
        // start try again.
        error = "cannot listen on 127.0.0.1:" + std::to_string(m.config.listenPort) + ": " + std::strerror(errno);
        close(m.listenFd);
        m.listenFd = -1;
        return false;
    }
    socklen_t len = sizeof a;
    getsockname(m.listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    m.port = ntohs(a.sin_port);
    // Blackouts count from here, while the run time counts from the start of the loop.
    const int64_t t0 = nowNs();
    for (const Blackout& b : m.config.blackouts)
        m.timedBlackouts.emplace_back(t0 + toNs(b.startSeconds), t0 + toNs(b.startSeconds + b.durationSeconds));
    return true;
}

uint16_t UdpProxy::port() const { return impl_->port; }

// Blocks until a stop or the end of the run time; datagrams still queued then are not sent.
void UdpProxy::run() {
    Impl& m = *impl_;
    if (m.listenFd < 0) return;
    const int64_t end = m.config.runSeconds > 0 ? nowNs() + toNs(m.config.runSeconds) : kNever;
    std::string buffer(kMaxDatagram, '\0');
    std::vector<pollfd> fds;
    while (!m.stop.load()) {
        int64_t t = nowNs();
        if (t >= end) break;
        m.deliverDue(t);
        int64_t wait = std::min(kMaxWaitNs, end - t);
        // A datagram due in 3 ms shortens the 20 ms wait to 3; one overdue makes it 0.
        if (!m.pending.empty()) wait = std::min(wait, std::max<int64_t>(0, m.pending.top().due - t));
        // Rebuilt each turn as clients join; slot 0 listens and slot i is client i - 1.
        fds.assign(1, pollfd{m.listenFd, POLLIN, 0});
        for (const Impl::Client& c : m.clients) fds.push_back(pollfd{c.upstream, POLLIN, 0});
        // ppoll takes nanoseconds, where poll would hold the delays to whole milliseconds.
        timespec ts{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        int ready = ppoll(fds.data(), fds.size(), &ts, nullptr);
        if (ready <= 0) continue;
        // Each client's upstream before the new clients the listening socket may add.
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) m.readServer(i - 1, buffer);
        if (fds[0].revents) m.readClients(buffer);
    }
}

void UdpProxy::requestStop() { impl_->stop.store(true); }

void UdpProxy::beginBlackout(double seconds) {
    const int64_t t = nowNs();
    // End before start, so the loop does not pair the new start with an old end. A negative length
    // lasts until endBlackout.
    impl_->commandUntil.store(seconds < 0 ? kNever : t + toNs(seconds));
    impl_->commandFrom.store(t);
}

void UdpProxy::endBlackout() {
    // Start first: that alone empties the window, whereas clearing the end first would briefly
    // make it endless. Timed blackouts are not touched.
    impl_->commandFrom.store(kNever);
    impl_->commandUntil.store(kNever);
}

ProxyStats UdpProxy::stats() const {
    std::lock_guard lock(impl_->statsMutex);
    return impl_->stats;
}

} // namespace velproxy
