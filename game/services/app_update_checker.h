// The update check: when its scene starts it fetches the app's public store listing page on a
// worker thread, cuts the "Current Version" text out of the page and shows one line: an update
// notice when it is a newer version than the app's, a greeting when it is the same or older, a
// no-internet notice when the page could not be read or did not list a version. The engine calls onStart (starts
// the worker), onFrame (shows the result once it has arrived) and onDestroy (stops the worker).
// The worker touches nothing of the component: it hands its result to the main thread
// (world.mainThread()), where a result for a destroyed checker is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/ref.h"

namespace vel {
class Label;
class Log;
class SceneObject;
class World;
}

namespace game {

class AppUpdateChecker : public vel::Component {
public:
    // What the worker reports when anything failed.
    static constexpr std::string_view kFailed = "FAILED";
    // The page format the check expects: the version sits between these two texts.
    static constexpr std::string_view kStartMarker =
        R"(<div class="BgcNfc">Current Version</div><span class="htlgb"><div class="IQ1z0d"><span class="htlgb">)";
    static constexpr std::string_view kEndMarker =
        R"(</span></div></span></div><div class="hAyfc"><div class="BgcNfc">Requires Android</div>)";
    // A longer text between the markers is not a version: the page is not in the expected form.
    static constexpr size_t kMaxVersionBytes = 256;

    static AppUpdateChecker* Instance();
    static AppUpdateChecker* Instance(vel::World& world);

    vel::Ref<vel::SceneObject> objUpdatePanel;  // the update panel (scene content)
    vel::Ref<vel::Label> txtUpdateInfo;         // the status line
    bool isConnected = false;                   // false after a failed check, true after a successful one
    std::jthread Tu;                            // runs CheckForUpdate; released once its result was shown
    std::atomic<bool> checkedUpdate{false};     // set when Uversion holds the result; cleared once shown
    std::string Uversion;                       // the store's version (a version, see parseVersion), or "FAILED"
    std::string appVersion;                     // the app's version; empty = the build's, taken at the start

    // Where and how long the worker fetches (set by the scene from the configuration).
    std::string storeListingUrl;  // https:// address of the listing page; empty: no check, the panel hidden
    double connectTimeout = 5;    // s until connected
    double timeout = 10;          // s for the whole fetch

    // What one check needs, copied for the worker so that it never reads the component.
    struct Check {
        std::string url;
        std::chrono::milliseconds connectTimeout{5000};
        std::chrono::milliseconds totalTimeout{10000};
        vel::Log* log = nullptr;  // the world's log; the worker is joined before the world goes
        vel::MainThreadQueue::Poster post;  // bound to the checker
        AppUpdateChecker* checker = nullptr;  // touched only by the posted job, on the main thread
    };
    // The worker's entry point: the fetched version (or "FAILED") goes to the main thread.
    static void CheckForUpdate(std::stop_token stop, Check check);
    // The store's current version text, or "FAILED"; runs on the worker.
    static std::string LoadUpdatedVersion(const Check& check, std::stop_token stop);
    // The text between the markers exactly as the page has it; nullopt when a marker is
    // missing or the text is too long to be a version.
    static std::optional<std::string> cutVersion(std::string_view page);

    // A version as a listing may give it: dotted numbers ("2.4", "1.10.3"), optionally a suffix
    // ("2.4-beta.1", "2.4b", "2.4+7") of letters, digits and . - + _. Anything else (spaces,
    // markup, control characters) is not one.
    struct Version {
        std::vector<uint32_t> numbers;
        std::string suffix;
    };
    static std::optional<Version> parseVersion(std::string_view text);
    // Whether `store` is a newer version than `app`: by its numbers (missing ones count as 0);
    // with the same numbers, only a release after our own pre-release ("2.4" after "2.4-beta").
    static bool isNewer(const Version& store, const Version& app);

protected:
    void onStart() override;
    void onFrame() override;
    void onDestroy() override;
};

} // namespace game
