// velmora-server's HTTP endpoint for operators (metricsPort): /metrics in the Prometheus text
// format and /healthz. A thread of its own accepts one connection at a time, reads at most one
// small GET request from it within a second and closes it after the answer: a scraper's load,
// not a web server's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vel {

class MetricsEndpoint {
public:
    // Both are called on the endpoint's thread, so they must only read what other threads may
    // change (atomics, or state behind a lock). health returns false with the reason in `why`.
    using Text = std::function<std::string()>;
    using Health = std::function<bool(std::string& why)>;

    MetricsEndpoint(Text metrics, Health health);
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    // Binds host:port (0 picks a free port) and starts the thread; false with `error` when it cannot.
    bool start(const std::string& host, uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    void stop();

    // The answer to one request line ("GET /metrics HTTP/1.1"), status line and headers included.
    std::string answer(const std::string& requestLine) const;

private:
    void serve();
    void handle(int fd) const;

    Text metrics_;
    Health health_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace vel
