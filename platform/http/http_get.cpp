/*
 * Runs one blocking GET on a fresh libcurl handle: it checks the request, sets the options,
 * performs the transfer and maps the outcome to one HttpResult. A Transfer on the calling thread's
 * stack links httpGet to its two callbacks. They run inside curl_easy_perform on that same thread,
 * so its fields need no lock; only the stop token is signalled from elsewhere.
 */
#include "platform/http/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vel {
namespace {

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
    // The body never exceeds maxBody, so this subtraction cannot wrap, while adding n to the size
    // could. With maxBody 10 and 8 bytes held, a chunk of 3 is over the 2 left and is refused
    // whole.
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

// rfind from position 0 can match only at the start, so the rest of the string is not searched.
// The comparison is case-sensitive.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Worker threads may make their first request together; call_once lets one initialise libcurl
// while the others wait for it to finish.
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

HttpResult httpGet(const HttpRequest& request, std::stop_token stop) {
    if (!startsWith(request.url, "http://") && !startsWith(request.url, "https://"))
        return fail(HttpStatus::BadRequest, "not an http(s) address: '" + request.url.substr(0, 200) + "'");
    // libcurl reads 0 as its own default connect time-out and as no total limit, so zero must not
    // reach it.
    if (request.connectTimeout.count() <= 0 || request.totalTimeout.count() <= 0)
        return fail(HttpStatus::BadRequest, "time-outs must be positive");
    if (stop.stop_requested()) return fail(HttpStatus::Stopped, "stopped before the start");
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail(HttpStatus::NetworkError, "libcurl could not make a handle");

    Transfer t;
    t.maxBody = request.maxBodyBytes;
    t.stop = stop;
    // Zeroed so that an empty text means libcurl wrote no detail; the general text for the result
    // code is then used.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    // Refused early when the server announces the size; the write callback catches the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // libcurl calls the progress function only with this off; without it a stop would go unnoticed
    // while no body data arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

    CURLcode rc = curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    std::string why = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(rc));

    // The order of these checks matters: a callback that aborts leaves only a general write or
    // abort code in rc, which would otherwise end as NetworkError. A stop wins even over a
    // transfer that has just completed.
    if (stop.stop_requested()) return fail(HttpStatus::Stopped, "stopped", code);
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return fail(HttpStatus::BodyTooLarge,
                    "body larger than " + std::to_string(request.maxBodyBytes) + " bytes", code);
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(HttpStatus::Timeout, why, code);
    if (rc != CURLE_OK) return fail(HttpStatus::NetworkError, why, code);
    // A redirect that is not followed also ends here: with maxRedirects 0, a 302 gives HttpError
    // with code 302.
    if (code < 200 || code > 299) return fail(HttpStatus::HttpError, "HTTP status " + std::to_string(code), code);
    HttpResult r;
    r.status = HttpStatus::Ok;
    r.httpCode = code;
    r.body = std::move(t.body);
    return r;
}

} // namespace vel
