/*
 * Simulates an advertising network with a queue of timed tasks and draws the result as widgets.
 * Ad::load and Ad::show move an advertisement's atomic state and post a task; the queue then runs
 * finishLoad, startShow, countdownOver and close, which move the state on and raise the events.
 * One mutex guards the queue, the units and the records of what is on screen. The main thread
 * copies those records in beginFrame and preDraw and builds, hides or removes widgets to match.
 */
#include "platform/ads/ad_network.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>

#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_factory.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"

namespace vel {

// ---------------------------------------------------------------- the network's thread

namespace detail {

// The usual path of a state is Idle, Loading, Loaded, Showing, Shown. A failed load goes back to
// Idle, a failed show ends in Shown, and destroy can set Destroyed at any moment, which is why the
// steps below change state by compare-exchange.
struct AdCore {
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    explicit AdCore(uint64_t seed, AdPresentation p) : rng(seed), presentation(p) {}
    ~AdCore() { shutdown(); }

    // Runs `task` on the network's thread after `delay` seconds (in posting order for equal times).
    void post(double delay, Task task) {
        std::lock_guard lock(mu);
        // Once shutdown has begun the task is dropped, so a late post cannot start the thread
        // again.
        if (stopping) return;
#ifdef __EMSCRIPTEN__
        // A page has no threads: the frame loop runs what is due (runDue), on the main thread.
        threadId = std::this_thread::get_id();
#else
        // The first post starts the thread. It blocks on mu in run until this call has queued its
        // task and returned.
        if (!thread.joinable()) {
            thread = std::jthread([this](std::stop_token st) { run(st); });
            threadId = thread.get_id();
        }
#endif
        // A negative delay counts as zero. The multimap puts equal times in order of insertion,
        // which keeps the posting order.
        auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(std::max(0.0, delay)));
        tasks.emplace(at, std::move(task));
        // The new task may be due before the one the thread is sleeping for, so it has to look at
        // the front again.
        cv.notify_one();
    }

    // Raises the flag, wakes and joins the thread, and only then empties the queue, so no task is
    // running while the rest are dropped. A second call, from the destructor after AdNetwork has
    // already stopped it, finds nothing left to do.
    void shutdown() {
        {
            std::lock_guard lock(mu);
            stopping = true;
        }
        cv.notify_all();
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
        // Declared before the lock, so it is destroyed after the unlock: whatever the dropped
        // tasks captured is released without mu held.
        std::multimap<Clock::time_point, Task> dropped;
        std::lock_guard lock(mu);
        dropped.swap(tasks);
        fullScreen.reset();
    }

    void run(std::stop_token st) {
        std::unique_lock lock(mu);
        while (!stopping && !st.stop_requested()) {
            // Both waits return to the top of the loop, which checks the stop flag, the queue and
            // the time again, so a spurious or early wake does no harm.
            if (tasks.empty()) {
                cv.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            if (first->first > Clock::now()) {
                cv.wait_until(lock, first->first);
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            lock.unlock();
            task();  // events reach their listeners with no lock held
            // Releases the captured advertisement and callbacks before mu is taken again; their
            // destructors then run outside the lock.
            task = nullptr;
            lock.lock();
        }
    }

    // The tasks whose time has come, each once, in order (the browser build's frame loop).
    void runDue() {
        // The time and the queue are checked again on each pass, so a task posted with no delay by
        // a running task can still run in the same call.
        std::unique_lock lock(mu);
        while (!stopping && !tasks.empty() && tasks.begin()->first <= Clock::now()) {
            Task task = std::move(tasks.begin()->second);
            tasks.erase(tasks.begin());
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    // Network thread only.
    bool draw(double chance) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < chance; }

    // Returns a copy, since setUnits may replace the list as soon as the lock is released.
    std::optional<AdUnitSettings> unit(const std::string& id) {
        std::lock_guard lock(mu);
        for (auto& u : units)
            if (u.id == id) return u;
        return std::nullopt;
    }

    template <class F, class... A>
    static void raise(const Ad& ad, const F& callback, A&&... args) {
        // Checked right before the call, so a destroyed advertisement stays silent; an event
        // without a listener is skipped.
        if (ad.state_.load() != Ad::State::Destroyed && callback) callback(std::forward<A>(args)...);
    }

    // Settles a load against the unit settings copied when load was called; a setUnits made during
    // the delay does not affect this answer.
    void finishLoad(const std::shared_ptr<Ad>& ad, const std::optional<AdUnitSettings>& u) {
        if (ad->state_.load() != Ad::State::Loading) return;
        auto failed = [&](const std::string& why) {
            Ad::State s = Ad::State::Loading;
            // If destroy came in since the check above, the exchange fails and no event follows.
            // Otherwise Idle allows another load.
            if (ad->state_.compare_exchange_strong(s, Ad::State::Idle)) raise(*ad, ad->events_.loadFailed, why);
        };
        if (!u) return failed("No ad unit '" + ad->unitId_ + "' in the network's configuration");
        if (u->format != ad->format_)
            return failed("Ad unit '" + ad->unitId_ + "' serves " + adFormatName(u->format) + " advertisements, not " +
                          adFormatName(ad->format_));
        // With a fill rate of 0.3 about three loads in ten are filled; with 0, none.
        if (!draw(u->fillRate)) return failed("No fill");
        // Written before the state becomes Loaded. show accepts only a Loaded advertisement, so
        // startShow finds these fields complete.
        ad->unit_ = *u;
        ad->earned_ = false;
        ad->watched_ = false;
        Ad::State s = Ad::State::Loading;
        // When destroy won the race, the banner is not registered and loaded is not raised.
        if (!ad->state_.compare_exchange_strong(s, Ad::State::Loaded)) return;
        if (ad->format_ == AdFormat::Banner) {
            std::lock_guard lock(mu);
            banners.push_back(ad);
        }
        raise(*ad, ad->events_.loaded);
    }

    // show has already set Showing; this step decides whether the advertisement really gets the
    // screen. A refusal ends in Shown, so the game has to load again before another show.
    void startShow(const std::shared_ptr<Ad>& ad) {
        if (ad->state_.load() != Ad::State::Showing) return;
        bool busy;
        {
            std::lock_guard lock(mu);
            // The record alone is not enough: the advertisement in it may have been destroyed
            // meanwhile, so its state counts too.
            busy = fullScreen && fullScreen != ad && fullScreen->state_.load() == Ad::State::Showing;
        }
        if (busy || draw(ad->unit_.failureRate)) {
            Ad::State s = Ad::State::Showing;
            if (ad->state_.compare_exchange_strong(s, Ad::State::Shown))
                raise(*ad, ad->events_.showFailed,
                      std::string(busy ? "Another advertisement is on screen" : "Show failed"));
            return;
        }
        double seconds = std::max(0.0, ad->unit_.showSeconds);
        {
            std::lock_guard lock(mu);
            // Recorded before opened is raised, so a listener that asks fullScreenShowing already
            // gets true.
            fullScreen = ad;
            fullScreenStart = Clock::now();
            fullScreenSeconds = seconds;
        }
        raise(*ad, ad->events_.opened);
        // Posted after the opened listener has returned, so even a unit with zero seconds opens
        // before its countdown ends. The task's shared pointer keeps the advertisement alive until
        // then.
        post(seconds, [this, ad] { countdownOver(ad); });
    }

    // Watched to the end: the timed form closes it now; on screen the player closes it and
    // collects the reward then, so the game's answer to it is not hidden behind the page.
    void countdownOver(const std::shared_ptr<Ad>& ad) {
        // The player may have closed it before the countdown ran out; the state is then no longer
        // Showing and watched_ stays false.
        if (ad->state_.load() != Ad::State::Showing) return;
        ad->watched_ = true;
        AdPresentation p;
        {
            std::lock_guard lock(mu);
            // Read when the countdown ends, so a change of presentation during the show decides
            // how it closes.
            p = presentation;
        }
        if (p == AdPresentation::Timed) close(ad);
    }

    void close(const std::shared_ptr<Ad>& ad) {
        if (ad->state_.load() != Ad::State::Showing) return;
        // The reward comes before closed, and earned_ limits it to one per load. Closing a
        // five-second rewarded advertisement after three seconds finds watched_ false and raises
        // only closed.
        if (ad->format_ == AdFormat::Rewarded && ad->watched_ && !ad->earned_) {
            ad->earned_ = true;
            raise(*ad, ad->events_.rewarded, ad->unit_.rewardAmount);
        }
        Ad::State s = Ad::State::Showing;
        // The rewarded listener ran in between and may have destroyed the advertisement; closed is
        // then not raised.
        if (!ad->state_.compare_exchange_strong(s, Ad::State::Shown)) return;
        {
            std::lock_guard lock(mu);
            // Clears the record only if it is still this advertisement's, so a newer one is not
            // lost.
            if (fullScreen == ad) fullScreen.reset();
        }
        raise(*ad, ad->events_.closed);
    }

    // A click leaves the banner Loaded and on screen; the two events stand for the visit and the
    // return.
    void bannerClicked(const std::shared_ptr<Ad>& ad) {
        if (ad->state_.load() != Ad::State::Loaded) return;
        raise(*ad, ad->events_.opened);
        raise(*ad, ad->events_.closed);
    }

    // Also guards tasks, stopping and threadId. It is not recursive and listeners may call back
    // into the network, so it must not be held while a task or an event runs.
    std::mutex mu;
    std::condition_variable cv;
    std::multimap<Clock::time_point, Task> tasks;
    bool stopping = false;
    std::jthread thread;
    std::thread::id threadId;
    std::mt19937_64 rng;  // network thread only

    // Guarded by mu.
    std::vector<AdUnitSettings> units;
    AdPresentation presentation;
    bool initialized = false;
    std::shared_ptr<Ad> fullScreen;
    Clock::time_point fullScreenStart;
    double fullScreenSeconds = 0;
    // Weak, so being listed does not keep a banner alive after the game lets go of it.
    std::vector<std::weak_ptr<Ad>> banners;
};

} // namespace detail

// ---------------------------------------------------------------- advertisements

Ad::Ad(std::weak_ptr<detail::AdCore> core, AdFormat format, std::string unitId, AdEvents events, BannerSize size,
       ScreenEdge edge)
    : core_(std::move(core)), format_(format), unitId_(std::move(unitId)), events_(std::move(events)),
      bannerSize_(size), edge_(edge) {}

void Ad::load() {
    auto core = core_.lock();
    if (!core) return;
    State s = state_.load();
    if (s == State::Loading || s == State::Showing || s == State::Destroyed) return;
    // Set before the post, because finishLoad gives up on any state but Loading.
    state_ = State::Loading;
    std::optional<AdUnitSettings> unit = core->unit(unitId_);
    // An unknown unit has no delay, but its failure still arrives as an event from the queue, not
    // from within this call.
    double delay = unit ? unit->loadDelay : 0.0;
    // The raw core pointer is enough because the task sits in that core's own queue; the shared
    // self keeps the advertisement alive until the answer.
    core->post(delay, [c = core.get(), self = self_.lock(), unit] { c->finishLoad(self, unit); });
}

void Ad::show() {
    if (format_ == AdFormat::Banner) return;
    auto core = core_.lock();
    if (!core) return;
    State s = State::Loaded;
    // Only the first of two quick calls finds Loaded; the second posts nothing.
    if (!state_.compare_exchange_strong(s, State::Showing)) return;
    core->post(0, [c = core.get(), self = self_.lock()] { c->startShow(self); });
}

void Ad::destroy() {
    // The state changes first, so tasks already queued for this advertisement stop at their state
    // checks. The records are then cleared under the lock, along with banners that have expired.
    state_ = State::Destroyed;
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard lock(core->mu);
    std::erase_if(core->banners, [this](const std::weak_ptr<Ad>& w) {
        auto a = w.lock();
        return !a || a.get() == this;
    });
    if (core->fullScreen.get() == this) core->fullScreen.reset();
}

// ---------------------------------------------------------------- the network

AdNetwork::AdNetwork(World& world)
    : world_(world), presentation_(world.config().headless ? AdPresentation::Timed : AdPresentation::Screen) {
    // Derived from the world's seed, so the same seed gives the same sequence of random numbers
    // for fills and failures.
    core_ = std::make_shared<detail::AdCore>(world.config().seed ^ 0xad5eedull, presentation_);
}

// An explicit stop is needed because banner click handlers share ownership of the core, which
// could otherwise keep its thread running after the network is gone.
AdNetwork::~AdNetwork() { core_->shutdown(); }

void AdNetwork::setUnits(std::vector<AdUnitSettings> units) {
    std::lock_guard lock(core_->mu);
    core_->units = std::move(units);
}

bool AdNetwork::hasUnits() const {
    std::lock_guard lock(core_->mu);
    return !core_->units.empty();
}

void AdNetwork::setPresentation(AdPresentation p) {
    // The member serves the main thread without a lock; the core's copy is the one countdownOver
    // reads on the network's thread.
    presentation_ = p;
    std::lock_guard lock(core_->mu);
    core_->presentation = p;
}

AdPresentation AdNetwork::presentation() const { return presentation_; }

void AdNetwork::initialize(std::function<void()> done) {
    core_->post(0, [c = core_.get(), done = std::move(done)] {
        {
            std::lock_guard lock(c->mu);
            c->initialized = true;
        }
        // Called with the lock released and the flag already set, so it may ask initialized() and
        // get true.
        if (done) done();
    });
}

bool AdNetwork::initialized() const {
    std::lock_guard lock(core_->mu);
    return core_->initialized;
}

std::shared_ptr<Ad> AdNetwork::createBanner(std::string unitId, BannerSize size, ScreenEdge edge, AdEvents events) {
    auto ad = std::make_shared<Ad>(core_, AdFormat::Banner, std::move(unitId), std::move(events), size, edge);
    // load and show take their shared pointer from here, so it has to be set before either is
    // called.
    ad->self_ = ad;
    return ad;
}

std::shared_ptr<Ad> AdNetwork::createFullScreen(std::string unitId, AdFormat format, AdEvents events) {
    // A banner cannot be shown full-screen, as show ignores that format, so such a request becomes
    // an interstitial.
    if (format == AdFormat::Banner) format = AdFormat::Interstitial;
    auto ad = std::make_shared<Ad>(core_, format, std::move(unitId), std::move(events), BannerSize{}, ScreenEdge::Top);
    ad->self_ = ad;
    return ad;
}

void AdNetwork::closeFullScreen() {
    std::shared_ptr<Ad> ad;
    {
        std::lock_guard lock(core_->mu);
        ad = core_->fullScreen;
    }
    // Posted instead of closed here, so that rewarded and closed are raised from the queue. The
    // task holds the advertisement that was showing at the request, not whichever one shows later.
    if (ad) core_->post(0, [c = core_.get(), ad] { c->close(ad); });
}

bool AdNetwork::fullScreenShowing() const {
    std::lock_guard lock(core_->mu);
    return core_->fullScreen && core_->fullScreen->state() == Ad::State::Showing;
}

int AdNetwork::bannersShowing() const {
    std::lock_guard lock(core_->mu);
    int n = 0;
    for (auto& w : core_->banners)
        if (auto a = w.lock(); a && a->state() == Ad::State::Loaded) ++n;
    return n;
}

std::thread::id AdNetwork::eventThread() const {
    std::lock_guard lock(core_->mu);
    return core_->threadId;
}

// ---------------------------------------------------------------- on screen

namespace {
constexpr Color kAdBackground{0.96f, 0.95f, 0.90f, 1};
constexpr Color kAdInk{0.12f, 0.12f, 0.16f, 1};
constexpr Color kAdAccent{0.85f, 0.25f, 0.45f, 1};
constexpr Color kAdMuted{0.40f, 0.40f, 0.46f, 1};
constexpr int kOverlaySortOrder = 1000;  // above every scene's canvases
constexpr float kBannerMargin = 4.0f;    // reference units between a banner and its edge, and below it

Label& adLabel(SceneObject& parent, std::string name, std::string text, Vec2 pos, Vec2 size, float fontSize,
               Color color) {
    Label& l = UiFactory::label(parent, std::move(name), std::move(text), size, fontSize);
    l.object().get<UiRect>()->position = pos;
    l.color = color;
    l.hAlign = HAlign::Center;
    l.vAlign = VAlign::Middle;
    l.richText = false;  // unit identifiers come from configuration
    return l;
}
} // namespace

SceneObject& AdNetwork::overlay() {
    if (!overlay_) {
        Canvas& c = UiFactory::canvas(world_, kOverlay);
        c.sortOrder = kOverlaySortOrder;
        c.object().setKeepOnLoad();
        overlay_ = &c.object();
    }
    return *overlay_;
}

void AdNetwork::beginFrame() {
#ifdef __EMSCRIPTEN__
    core_->runDue();
#endif
    if (presentation_ == AdPresentation::Screen) syncOverlay();
}

// Takes shared pointers under the lock and works on widgets after releasing it, so building them
// does not hold up the network's thread and no advertisement vanishes halfway.
void AdNetwork::syncOverlay() {
    std::shared_ptr<Ad> shown;
    std::vector<std::shared_ptr<Ad>> banners;
    {
        std::lock_guard lock(core_->mu);
        if (core_->fullScreen && core_->fullScreen->state() == Ad::State::Showing) shown = core_->fullScreen;
        for (auto& w : core_->banners)
            if (auto a = w.lock(); a && a->state() == Ad::State::Loaded) banners.push_back(a);
    }
    world_.system<UiSystem>();

    // Banners: one view per loaded banner, gone with it.
    std::erase_if(banners_, [&](BannerView& v) {
        auto a = v.ad.lock();
        // A view whose object is gone is dropped as well; if its banner is still loaded, the loop
        // below builds a new one.
        bool live = a && std::find(banners.begin(), banners.end(), a) != banners.end() && v.object;
        if (!live && v.object) world_.destroy(*v.object);
        return !live;
    });
    for (auto& a : banners) {
        bool have = std::any_of(banners_.begin(), banners_.end(), [&](BannerView& v) { return v.ad.lock() == a; });
        if (have) continue;
        Button& b = UiFactory::button(overlay(), kBanner, "", {a->bannerSize_.width, a->bannerSize_.height});
        UiRect& r = *b.object().get<UiRect>();
        bool top = a->edge_ == ScreenEdge::Top;
        // A top banner hangs from y 1 with an offset of -4, a bottom one stands on y 0 with +4;
        // both are centred.
        r.anchorAt({0.5f, top ? 1.0f : 0.0f});
        r.position = {0, top ? -kBannerMargin : kBannerMargin};
        if (auto* img = b.object().get<Image>()) {
            img->color = kAdBackground;
            img->cornerRadius = 6;
        }
        if (SceneObject* text = b.object().findChild("Text")) text->setActive(false);
        float h = a->bannerSize_.height;
        // Sizes follow the banner: at 468 by 60 the tag is centred at x -210 and its font size is
        // 18.
        adLabel(b.object(), "Tag", "Ad", {-a->bannerSize_.width / 2 + 24, 0}, {40, h}, h * 0.3f, kAdAccent).fontStyle =
            FontStyle::Bold;
        adLabel(b.object(), "Caption", "VELMORA test ad network", {0, h * 0.14f}, {a->bannerSize_.width - 80, h * 0.5f},
                h * 0.32f, kAdInk)
            .fontStyle = FontStyle::Bold;
        adLabel(b.object(), "Unit", a->unitId_, {0, -h * 0.24f}, {a->bannerSize_.width - 80, h * 0.4f}, h * 0.22f,
                kAdMuted);
        // The button must not keep the advertisement alive, so the handler holds it weakly and
        // does nothing once it is gone. The post makes the click's events come from the queue.
        std::weak_ptr<Ad> weak = a;
        b.onClick.add([c = core_, weak] {
            if (auto ad = weak.lock()) c->post(0, [cp = c.get(), ad] { cp->bannerClicked(ad); });
        });
        banners_.push_back({a, &b.object()});
    }

    // Under a full-screen advertisement a banner is hidden: it was drawn over the page. The
    // game's screens keep the banner's place at the top centre free of their controls and titles.
    for (BannerView& v : banners_)
        if (v.object && v.object->activeSelf() == static_cast<bool>(shown)) v.object->setActive(!shown);

    // The full-screen advertisement.
    if (fullScreen_ && (!shown || fullScreenAd_.lock() != shown)) {
        world_.destroy(*fullScreen_);
        fullScreen_ = nullptr;
        countdown_ = nullptr;
    }
    if (shown && !fullScreen_) {
        Image& page = UiFactory::panel(overlay(), kFullScreen, kAdBackground, {0, 0}, 0);
        page.object().get<UiRect>()->stretch();
        Image& band = UiFactory::panel(page.object(), "Band", kAdAccent, {1280, 200}, 0);
        band.object().get<UiRect>()->position = {0, 60};
        adLabel(band.object(), "Caption", "TEST AD", {0, 30}, {900, 100}, 84, Color::white()).fontStyle =
            FontStyle::Bold;
        adLabel(band.object(), "Network", "VELMORA test ad network", {0, -50}, {900, 40}, 28, Color::white());
        bool rewarded = shown->format_ == AdFormat::Rewarded;
        adLabel(page.object(), "Kind",
                rewarded ? "Rewarded advertisement: watch it to the end for your reward"
                         : "Interstitial advertisement",
                {0, -90}, {1000, 40}, 26, kAdInk);
        adLabel(page.object(), "Unit", "unit " + shown->unitId_, {0, -130}, {1000, 30}, 20, kAdMuted);
        countdown_ = &adLabel(page.object(), kTxtCountdown, "", {0, -210}, {700, 60}, 40, kAdInk);
        countdown_->fontStyle = FontStyle::Bold;
        Button& close = UiFactory::button(page.object(), kBtnClose, "Close", {150, 56});
        UiRect& r = *close.object().get<UiRect>();
        r.anchorAt({1, 1});
        r.position = {-24, -24};
        if (auto* img = close.object().get<Image>()) {
            img->color = kAdInk;
            img->cornerRadius = 28;
        }
        // The click only requests the close; the page stays until a later frame finds the
        // advertisement no longer showing.
        close.onClick.add([this] { closeFullScreen(); });
        fullScreen_ = &page.object();
        fullScreenAd_ = shown;
    }
}

void AdNetwork::preDraw() {
    if (!countdown_) return;
    double elapsed, seconds;
    bool rewarded;
    {
        std::lock_guard lock(core_->mu);
        // The advertisement can close between beginFrame and here, leaving the label for the rest
        // of this frame with no record behind it.
        if (!core_->fullScreen) return;
        elapsed = std::chrono::duration<double>(detail::AdCore::Clock::now() - core_->fullScreenStart).count();
        seconds = core_->fullScreenSeconds;
        rewarded = core_->fullScreen->format() == AdFormat::Rewarded;
    }
    // Rounded up, so 3.8 seconds left reads 4, and 0 appears only once the full time has passed.
    int left = static_cast<int>(std::ceil(std::max(0.0, seconds - elapsed)));
    if (rewarded)
        countdown_->text = left > 0 ? "Reward in " + std::to_string(left) + " s" : "Close to collect your reward";
    else
        countdown_->text = left > 0 ? std::to_string(left) : "";
}

} // namespace vel
