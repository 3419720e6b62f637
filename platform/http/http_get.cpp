/*
 * Fetches one web page over libcurl, checking each address it visits and bounding both the time
 * and the body size. httpGet loops over redirects itself: for each hop it splits the address,
 * resolves the name through lookUp on a separate thread, hands libcurl the numeric addresses and
 * performs the transfer. One Transfer on the stack links the libcurl callbacks to the loop,
 * carrying the body, its cap and the stop token. Everything runs against a single deadline set
 * before the first hop, so lookups and redirects spend the same budget. Errors are sorted into an
 * HttpStatus only after the loop, where their order matters.
 */
#include "platform/http/http_get.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vel {
namespace {

std::atomic<uint64_t> gGetsStarted{0};

// What the libcurl callbacks share with httpGet. It lives on httpGet's stack, and libcurl holds
// plain pointers to it, so it must stay in place while a transfer runs.
struct Transfer {
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    std::stop_token stop;
};

// Runs for each piece of the body as it arrives. Returning 0 for a stop or an oversized piece
// makes libcurl give up with a write error, so httpGet consults the stop token and tooLarge before
// it looks at the libcurl code.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t.stop.stop_requested()) return 0;
    // The body never grows past maxBody, so the subtraction cannot wrap, while adding n to the
    // size could. With a cap of 10 and 8 bytes held, 2 more are taken and 3 are refused whole.
    if (n > t.maxBody - t.body.size()) {
        t.tooLarge = true;
        return 0;  // anything but n aborts the transfer
    }
    t.body.append(data, n);
    return n;
}

// Any value but 0 makes libcurl abort, which lets a stop end a transfer that receives no data and
// so never reaches onBody.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // libcurl calls this about once a second even while nothing moves.
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The host of an http(s) address: after any user part, before the port, path, query or fragment.
std::string_view hostOf(std::string_view afterScheme) {
    // "user@localhost:8080/a" is cut to "user@localhost:8080", then to "localhost:8080", and at
    // last to "localhost". The path goes first, so that an '@' or ':' in it cannot be taken for
    // part of the authority.
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 host has colons of its own, so it ends at the bracket: "[::1]:8080" gives "[::1]".
    // Without a closing bracket the host is empty, which httpAddressAllowed refuses.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

using Clock = std::chrono::steady_clock;

std::mutex gLookupMutex;
HttpNameLookup gLookup;  // guarded by gLookupMutex; empty: systemLookup

bool systemLookup(const std::string& host, std::vector<std::string>& addresses, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
        error = gai_strerror(rc);
        return false;
    }
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const void* address = nullptr;
        if (a->ai_family == AF_INET) address = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6) address = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        char text[INET6_ADDRSTRLEN] = {};
        if (!address || !inet_ntop(a->ai_family, address, text, sizeof text)) continue;
        // Duplicates are dropped and the resolver's order of preference is kept.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    if (addresses.empty()) error = "the name has no address";
    return !addresses.empty();
}

// One lookup's outcome, shared by the fetch and the thread that runs the lookup: whichever
// lets go last frees it, so a fetch that stopped waiting leaves nothing dangling behind.
struct LookupState {
    // Guards all the fields below, which the lookup thread writes and the fetch reads.
    std::mutex mutex;
    // The _any kind, because only it can wait on a stop token as well as on a deadline.
    std::condition_variable_any done;
    bool finished = false;
    bool found = false;
    std::vector<std::string> addresses;
    std::string error;
};

// Only Failed comes with an error text and only Found with addresses; the caller words the other
// two itself.
enum class LookupEnd { Found, Failed, Stopped, TimedOut };

// getaddrinfo cannot be stopped, and libcurl's own resolver joins its thread before a stopped
// or timed-out transfer returns: a dead network's resolver held the fetch, and the update
// check's owner joining it, for as long as the system's resolver kept trying. The lookup runs on
// a thread of its own instead, which a stop or the deadline leaves to finish by itself.
LookupEnd lookUp(const std::string& host, Clock::time_point deadline, const std::stop_token& stop,
                 std::vector<std::string>& addresses, std::string& error) {
    HttpNameLookup lookup;
    {
        // The function is copied out under the lock and called without it, so a slow lookup never
        // blocks setHttpNameLookup or another fetch.
        std::lock_guard lock(gLookupMutex);
        lookup = gLookup;
    }
    if (!lookup) lookup = systemLookup;
    auto state = std::make_shared<LookupState>();
    try {
        // Everything is captured by value: the detached thread may outlive this call and the
        // references passed to it.
        std::thread([state, lookup = std::move(lookup), host] {
            std::vector<std::string> found;
            std::string why;
            bool ok = false;
            // An exception leaving a thread's function would end the process, so it is turned into
            // the lookup's error text.
            try {
                ok = lookup(host, found, why);
            } catch (const std::exception& e) {
                why = e.what();
            }
            std::lock_guard lock(state->mutex);
            // A lookup that claims success but gives no address counts as a failure.
            state->found = ok && !found.empty();
            state->addresses = std::move(found);
            state->error = why.empty() ? std::string("the name was not found") : std::move(why);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        error = std::string("no thread for the name lookup: ") + e.what();
        return LookupEnd::Failed;
    }
    std::unique_lock lock(state->mutex);
    // The result is the predicate's, so a lookup that has finished counts even if the stop or the
    // deadline came at the same moment. When it has not, the stop token tells the two causes
    // apart.
    if (!state->done.wait_until(lock, stop, deadline, [&] { return state->finished; }))
        return stop.stop_requested() ? LookupEnd::Stopped : LookupEnd::TimedOut;
    if (!state->found) {
        error = "could not resolve '" + host.substr(0, 200) + "': " + state->error;
        return LookupEnd::Failed;
    }
    addresses = state->addresses;
    return LookupEnd::Found;
}

bool isAddressLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    std::string bare = host;
    // libcurl's URL functions give an IPv6 host in brackets, which inet_pton does not accept.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return inet_pton(AF_INET, bare.c_str(), buffer) == 1 || inet_pton(AF_INET6, bare.c_str(), buffer) == 1;
}

// The host and port an address names ("" when libcurl cannot take it apart).
std::pair<std::string, std::string> hostAndPort(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    char* host = nullptr;
    char* port = nullptr;
    std::pair<std::string, std::string> out;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) out.first = host;
    // The flag fills in the scheme's port when the address names none, 443 for https, because a
    // CURLOPT_RESOLVE entry needs one.
    if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) out.second = port;
    curl_free(host);
    curl_free(port);
    return out;
}

// Other 3xx codes, such as 304, are not followed and end as HttpError.
bool isRedirect(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

void globalInit() {
    // The first fetch on any thread sets libcurl up; fetches that start meanwhile wait for it to
    // finish.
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
    // Counted before any check, so refused requests count too.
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
    // Refused early when the server announces the size; the write callback catches the rest.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // libcurl leaves out the progress callback unless this is 0, and a stalled transfer would then
    // not notice a stop.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

    // Fixed once, before the loop: a chain of slow redirects cannot win fresh time at each hop.
    const Clock::time_point deadline = Clock::now() + request.totalTimeout;
    std::string url = request.url;
    CURLcode rc = CURLE_OK;
    long code = 0;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolved(nullptr, curl_slist_free_all);
    for (int hop = 0;; ++hop) {
        // The name is looked up here (see lookUp), and libcurl is handed the addresses.
        const auto [host, port] = hostAndPort(url);
        const Clock::time_point lookupStart = Clock::now();
        if (!host.empty() && !port.empty() && !isAddressLiteral(host)) {
            std::vector<std::string> addresses;
            std::string why;
            // The lookup gets the connect time-out but no more than what remains in total: with 5
            // s and 10 s, a hop that begins at 7 s may look up until 10 s, not 12.
            switch (lookUp(host, std::min(deadline, lookupStart + request.connectTimeout), stop, addresses, why)) {
            case LookupEnd::Stopped: return fail(HttpStatus::Stopped, "stopped during the name lookup", code);
            case LookupEnd::TimedOut:
                return fail(HttpStatus::Timeout, "time-out looking up '" + host.substr(0, 200) + "'", code);
            case LookupEnd::Failed: return fail(HttpStatus::NetworkError, why, code);
            case LookupEnd::Found: break;
            }
            std::string entry = host + ":" + port + ":";
            for (size_t i = 0; i < addresses.size(); ++i) {
                const bool v6 = addresses[i].find(':') != std::string::npos;
                entry += (i ? "," : "") + (v6 ? "[" + addresses[i] + "]" : addresses[i]);
            }
            // libcurl keeps the pointer without copying the list, so resolved must hold it until
            // the transfer is over.
            resolved.reset(curl_slist_append(nullptr, entry.c_str()));
            curl_easy_setopt(h, CURLOPT_RESOLVE, resolved.get());
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // This must return before the time is handed on, since libcurl reads a time-out of 0 as no
        // limit.
        if (left.count() <= 0) return fail(HttpStatus::Timeout, "time-out across the redirects", code);
        // What the lookup took counts toward the connect time-out.
        const auto connectLeft = request.connectTimeout -
                                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lookupStart);
        // At least 1 ms, because 0 would select libcurl's own long default. With 5000 ms allowed
        // and 1200 spent on the lookup, 3800 remain.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, static_cast<long>(connectLeft.count())));
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // Drops the body of the redirect page before it, which would otherwise lead the final one
        // and use up its cap.
        t.body.clear();
        errorText[0] = 0;
        rc = curl_easy_perform(h);
        code = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        if (rc != CURLE_OK || !isRedirect(code) || stop.stop_requested()) break;
        // Made absolute by libcurl even if the Location was relative. The string belongs to the
        // handle and lasts only until the next transfer, so it is copied into url before looping.
        char* next = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
        if (!next) break;  // a redirect status without a usable Location: its own answer
        // hop counts the redirects already followed: with a limit of 5, six requests may go out,
        // and a redirect in the sixth answer fails.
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

    // The stop and the size come before the libcurl codes, since both abort through a callback and
    // would otherwise pass for network errors. A stop also wins over a transfer that has just
    // completed.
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

// A lookup already under way keeps the copy it took; the new one serves the lookups that begin
// later.
void setHttpNameLookup(HttpNameLookup lookup) {
    std::lock_guard lock(gLookupMutex);
    gLookup = std::move(lookup);
}

uint64_t httpGetsStarted() { return gGetsStarted.load(std::memory_order_relaxed); }

} // namespace vel
