// The browser build has no HTTP client of its own: a page's fetch runs outside the frame and
// the one caller, the update check, is left out there (httpAvailable() is false).
#include "platform/http/http_get.h"

#include <atomic>

namespace vel {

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
