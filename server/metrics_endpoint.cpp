/*
 * Serves two read-only HTTP paths from one background thread. start() binds a listening socket and
 * only then launches the thread; serve() polls and accepts, handle() reads as far as the blank
 * line that ends the headers, and answer() builds the whole reply from the request line alone.
 * Connections are taken strictly one after another, so a slow client holds up the next one.
 */
#include "server/metrics_endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vel {
namespace {

constexpr size_t kMaxRequestBytes = 8192;  // a request line and headers; more is no scraper's
constexpr int kReadMillis = 1000;          // what one connection may take to send its request

std::string response(int code, const char* reason, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

MetricsEndpoint::MetricsEndpoint(Text metrics, Health health) : metrics_(std::move(metrics)), health_(std::move(health)) {}

MetricsEndpoint::~MetricsEndpoint() { stop(); }

bool MetricsEndpoint::start(const std::string& host, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        error = "metrics: bad address " + host + ": " + gai_strerror(rc);
        return false;
    }
    // A host name may resolve to several addresses, IPv4 and IPv6; the first one that binds and
    // listens is kept and ends the loop.
    for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Without this a restart can fail to bind while connections of the previous run linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 16) == 0) {
            listenFd_ = fd;
        } else {
            error = "metrics: cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (listenFd_ < 0) return false;
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Read back from the socket because port 0 lets the kernel choose; port() then reports the
    // real number.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    // Cleared before the thread exists: a stop() leaves the flag set, and serve() would return at
    // once on a second start.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void MetricsEndpoint::stop() {
    stop_ = true;
    // The thread is joined before the descriptor is closed, so serve() never polls a closed or
    // reused number. A second call finds nothing to join or close.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

void MetricsEndpoint::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 200 ms timeout is how an idle thread gets to see stop_; nothing else wakes it.
        if (poll(&p, 1, 200) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        handle(fd);
        close(fd);
    }
}

void MetricsEndpoint::handle(int fd) const {
    std::string request;
    // One deadline covers the whole request, so a client sending a byte at a time gains no extra
    // time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadMillis);
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || request.size() >= kMaxRequestBytes) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
        char buf[1024];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<size_t>(n));
    }
    const std::string out = answer(request.substr(0, request.find_first_of("\r\n")));
    size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would by default
        // end the process.
        ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

std::string MetricsEndpoint::answer(const std::string& requestLine) const {
    const size_t sp1 = requestLine.find(' ');
    // For "GET /metrics?x=1 HTTP/1.1" the spaces are at 3 and 16, which gives the path
    // "/metrics?x=1", cut to "/metrics" at the question mark. A line without two spaces gets a
    // 400.
    const size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return response(400, "Bad Request", "text/plain", "bad request\n");
    const std::string method = requestLine.substr(0, sp1);
    std::string path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    path = path.substr(0, path.find('?'));
    if (method != "GET" && method != "HEAD") return response(405, "Method Not Allowed", "text/plain", "GET only\n");
    std::string body;
    if (path == "/metrics") {
        body = metrics_();
        return response(200, "OK", "text/plain; version=0.0.4; charset=utf-8", method == "HEAD" ? "" : body);
    }
    if (path == "/healthz") {
        std::string why;
        if (health_(why)) return response(200, "OK", "text/plain", "ok\n");
        return response(503, "Service Unavailable", "text/plain", why + "\n");
    }
    return response(404, "Not Found", "text/plain", "/metrics or /healthz\n");
}

} // namespace vel
