/*
 * Compares the app's version with the one cut from a web page, without holding up the frames.
 * onStart copies the settings into a Check and starts the thread; the worker fetches, cuts and
 * posts a job; that job fills Uversion and raises checkedUpdate on the main thread; onFrame then
 * writes the line, lowers the flag and joins the thread. A failure travels the same path as the
 * text kFailed.
 */
#include "game/services/app_update_checker.h"

#include <algorithm>

#include "platform/core/application.h"
#include "platform/core/log.h"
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

std::string AppUpdateChecker::LoadUpdatedVersion(const Check& check, std::stop_token stop) {
    vel::HttpRequest request;
    request.url = check.url;
    request.connectTimeout = check.connectTimeout;
    request.totalTimeout = check.totalTimeout;
    vel::HttpResult page = vel::httpGet(request, stop);
    if (!page.ok()) {
        if (check.log)
            check.log->debug(std::string("Update check failed (") + vel::httpStatusName(page.status) +
                             "): " + page.error);
        return std::string(kFailed);
    }
    std::optional<std::string> version = cutVersion(page.body);
    if (!version) {
        if (check.log) check.log->debug("Update check failed: the page does not hold the version markers");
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
    if (txtUpdateInfo) txtUpdateInfo->text = "Checking ...";
    Check check;
    check.url = storeListingUrl;
    check.connectTimeout = toMillis(connectTimeout);
    check.totalTimeout = toMillis(timeout);
    check.log = &world().log();
    check.post = world().mainThread().poster(*this);
    check.checker = this;
    // std::jthread passes its own stop token as the first argument, which is how request_stop in
    // onDestroy reaches httpGet.
    Tu = std::jthread(CheckForUpdate, std::move(check));
}

void AppUpdateChecker::onFrame() {
    if (!checkedUpdate.load(std::memory_order_acquire)) return;
    std::string line;
    // The versions are compared as text, without an order: 1.3 here and 1.2 on the page also shows
    // the notice.
    if (appVersion == Uversion) {
        isConnected = true;
        line = greeting(world().random().range(0, 6));
    } else if (Uversion == kFailed) {
        isConnected = false;
        line = "I Think You Are Not Connected To The Internet..!";
    } else {
        isConnected = true;
        // The page's text is shown as it is: no markup of its own takes effect.
        line = "Hou Hou. Version " + vel::RichText::escape(Uversion) + " is Available.";
    }
    if (txtUpdateInfo) txtUpdateInfo->text = line;
    checkedUpdate.store(false, std::memory_order_relaxed);
    // Posting the result is the worker's last step, so this join hardly waits.
    if (Tu.joinable()) Tu.join();
}

void AppUpdateChecker::onDestroy() {
    // A fetch under way stops within about a second; its result, if any, is dropped.
    Tu.request_stop();
    if (Tu.joinable()) Tu.join();
}

} // namespace game
