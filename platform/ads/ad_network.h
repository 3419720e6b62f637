// The game's own test advertising network, one per world (world.system<AdNetwork>()). Its ad
// units come from configuration; a load answers after the unit's delay (filled or not by its
// fill rate), a show may fail by its failure rate, and a rewarded advertisement watched to the
// end grants the unit's amount. Every event is raised on the network's own thread, never on the
// world's main thread: whoever listens hands the event over (MainThreadQueue) before touching
// widgets or game state.
// With a window the advertisements are drawn as widgets above everything (a full-screen one
// with a countdown and a close button, a rewarded one granting its reward when closed after
// the countdown; banners at the top or bottom edge); without one the timed form shows nothing
// and ends a full-screen advertisement (reward, then closed) when its countdown runs out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ads/ad_unit.h"
#include "platform/core/ref.h"
#include "platform/core/world.h"

namespace vel {

class Label;
class SceneObject;

namespace detail {
struct AdCore;
}

// Callbacks of one advertisement. Each runs on the network's thread; they must not touch
// widgets, components or the settings store directly.
struct AdEvents {
    std::function<void()> loaded;
    std::function<void(const std::string& message)> loadFailed;
    std::function<void()> opened;                                // shown (full-screen) or clicked (banner)
    std::function<void(const std::string& message)> showFailed;  // full-screen only
    std::function<void(double amount)> rewarded;                 // rewarded, closed after its countdown
    std::function<void()> closed;
};

enum class ScreenEdge { Top, Bottom };

// Banner size, canvas reference units.
struct BannerSize {
    float width = 468;
    float height = 60;
};

enum class AdPresentation {
    Screen,  // drawn as widgets; the player closes a full-screen advertisement
    Timed,   // nothing drawn; a full-screen advertisement ends by itself after its countdown
};

// One advertisement object: made by the network, loaded and shown by the game.
class Ad {
public:
    enum class State { Idle, Loading, Loaded, Showing, Shown, Destroyed };

    AdFormat format() const { return format_; }
    const std::string& unitId() const { return unitId_; }
    State state() const { return state_.load(); }

    // Main thread. Asks for an advertisement; loaded or loadFailed follows after the unit's
    // delay. Ignored while loading, showing or destroyed.
    void load();
    // Any thread: loaded and not shown since (a shown one no longer counts).
    bool isLoaded() const { return state_.load() == State::Loaded; }
    // Main thread. Full-screen: shows it when loaded (opened or showFailed follows); otherwise
    // nothing. A banner shows by itself once loaded.
    void show();
    // Main thread. Takes it off the screen; no event starts after this.
    void destroy();

    // The network's internals make advertisements (AdNetwork::create...).
    Ad(std::weak_ptr<detail::AdCore> core, AdFormat format, std::string unitId, AdEvents events, BannerSize size,
       ScreenEdge edge);

private:
    friend struct detail::AdCore;
    friend class AdNetwork;
    std::weak_ptr<detail::AdCore> core_;
    std::weak_ptr<Ad> self_;
    AdFormat format_;
    std::string unitId_;
    AdEvents events_;  // fixed at creation
    BannerSize bannerSize_;
    ScreenEdge edge_;
    std::atomic<State> state_{State::Idle};
    // Network thread only.
    AdUnitSettings unit_;
    bool watched_ = false;  // the countdown ran out while it was on screen
    bool earned_ = false;
};

class AdNetwork : public Subsystem {
public:
    explicit AdNetwork(World& world);
    ~AdNetwork() override;  // stops the network's thread; waiting answers are dropped

    // Main thread. The account's units (a later load reads them); unknown identifiers fail to load.
    void setUnits(std::vector<AdUnitSettings> units);
    bool hasUnits() const;
    // Screen by default with a window, Timed without one.
    void setPresentation(AdPresentation p);
    AdPresentation presentation() const;

    // Starts the network's thread; `done` runs there once the network is ready.
    void initialize(std::function<void()> done);
    bool initialized() const;

    // Main thread. A banner view at a screen edge, or a full-screen (interstitial or rewarded)
    // advertisement, for a unit identifier.
    std::shared_ptr<Ad> createBanner(std::string unitId, BannerSize size, ScreenEdge edge, AdEvents events);
    std::shared_ptr<Ad> createFullScreen(std::string unitId, AdFormat format, AdEvents events);

    // Main thread. Closes the full-screen advertisement on screen, as its close button does: a
    // rewarded one watched to the end grants its reward now, one closed earlier grants nothing.
    void closeFullScreen();
    bool fullScreenShowing() const;
    // Banners loaded and not destroyed (on screen in the Screen form).
    int bannersShowing() const;
    // The thread the events are raised on (empty before initialize or the first load).
    std::thread::id eventThread() const;

    void beginFrame() override;
    void preDraw() override;

    // Names of the overlay's objects, for tests and scripts.
    static constexpr const char* kOverlay = "AdOverlay";
    static constexpr const char* kFullScreen = "AdFullScreen";
    static constexpr const char* kBtnClose = "btnAdClose";
    static constexpr const char* kTxtCountdown = "txtAdCountdown";
    static constexpr const char* kBanner = "AdBanner";

private:
    void syncOverlay();
    SceneObject& overlay();

    World& world_;
    std::shared_ptr<detail::AdCore> core_;
    AdPresentation presentation_;
    Ref<SceneObject> overlay_;
    Ref<SceneObject> fullScreen_;
    std::weak_ptr<Ad> fullScreenAd_;
    Ref<Label> countdown_;
    struct BannerView {
        std::weak_ptr<Ad> ad;
        Ref<SceneObject> object;
    };
    std::vector<BannerView> banners_;
};

} // namespace vel
