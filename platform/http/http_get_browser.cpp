// The browser build has no HTTP client of its own: a page's fetch runs outside the frame and
// the one caller, the update check, is left out there (httpAvailable() is false).
#include "platform/http/http_get.h"

#include <atomic>

namespace vel {

const char* httpStatusName(HttpStatus s) {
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

bool httpAvailable() { return false; }

bool httpAddressAllowed(std::string_view) { return false; }

HttpResult httpGet(const HttpRequest&, std::stop_token) {
    HttpResult r;
    r.status = HttpStatus::NetworkError;
    r.error = "no HTTP client in the browser build";
    return r;
}

uint64_t httpGetsStarted() { return 0; }

} // namespace vel
