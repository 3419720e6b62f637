#include "platform/http/http_get.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace vel {
namespace {

std::atomic<uint64_t> gGetsStarted{0};

struct Transfer {
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    std::stop_token stop;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.stop.stop_requested()) return 0;
    if (n > t.maxBody - t.body.size()) {
        t.tooLarge = true;
        return 0;  // anything but n aborts the transfer
    }
    t.body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this about once a second even while nothing moves.
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The host of an http(s) address: after any user part, before the port, path, query or fragment.
std::string_view hostOf(std::string_view afterScheme) {
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult fail(HttpStatus s, std::string why, long code = 0) {
    HttpResult r;
    r.status = s;
    r.error = std::move(why);
    r.httpCode = code;
    return r;
}

} // namespace

bool httpAvailable() { return true; }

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

bool httpAddressAllowed(std::string_view url) {
    if (url.size() > 4096) return false;
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7f) return false;  // libcurl would take some of these apart itself
    if (startsWith(url, "https://")) return !hostOf(url.substr(8)).empty();
    if (!startsWith(url, "http://")) return false;
    std::string_view host = hostOf(url.substr(7));
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

HttpResult httpGet(const HttpRequest& request, std::stop_token stop) {
    gGetsStarted.fetch_add(1, std::memory_order_relaxed);
    if (!httpAddressAllowed(request.url))
        return fail(HttpStatus::BadRequest,
                    "not an https:// address (plain http:// only to this machine): '" + request.url.substr(0, 200) + "'");
    if (request.connectTimeout.count() <= 0 || request.totalTimeout.count() <= 0)
        return fail(HttpStatus::BadRequest, "time-outs must be positive");
    if (stop.stop_requested()) return fail(HttpStatus::Stopped, "stopped before the start");
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(HttpStatus::NetworkError, "libcurl could not make a handle");

    Transfer t;
    t.maxBody = request.maxBodyBytes;
    t.stop = stop;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one hop at a time, so that each new address is checked as
    // the first one was: libcurl's own following would take an https page to plain http.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    // Refused early when the server announces the size; the write callback catches the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + request.totalTimeout;
    std::string url = request.url;
    CURLcode rc = CURLE_OK;
    long code = 0;
    for (int hop = 0;; ++hop) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail(HttpStatus::Timeout, "time-out across the redirects", code);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        t.body.clear();
        errorText[0] = 0;
        rc = curl_easy_perform(h);
        code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        if (rc != CURLE_OK || !isRedirect(code) || stop.stop_requested()) break;
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        if (!next) break;  // a redirect status without a usable Location: its own answer
        if (hop >= request.maxRedirects)
            return fail(HttpStatus::HttpError,
                        "more than " + std::to_string(request.maxRedirects) + " redirects", code);
        if (!httpAddressAllowed(next))
            return fail(HttpStatus::BadRequest,
                        "redirected to an address that is not https:// (plain http:// only to this machine): '" +
                            std::string(next).substr(0, 200) + "'",
                        code);
        url = next;
    }
    std::string why = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));

    if (stop.stop_requested()) return fail(HttpStatus::Stopped, "stopped", code);
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return fail(HttpStatus::BodyTooLarge,
                    "body larger than " + std::to_string(request.maxBodyBytes) + " bytes", code);
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(HttpStatus::Timeout, why, code);
    if (rc != CURLE_OK) return fail(HttpStatus::NetworkError, why, code);
    if (code < 200 || code > 299) return fail(HttpStatus::HttpError, "HTTP status " + std::to_string(code), code);
    HttpResult r;
    r.status = HttpStatus::Ok;
    r.httpCode = code;
    r.body = std::move(t.body);
    return r;
}

uint64_t httpGetsStarted() { return gGetsStarted.load(std::memory_order_relaxed); }

} // namespace vel
