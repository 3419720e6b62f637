// The update check against a web server of our own on 127.0.0.1 (a free port): the page cut,
// the shown line, and every way the fetch can fail.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "game/services/app_update_checker.h"
#include "platform/core/text.h"
#include "platform/http/http_get.h"
#include "platform/ui/label.h"
#include "services_support.h"

using namespace game;
using servicestest::runUntil;

namespace {

constexpr const char* kNoInternet = "I Think You Are Not Connected To The Internet..!";
constexpr size_t kCap = vel::HttpRequest::kDefaultMaxBodyBytes;
// The page format, as the store's page has it (not the code's own constants).
const std::string kStart =
    R"(<div class="BgcNfc">Current Version</div><span class="htlgb"><div class="IQ1z0d"><span class="htlgb">)";
const std::string kEnd = R"(</span></div></span></div><div class="hAyfc"><div class="BgcNfc">Requires Android</div>)";

std::string listing(std::string_view version) {
    return "<html><body><div class=\"hAyfc\">" + kStart + std::string(version) + kEnd + "</div></body></html>";
}

// Whether a text holds a C0 control character, DEL, or a C1 control (UTF-8).
bool holdsControl(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9f) return true;
    }
    return false;
}

// Serves /page (settable), /status500, /slow (answers after 5 s or at shutdown), /sized?n=N
// (N bytes with a Content-Length) and /chunked?n=N (a listing of 2.4 padded to N bytes, in
// chunks, with no length).
class PageServer {
public:
    PageServer() {
        server_.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mu_);
            res.set_content(page_, "text/html");
        });
        // /redirect?to=URL, and /hops?n=N: N more redirects before the page.
        server_.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"), 302);
        });
        server_.Get("/hops", [](const httplib::Request& req, httplib::Response& res) {
            int n = std::stoi(req.get_param_value("n"));
            res.set_redirect(n > 0 ? "/hops?n=" + std::to_string(n - 1) : "/page", 302);
        });
        server_.Get("/status500", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(listing("2.4"), "text/html");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mu_);
            cv_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_; });
            res.set_content(listing("2.4"), "text/html");
        });
        server_.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'a'), "text/html");
        });
        // Padding first, the listing last: only a body read to its end finds the version.
        server_.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            auto body = std::make_shared<std::string>(listing("2.4"));
            size_t total = std::max(body->size(), size_t{std::stoul(req.get_param_value("n"))});
            body->insert(0, total - body->size(), ' ');
            res.set_chunked_content_provider("text/html", [body](size_t offset, httplib::DataSink& sink) {
                size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
                if (!sink.write(body->data() + offset, n)) return false;
                if (offset + n >= body->size()) sink.done();
                return true;
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~PageServer() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
    }
    bool started() const { return port_ > 0; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    void setPage(std::string page) {
        std::lock_guard lock(mu_);
        page_ = std::move(page);
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::string page_;
};

// A checker in a world of its own, started on `url` with the app at `appVersion`.
struct CheckWorld {
    // The fields are filled in before the frame at the end, because that frame starts the check
    // with them. Once constructed, the label reads "Checking ..." and the worker may already be
    // fetching.
    CheckWorld(const std::string& url, const std::string& appVersion, double timeout = 10, uint64_t seed = 7) {
        vel::WorldConfig c;
        c.name = "update";
        c.seed = seed;
        world = std::make_unique<vel::World>(c);
        world->log().startCapture(vel::LogLevel::Debug);
        vel::SceneObject& o = world->create("AppUpdateChecker");
        label = &world->create("txtUpdateInfo").add<vel::Label>();
        checker = &o.add<AppUpdateChecker>();
        checker->txtUpdateInfo = label;
        checker->storeListingUrl = url;
        checker->appVersion = appVersion;
        checker->timeout = timeout;
        world->runFrame(servicestest::kFrame);
    }
    // Runs frames until the line changed from "Checking ..."; the line then.
    std::string result(double seconds = 8) {
        // If the time runs out the text is still "Checking ...", so the caller's comparison fails
        // with that line instead of the test hanging.
        runUntil(*world, [&] { return label->text != "Checking ..."; }, seconds);
        return label->text;
    }

    // Owns the objects behind the two pointers below, which dangle once the world or their object
    // is destroyed.
    std::unique_ptr<vel::World> world;
    vel::Label* label = nullptr;
    AppUpdateChecker* checker = nullptr;
};

bool isGreeting(const std::string& s) {
    static const std::set<std::string> greetings{"WoW", "VELMORA", "Ride It !", "Let's Ride !", ":)"};
    return greetings.count(s) != 0;
}

// A name lookup that hangs (a dead network's resolver) until released, for fetches of any host
// but this machine's. Everything it touches is shared: a fetch that stopped waiting leaves the
// lookup's thread running with it.
class HangingLookup {
public:
    HangingLookup() {
        vel::setHttpNameLookup([gate = gate_](const std::string& host, std::vector<std::string>& out, std::string& error) {
            if (host == "localhost") {
                out = {"127.0.0.1"};
                return true;
            }
            std::unique_lock lock(gate->mutex);
            gate->started = true;
            gate->changed.notify_all();
            // Bounded, so that a fetch which does wait for it still ends.
            gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return gate->released; });
            gate->returned = true;
            error = "no answer";
            return false;
        });
    }
    ~HangingLookup() {
        release();
        vel::setHttpNameLookup({});
    }
    // Whether a lookup started (waiting up to `seconds` for one).
    bool started(double seconds) {
        std::unique_lock lock(gate_->mutex);
        return gate_->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return gate_->started; });
    }
    bool returned() {
        std::lock_guard lock(gate_->mutex);
        return gate_->returned;
    }
    void release() {
        std::lock_guard lock(gate_->mutex);
        gate_->released = true;
        gate_->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, released = false, returned = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace

TEST(UpdateCheck, WithoutAListingAddressItAsksNothingAndShowsNothing) {
    const uint64_t before = vel::httpGetsStarted();
    CheckWorld w("", "0.1.0");
    for (int i = 0; i < 30; ++i) w.world->runFrame(servicestest::kFrame);
    EXPECT_EQ(w.label->text, "");
    EXPECT_FALSE(w.checker->Tu.joinable()) << "a worker was started";
    EXPECT_EQ(vel::httpGetsStarted(), before);
}

TEST(UpdateCheck, CutsTheTextBetweenTheLastMarkersAsItIs) {
    const std::string start = kStart, end = kEnd;
    struct Case {
        const char* what;
        std::string page;
        std::optional<std::string> version;
    } cases[] = {
        {"plain", listing("2.4"), "2.4"},
        {"whitespace kept", listing(" 2.4\n"), " 2.4\n"},
        {"empty between the markers", listing(""), ""},
        {"last start marker wins", start + "1.0" + end + listing("2.4"), "2.4"},
        {"last end marker wins", start + "2.4" + end + "x" + end, "2.4" + end + "x"},
        {"no start marker", "<html>" + end + "</html>", std::nullopt},
        {"no end marker", "<html>" + start + "2.4</html>", std::nullopt},
        {"end marker only before the start", end + start + "2.4", std::nullopt},
        {"start marker cut short", start.substr(0, start.size() - 1) + "2.4" + end, std::nullopt},
        {"too long for a version", listing(std::string(AppUpdateChecker::kMaxVersionBytes + 1, '9')), std::nullopt},
        {"empty page", "", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(AppUpdateChecker::cutVersion(c.page), c.version) << c.what;
}

TEST(UpdateCheck, ShowsTheLineForWhatTheStorePageSays) {
    PageServer server;
    ASSERT_TRUE(server.started());
    struct Case {
        const char* what;
        std::string path;
        std::string page;
        std::string appVersion;
        std::string line;  // empty: one of the greetings
        bool connected;
    } cases[] = {
        {"same version", "/page", listing("2.3"), "2.3", "", true},
        {"newer in the store", "/page", listing("2.4"), "2.3", "Hou Hou. Version 2.4 is Available.", true},
        // Only a newer version is news: a store behind our release is up to date for us.
        {"older in the store", "/page", listing("2.4"), "2.5", "", true},
        {"0.0.1 against 0.1.0", "/page", listing("0.0.1"), "0.1.0", "", true},
        {"numbers, not text", "/page", listing("1.10"), "1.9", "Hou Hou. Version 1.10 is Available.", true},
        {"a shorter form of ours", "/page", listing("2.3"), "2.3.0", "", true},
        {"a longer newer one", "/page", listing("2.3.1"), "2.3", "Hou Hou. Version 2.3.1 is Available.", true},
        {"with a suffix", "/page", listing("2.4-beta.1"), "2.3", "Hou Hou. Version 2.4-beta.1 is Available.", true},
        {"the release after our beta", "/page", listing("2.4"), "2.4-beta", "Hou Hou. Version 2.4 is Available.", true},
        {"the beta of ours", "/page", listing("2.4-beta"), "2.4", "", true},
        // A listing that is not a version is a page not in the expected form.
        {"not a version", "/page", listing("%%%~~~ not a version ~~~%%%"), "0.1.0", kNoInternet, false},
        {"whitespace around it", "/page", listing(" 2.3 "), "2.3", kNoInternet, false},
        {"empty", "/page", listing(""), "2.3", kNoInternet, false},
        {"words", "/page", listing("Varies with device"), "2.3", kNoInternet, false},
        {"a number cut off", "/page", listing("2.4."), "2.3", kNoInternet, false},
        {"no start marker", "/page", "<html>2.3" + kEnd, "2.3", kNoInternet, false},
        {"no end marker", "/page", "<html>" + kStart + "2.3", "2.3", kNoInternet, false},
        {"server error", "/status500", "", "2.3", kNoInternet, false},
        {"nothing there", "/missing", "", "2.3", kNoInternet, false},
    };
    for (auto& c : cases) {
        server.setPage(c.page);
        CheckWorld w(server.url(c.path), c.appVersion);
        EXPECT_EQ(w.label->text, "Checking ...") << c.what;
        std::string line = w.result();
        if (c.line.empty())
            EXPECT_TRUE(isGreeting(line)) << c.what << ": " << line;
        else
            EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(w.checker->isConnected, c.connected) << c.what;
        EXPECT_FALSE(w.checker->checkedUpdate.load()) << c.what;
        EXPECT_FALSE(w.checker->Tu.joinable()) << c.what;  // the worker was released
        EXPECT_EQ(AppUpdateChecker::Instance(*w.world), w.checker);
        EXPECT_EQ(w.world->log().hasLineContaining("Update Version: "), c.connected) << c.what;
    }
}

// The greeting depends on the world's seed, so each round builds a new world with the next one.
// The loop stops as soon as all five have been seen and gives up after seed 60.
TEST(UpdateCheck, EveryGreetingComesUpWhenTheVersionsMatch) {
    PageServer server;
    ASSERT_TRUE(server.started());
    server.setPage(listing("2.3"));
    std::set<std::string> seen;
    for (uint64_t seed = 1; seed <= 60 && seen.size() < 5; ++seed) {
        CheckWorld w(server.url("/page"), "2.3", 10, seed);
        std::string line = w.result();
        ASSERT_TRUE(isGreeting(line)) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST(UpdateCheck, MarkupInTheListingNeverTakesEffect) {
    PageServer server;
    ASSERT_TRUE(server.started());
    server.setPage(listing("<color=red><b>9.9</b></color>"));
    CheckWorld w(server.url("/page"), "2.3");
    // Markup is not a version: nothing of it reaches the line.
    EXPECT_EQ(w.result(), kNoInternet);
    EXPECT_EQ(w.label->plainText(), kNoInternet);
    ASSERT_EQ(w.label->runs().size(), 1u);  // one style: nothing of the page took effect
    EXPECT_FALSE(w.label->runs()[0].bold);
    EXPECT_EQ(w.label->runs()[0].color, vel::Color::white());
}

TEST(UpdateCheck, ControlCharactersInTheListingReachNeitherTheScreenNorTheLog) {
    PageServer server;
    ASSERT_TRUE(server.started());
    const std::string versions[] = {
        std::string("9.9\x1b[31m", 8),           // an escape sequence
        std::string("9.9\0", 4),                 // NUL
        "9.9\r\nUpdate Version: 0.1.0",          // a forged log line
        "9.9\xc2\x9b" "31m",                      // C1 CSI
        "9.9\xe2\x80\xae" "reverse",             // a direction override
    };
    for (const std::string& v : versions) {
        server.setPage(listing(v));
        CheckWorld w(server.url("/page"), "2.3");
        EXPECT_EQ(w.result(), kNoInternet) << vel::printableExcerpt(v);
        EXPECT_FALSE(holdsControl(w.label->text)) << vel::printableExcerpt(w.label->text);
        bool mentioned = false;
        for (const std::string& line : w.world->log().captured()) {
            EXPECT_FALSE(holdsControl(line)) << vel::printableExcerpt(line, 300);
            EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << vel::printableExcerpt(line, 300);
            mentioned = mentioned || line.find("not a version: '9.9\\x") != std::string::npos;
        }
        // What the page held is still told, written out.
        EXPECT_TRUE(mentioned) << vel::printableExcerpt(v);
        for (const std::string& line : w.world->log().captured())
            EXPECT_TRUE(line.find("Update Version: ") == std::string::npos || line.find("not a version") != std::string::npos)
                << vel::printableExcerpt(line, 300);
    }
}

TEST(UpdateCheck, EveryHopOfARedirectIsHttpsOrThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    } addresses[] = {
        {"https://store.example/listing", true},
        {"https://store.example:8443/listing?id=1#top", true},
        {"http://127.0.0.1:8080/page", true},
        {"http://localhost/page", true},
        {"http://[::1]:80/page", true},
        {"http://store.example/listing", false},
        {"http://10.0.0.1/page", false},
        {"http://127.0.0.1.store.example/page", false},
        {"http://127.0.0.1@store.example/page", false},  // the host is after the user part
        {"http://localhost:80@store.example/page", false},
        {"https://", false},
        {"ftp://127.0.0.1/page", false},
        {"HTTPS://store.example/", false},
        {"https://store.example/a b", false},
        {"", false},
    };
    for (auto& c : addresses) EXPECT_EQ(vel::httpAddressAllowed(c.url), c.allowed) << c.url;

    PageServer server;
    ASSERT_TRUE(server.started());
    server.setPage(listing("2.4"));
    auto to = [&](const std::string& target) { return server.url("/redirect?to=" + target); };
    struct Fetch {
        const char* what;
        std::string url;
        vel::HttpStatus status;
    } fetches[] = {
        {"to this machine", to(server.url("/page")), vel::HttpStatus::Ok},
        {"relative", to("/page"), vel::HttpStatus::Ok},
        {"five hops", server.url("/hops?n=4"), vel::HttpStatus::Ok},
        {"to plain http elsewhere", to("http://store.example/listing"), vel::HttpStatus::BadRequest},
        {"to plain http by a user part", to("http://127.0.0.1@store.example/"), vel::HttpStatus::BadRequest},
        {"to another scheme", to("ftp://127.0.0.1/page"), vel::HttpStatus::BadRequest},
        {"too many hops", server.url("/hops?n=5"), vel::HttpStatus::HttpError},
    };
    for (auto& f : fetches) {
        vel::HttpRequest r;
        r.url = f.url;
        r.connectTimeout = r.totalTimeout = std::chrono::milliseconds(3000);
        vel::HttpResult got = vel::httpGet(r);
        EXPECT_EQ(got.status, f.status) << f.what << ": " << got.error;
        if (f.status == vel::HttpStatus::Ok) {
            EXPECT_NE(got.body.find("2.4"), std::string::npos) << f.what;
        }
    }
    // The check follows the same rule: a listing sent to plain http is not read.
    CheckWorld w(to("http://store.example/listing"), "2.3");
    EXPECT_EQ(w.result(), kNoInternet);
    EXPECT_TRUE(w.world->log().hasLineContaining("redirected to an address that is not https://"));
}

// The chunked case ends in a valid listing after its padding, so the failure comes from its size
// and not from missing markers. The announced case is a single byte over the cap.
TEST(UpdateCheck, ATimeOutOrAHugeBodyIsNoInternet) {
    PageServer server;
    ASSERT_TRUE(server.started());
    struct Case {
        const char* what;
        std::string path;
        double timeout;
    } cases[] = {
        {"slow server", "/slow", 0.5},
        {"huge chunked body", "/chunked?n=" + std::to_string(8 * kCap), 10},
        {"huge announced body", "/sized?n=" + std::to_string(kCap + 1), 10},
    };
    for (auto& c : cases) {
        // Taken before the world is built, as the fetch starts in its constructor. The 4 s limit
        // lies between the 0.5 s timeout and the 5 s after which /slow answers, so it tells giving
        // up from waiting.
        auto t0 = std::chrono::steady_clock::now();
        CheckWorld w(server.url(c.path), "2.3", c.timeout);
        EXPECT_EQ(w.result(), kNoInternet) << c.what;
        EXPECT_FALSE(w.checker->isConnected) << c.what;
        // Well before the slow server would have answered.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4)) << c.what;
    }
}

// Both ways of sending a body are tried at the cap and one byte above it, since without a
// Content-Length the excess shows only while reading. Every failure must leave the body empty,
// even for /status500, which does send one.
TEST(UpdateCheck, FetchReportsWhyItFailedAndKeepsBodiesUpToTheCap) {
    PageServer server;
    ASSERT_TRUE(server.started());
    struct Case {
        std::string url;
        vel::HttpStatus status;
        size_t bodySize;
    } cases[] = {
        {server.url("/sized?n=" + std::to_string(kCap)), vel::HttpStatus::Ok, kCap},
        {server.url("/chunked?n=" + std::to_string(kCap)), vel::HttpStatus::Ok, kCap},
        {server.url("/sized?n=" + std::to_string(kCap + 1)), vel::HttpStatus::BodyTooLarge, 0},
        {server.url("/chunked?n=" + std::to_string(kCap + 1)), vel::HttpStatus::BodyTooLarge, 0},
        {server.url("/chunked?n=" + std::to_string(64 * kCap)), vel::HttpStatus::BodyTooLarge, 0},
        {server.url("/status500"), vel::HttpStatus::HttpError, 0},
        {"ftp://127.0.0.1/page", vel::HttpStatus::BadRequest, 0},
        {"", vel::HttpStatus::BadRequest, 0},
        {"http://127.0.0.1:1/page", vel::HttpStatus::NetworkError, 0},
    };
    for (auto& c : cases) {
        vel::HttpRequest r;
        r.url = c.url;
        vel::HttpResult got = vel::httpGet(r);
        EXPECT_EQ(got.status, c.status) << c.url << ": " << got.error;
        EXPECT_EQ(got.body.size(), c.bodySize) << c.url;
        // The error text and the status must agree: a success has no text and each failure has
        // some.
        EXPECT_EQ(got.ok(), got.error.empty()) << c.url;
    }
    vel::HttpRequest slow;
    slow.url = server.url("/slow");
    slow.totalTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(vel::httpGet(slow).status, vel::HttpStatus::Timeout);
}

TEST(UpdateCheck, ACheckerDestroyedDuringTheFetchStopsItsWorkerAndDropsTheResult) {
    PageServer server;
    ASSERT_TRUE(server.started());
    // Declared after the server and so destroyed before it, which means the checker is gone before
    // the server shuts down.
    CheckWorld w(server.url("/slow"), "2.3");
    servicestest::runFor(*w.world, 0.2);
    // Proves that the fetch is still under way after 0.2 s. Without this the rest could pass with
    // a worker that had already finished.
    ASSERT_TRUE(w.checker->Tu.joinable());
    auto t0 = std::chrono::steady_clock::now();
    w.world->destroy(w.checker->object());
    w.world->runFrame(servicestest::kFrame);  // onDestroy stops and joins the worker
    // Below both the 5 s of /slow and the checker's own 10 s timeout, so the join can only be this
    // quick if the request was cancelled.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(AppUpdateChecker::Instance(*w.world), nullptr);
    servicestest::runFor(*w.world, 0.1);
    EXPECT_EQ(w.label->text, "Checking ...");
    // Nothing may stay queued for the main thread, where a late result would run against a checker
    // that no longer exists.
    EXPECT_EQ(w.world->mainThread().pending(), 0u);
}

// The player leaves the menu while the store's name is still being looked up, on a network
// whose resolver never answers: the frame that destroys the checker does not wait for the
// lookup (it is still hanging when the frame is over), and its late end reaches nothing.
TEST(UpdateCheck, LeavingTheMenuDuringANameLookupThatHangsIsNotHeldUp) {
    HangingLookup lookup;
    CheckWorld w("https://store.test/listing", "2.3");
    ASSERT_TRUE(lookup.started(30)) << "the check never looked the name up";
    w.world->destroy(w.checker->object());
    w.world->runFrame(servicestest::kFrame);  // onDestroy stops and joins the worker
    EXPECT_EQ(AppUpdateChecker::Instance(*w.world), nullptr);
    EXPECT_FALSE(lookup.returned()) << "the frame waited for the name lookup to end";
    lookup.release();
    servicestest::runFor(*w.world, 0.1);
    EXPECT_EQ(w.label->text, "Checking ...");
    EXPECT_EQ(w.world->mainThread().pending(), 0u);
}

// How a name lookup ends a fetch: a stop request or the connect time-out ends it while the
// lookup still hangs; a name that is not found is a network error that says which name; and the
// addresses a lookup gives are the ones the fetch connects to.
TEST(UpdateCheck, AFetchEndsWhateverItsNameLookupDoes) {
    PageServer server;
    ASSERT_TRUE(server.started());
    const std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    server.setPage(listing("2.4"));
    {
        HangingLookup lookup;
        vel::HttpRequest r;
        r.url = "https://store.test/listing";
        r.connectTimeout = std::chrono::milliseconds(200);
        const vel::HttpResult timedOut = vel::httpGet(r);
        EXPECT_EQ(timedOut.status, vel::HttpStatus::Timeout) << timedOut.error;
        EXPECT_NE(timedOut.error.find("store.test"), std::string::npos) << timedOut.error;
        EXPECT_FALSE(lookup.returned());

        std::stop_source stop;
        r.connectTimeout = std::chrono::seconds(60);
        r.totalTimeout = std::chrono::seconds(60);
        std::promise<vel::HttpResult> done;
        std::jthread fetch([&] { done.set_value(vel::httpGet(r, stop.get_token())); });
        ASSERT_TRUE(lookup.started(30));
        stop.request_stop();
        std::future<vel::HttpResult> result = done.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stop did not end the lookup";
        EXPECT_EQ(result.get().status, vel::HttpStatus::Stopped);
        EXPECT_FALSE(lookup.returned());

        // The lookup's own answer for "localhost" is what the fetch connects to.
        r.url = "http://localhost:" + port + "/page";
        const vel::HttpResult page = vel::httpGet(r);
        EXPECT_EQ(page.status, vel::HttpStatus::Ok) << page.error;
    }
    vel::setHttpNameLookup([](const std::string&, std::vector<std::string>&, std::string& error) {
        error = "Name or service not known";
        return false;
    });
    vel::HttpRequest r;
    r.url = "http://localhost:" + port + "/page";
    const vel::HttpResult unknown = vel::httpGet(r);
    vel::setHttpNameLookup({});
    EXPECT_EQ(unknown.status, vel::HttpStatus::NetworkError);
    EXPECT_NE(unknown.error.find("could not resolve 'localhost'"), std::string::npos) << unknown.error;
    // The system's resolver, back in place, finds this machine.
    const vel::HttpResult back = vel::httpGet(r);
    EXPECT_EQ(back.status, vel::HttpStatus::Ok) << back.error;
    EXPECT_NE(back.body.find("2.4"), std::string::npos);
}
