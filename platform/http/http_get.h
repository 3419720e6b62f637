// HTTP GET of a public web page over libcurl. Blocking: call it on a worker thread (the update
// check's), never on a world's main thread. Every outside failure comes back as a result, never
// as an exception; a stop request ends a transfer within about a second, and ends a name lookup
// at once (the lookup is left to finish on its own thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct HttpRequest {
    // Largest body kept by default, bytes (2 MiB): a bigger one fails as BodyTooLarge.
    static constexpr size_t kDefaultMaxBodyBytes = size_t{2} << 20;

    std::string url;                                     // see httpAddressAllowed
    std::chrono::milliseconds connectTimeout{5000};      // until the connection stands; > 0
    std::chrono::milliseconds totalTimeout{10000};       // the whole transfer; > 0
    size_t maxBodyBytes = kDefaultMaxBodyBytes;          // with or without a Content-Length
    int maxRedirects = 5;                                // each hop as url is checked; 0 = none
};

enum class HttpStatus {
    Ok,            // a 2xx answer, its whole body read
    BadRequest,    // an address httpAddressAllowed refuses (also one a redirect names), bad time-outs
    NetworkError,  // no connection, name not found, TLS failure, broken transfer
    Timeout,       // the connect or total time-out passed
    HttpError,     // the server answered with a status outside 200..299
    BodyTooLarge,  // more than maxBodyBytes arrived (or were announced)
    Stopped,       // the stop token asked for it
};

struct [[nodiscard]] HttpResult {
    HttpStatus status = HttpStatus::NetworkError;
    long httpCode = 0;   // the last answer's status code; 0 when none came
    std::string body;    // only for Ok
    std::string error;   // what went wrong, for the log; empty for Ok

    bool ok() const { return status == HttpStatus::Ok; }
};

// A status in words, for log lines.
inline const char* httpStatusName(HttpStatus s) {
    switch (s) {
    case HttpStatus::Ok: return "ok";
    case HttpStatus::BadRequest: return "bad request";
    case HttpStatus::NetworkError: return "network error";
    case HttpStatus::Timeout: return "time-out";
    case HttpStatus::HttpError: return "HTTP error";
    case HttpStatus::BodyTooLarge: return "body too large";
    case HttpStatus::Stopped: return "stopped";
    }
    return "?";
}

// False in a build without an HTTP client (the browser's): every fetch fails there.
bool httpAvailable();

// Where a fetch may go, the first address and every redirect alike: https://, or plain http://
// only to this machine (127.0.0.1, localhost, [::1]), where nobody on the way can change it.
bool httpAddressAllowed(std::string_view url);

// Fetches `request.url`. Never signals (safe on any thread), uses no proxy, keeps the
// certificate checks on, and bounds the body in the write callback, so a chunked body cannot
// grow past the cap either.
HttpResult httpGet(const HttpRequest& request, std::stop_token stop = {});

// How a fetch turns a host name into addresses (numeric text, IPv6 ones without brackets):
// true with at least one address, or false and why. Runs on a thread of its own that a fetch
// leaves behind when it is stopped or runs out of time, so it must own everything it touches.
// The system's resolver (getaddrinfo) unless set; tests set a slow one. Set it while no fetch
// runs; an empty function restores the system's.
using HttpNameLookup = std::function<bool(const std::string& host, std::vector<std::string>& addresses, std::string& error)>;
void setHttpNameLookup(HttpNameLookup lookup);

// How many fetches this process has started (any thread): what the game asked of the outside
// world, for the tests that check it asked nothing.
uint64_t httpGetsStarted();

} // namespace vel
