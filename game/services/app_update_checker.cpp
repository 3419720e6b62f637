#include "game/services/app_update_checker.h"

#include <algorithm>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/http/http_get.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"

namespace game {
namespace {

// Zero and negative settings become 1 ms, and fractions of a millisecond are cut off: 0.0025 s
// gives 2 ms.
std::chrono::milliseconds toMillis(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::max(0.001, seconds) * 1000.0));
}

const char* greeting(int pick) {
    switch (pick) {
    case 1: return "WoW";
    case 2: return "VELMORA";
    case 3: return "Ride It !";
    case 4: return "Let's Ride !";
    default: return ":)";  // 0 and 5
    }
}

} // namespace

AppUpdateChecker* AppUpdateChecker::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

AppUpdateChecker* AppUpdateChecker::Instance(vel::World& world) { return world.instance<AppUpdateChecker>().get(); }

std::optional<std::string> AppUpdateChecker::cutVersion(std::string_view page) {
    // After the last start marker nothing of another one is left, so cutting at its end
    // removes every occurrence from what remains.
    size_t start = page.rfind(kStartMarker);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = page.substr(start + kStartMarker.size());
    // The last end marker counts: with S and E for the markers, S1.0ES1.2E gives 1.2, but S1.2E-E
    // gives 1.2E-.
    size_t end = rest.rfind(kEndMarker);
    if (end == std::string_view::npos) return std::nullopt;
    // A text of exactly 256 bytes still passes, and so does an empty one.
    if (end > kMaxVersionBytes) return std::nullopt;
    return std::string(rest.substr(0, end));
}

std::optional<AppUpdateChecker::Version> AppUpdateChecker::parseVersion(std::string_view text) {
    constexpr size_t kMaxNumbers = 8, kMaxDigits = 9, kMaxSuffix = 32;
    Version v;
    size_t i = 0;
    auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (true) {
        if (!digit(i) || v.numbers.size() == kMaxNumbers) return std::nullopt;
        uint32_t n = 0;
        size_t start = i;
        for (; digit(i); ++i) {
            if (i - start == kMaxDigits) return std::nullopt;
            n = n * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        v.numbers.push_back(n);
        if (i + 1 < text.size() && text[i] == '.' && digit(i + 1)) {
            ++i;
            continue;
        }
        break;
    }
    std::string_view suffix = text.substr(i);
    if (suffix.size() > kMaxSuffix) return std::nullopt;
    auto word = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (char c : suffix)
        if (!word(c) && c != '.' && c != '-' && c != '+' && c != '_') return std::nullopt;
    // A suffix says something: "2.4-" or "2.4." alone is a cut-off number, not a version.
    if (!suffix.empty() && !word(suffix.back())) return std::nullopt;
    v.suffix = std::string(suffix);
    return v;
}

bool AppUpdateChecker::isNewer(const Version& store, const Version& app) {
    size_t n = std::max(store.numbers.size(), app.numbers.size());
    for (size_t k = 0; k < n; ++k) {
        uint32_t a = k < store.numbers.size() ? store.numbers[k] : 0;
        uint32_t b = k < app.numbers.size() ? app.numbers[k] : 0;
        if (a != b) return a > b;
    }
    return store.suffix.empty() && !app.suffix.empty();
}

std::string AppUpdateChecker::LoadUpdatedVersion(const Check& check, std::stop_token stop) {
    vel::HttpRequest request;
    request.url = check.url;
    request.connectTimeout = check.connectTimeout;
    request.totalTimeout = check.totalTimeout;
    vel::HttpResult page = vel::httpGet(request, stop);
    if (!page.ok()) {
        // The error may quote an address a server gave (a redirect's).
        if (check.log)
            check.log->debug(std::string("Update check failed (") + vel::httpStatusName(page.status) +
                             "): " + vel::printableExcerpt(page.error, 300));
        return std::string(kFailed);
    }
    std::optional<std::string> version = cutVersion(page.body);
    if (!version) {
        if (check.log) check.log->debug("Update check failed: the page does not hold the version markers");
        return std::string(kFailed);
    }
    // Only a version goes on: whatever else a page holds there never reaches the log as it is,
    // nor the screen.
    if (!parseVersion(*version)) {
        if (check.log)
            check.log->debug("Update check failed: the listing's version is not a version: '" +
                             vel::printableExcerpt(*version, 64) + "'");
        return std::string(kFailed);
    }
    if (check.log) check.log->debug("Update Version: " + *version);
    return *version;
}

void AppUpdateChecker::CheckForUpdate(std::stop_token stop, Check check) {
    std::string version = LoadUpdatedVersion(check, stop);
    AppUpdateChecker* checker = check.checker;
    check.post.post([checker, version = std::move(version)] {
        // The text is stored before the flag is raised, because onFrame reads Uversion as soon as
        // it sees the flag.
        checker->Uversion = version;
        checker->checkedUpdate.store(true, std::memory_order_release);
    });
}

void AppUpdateChecker::onStart() {
    world().instance<AppUpdateChecker>() = this;
    if (appVersion.empty()) appVersion = vel::Application::version();
    if (storeListingUrl.empty() || !vel::httpAvailable()) {
        // No listing configured (or no HTTP client in this build): the check is off, and asks
        // nothing of anyone.
        if (txtUpdateInfo) txtUpdateInfo->text = "";
        if (objUpdatePanel) objUpdatePanel->setActive(false);
        world().log().debug(storeListingUrl.empty() ? "Update check off: no store listing address configured"
                                                    : "Update check off: no HTTP client in this build");
        return;
    }
    if (txtUpdateInfo) txtUpdateInfo->text = "Checking ...";
    Check check;
    check.url = storeListingUrl;
    check.connectTimeout = toMillis(connectTimeout);
    check.totalTimeout = toMillis(timeout);
    check.log = &world().log();
    check.post = world().mainThread().poster(*this);
    check.checker = this;
    Tu = std::jthread(CheckForUpdate, std::move(check));
}

void AppUpdateChecker::onFrame() {
    if (!checkedUpdate.load(std::memory_order_acquire)) return;
    std::string line;
    std::optional<Version> store = parseVersion(Uversion);
    std::optional<Version> own = parseVersion(appVersion);
    // An app version of our own that is not a version (a developer's build name) compares as
    // text: any other listing is news.
    bool newer = store && (own ? isNewer(*store, *own) : appVersion != Uversion);
    if (Uversion == kFailed || (!store && appVersion != Uversion)) {
        isConnected = false;
        line = "I Think You Are Not Connected To The Internet..!";
    } else if (!newer) {
        // The same version, or an older one (a store that lags behind a release).
        isConnected = true;
        line = greeting(world().random().range(0, 6));
    } else {
        isConnected = true;
        // Escaped all the same: no markup of the page's own can ever take effect.
        line = "Hou Hou. Version " + vel::RichText::escape(Uversion) + " is Available.";
    }
    if (txtUpdateInfo) txtUpdateInfo->text = line;
    checkedUpdate.store(false, std::memory_order_relaxed);
    if (Tu.joinable()) Tu.join();
}

void AppUpdateChecker::onDestroy() {
    // A fetch under way stops within about a second; its result, if any, is dropped.
    Tu.request_stop();
    if (Tu.joinable()) Tu.join();
}

} // namespace game
