// Every screen of the game laid out at a desktop window's 1280x720 and at two phones' 2400x1080
// and 1600x720: no two controls a player can tap overlap (a tap meant for one must not reach the
// other), and an advertisement keeps to its own space, covering no control and no title.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "game/content/content.h"
#include "game/content/map_common.h"
#include "game/content/map_world.h"
#include "game/content/menu_scene.h"
#include "game/content/race_content.h"
#include "game/content/settings_panel.h"
#include "game/world/settings_ranges.h"
#include "game/content/social_content.h"
#include "game/content/garage.h"
#include "game/content/profile_panels.h"
#include "game/gamescene/game_center.h"
#include "game/entry/player_prefs.h"
#include "game/services/standard_ads_manager.h"
#include "game/vehicle/car_control_button.h"
#include "platform/ads/ad_network.h"
#include "game/entry/launch.h"
#include "platform/core/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/graphic.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/selectable.h"
#include "platform/ui/ui_layout.h"
#include "platform/ui/ui_rect.h"
#include "platform/ui/ui_system.h"
#include "support/temp_dir.h"

namespace {

using vel::SceneObject;

// A frame here is 1/30 s of game time, so the 1.5 s that a scene gets to settle is 45 frames.
constexpr float kFrame = 1.0f / 30.0f;

struct Screen {
    int width, height;
};
// Two shapes and two pixel densities: 1280x720 is 16:9, while 2400x1080 and 1600x720 are both
// 20:9. A layout that holds at one phone size can still fail at the other if something is sized in
// pixels.
constexpr Screen kScreens[] = {{1280, 720}, {2400, 1080}, {1600, 720}};

// A control: what takes a tap itself (a widget, an on-screen car control, a pointer relay).
bool isControl(const SceneObject& o) {
    // An object may carry several widgets, and one enabled widget is enough. A disabled one takes
    // no tap, so on its own it does not make the object a control.
    for (const vel::Selectable* s : o.getAll<vel::Selectable>())
        if (s->enabled()) return true;
    // These two count by being present; their enabled state is not looked at.
    return o.get<game::CarControlButton>() || o.get<vel::PointerHandlers>();
}

// The upright screen box around an object. The four corners of its local rectangle are moved to
// the screen one by one, so a scaled or rotated object is covered too: a 100x100 square turned by
// 45 degrees gives a box about 141 wide and high.
vel::Rect boundsOf(const SceneObject& o) {
    const vel::UiFrame f = vel::UiLayout::frameOf(o);
    // The limits start inside out, so the first corner replaces all four of them.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (vel::Vec2 c : {vel::Vec2{f.local.x, f.local.y}, vel::Vec2{f.local.xMax(), f.local.y},
                        vel::Vec2{f.local.x, f.local.yMax()}, vel::Vec2{f.local.xMax(), f.local.yMax()}}) {
        const vel::Vec2 p = f.toScreen.apply(c);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// An object counts as within itself. A null object is within nothing, so the result of a hit test
// that met no object can be passed straight in.
bool within(const SceneObject* o, const SceneObject* ancestor) {
    for (; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// The pointer is borrowed from the world. Use a list of these before the next frame runs, since a
// frame may destroy the object or move it away from the stored rectangle.
struct Placed {
    SceneObject* object;
    vel::Rect rect;
    std::string name;
};

// The parent's name goes in front because children of different panels may share a name; a failure
// then reads like "Panel/Button".
std::string nameOf(const SceneObject& o) {
    std::string n = o.name();
    if (const SceneObject* p = o.parent()) n = p->name() + "/" + n;
    return n;
}

// The controls a tap can reach now: visible, with an area, and hit by a tap somewhere on them
// (not wholly under a blocking layer: a modal's dimming, a full-screen page).
std::vector<Placed> reachableControls(vel::World& w) {
    std::vector<Placed> out;
    auto& ui = w.system<vel::UiSystem>();
    for (vel::UiRect* r : w.findAll<vel::UiRect>()) {
        SceneObject& o = r->object();
        if (!o.activeInHierarchy() || o.pendingDestroy() || !isControl(o)) continue;
        const vel::Rect b = boundsOf(o);
        // A control less than a pixel wide or high offers nothing to tap.
        if (b.width < 1 || b.height < 1) continue;
        bool reached = false;
        // Taps are tried at the centres of a 7x7 grid, never on the border, where a neighbour that
        // merely touches could answer. On a control 70 pixels wide the columns lie 5, 15 and so on
        // up to 65 pixels from its left side.
        constexpr int kSamples = 7;
        for (int i = 0; i < kSamples && !reached; ++i)
            for (int k = 0; k < kSamples && !reached; ++k) {
                const vel::Vec2 p{b.x + b.width * (static_cast<float>(i) + 0.5f) / kSamples,
                                  b.y + b.height * (static_cast<float>(k) + 0.5f) / kSamples};
                // The hit may land on a child, such as the label of a button, and still belongs to
                // the control. One hit out of 49 is enough, so a control that is partly covered
                // stays in the list with its whole rectangle, and the overlap with whatever covers
                // it can be found.
                reached = within(ui.hitTest(p), &o);
            }
        if (reached) out.push_back({&o, b, nameOf(o)});
    }
    return out;
}

// Overlap has to exceed half a pixel both ways, so controls laid edge to edge pass despite
// rounding. With one ending at x = 100 and the next starting at 99.7, the width is 0.3 and they do
// not intersect. Rectangles that lie apart give a negative width or height.
bool intersects(const vel::Rect& a, const vel::Rect& b) {
    const float w = std::min(a.xMax(), b.xMax()) - std::max(a.x, b.x);
    const float h = std::min(a.yMax(), b.yMax()) - std::max(a.y, b.y);
    return w > 0.5f && h > 0.5f;
}

// Every pair of reachable controls that overlap, as "a x b".
std::vector<std::string> overlaps(vel::World& w) {
    std::vector<std::string> found;
    const std::vector<Placed> all = reachableControls(w);
    // Starting k after i takes each pair once and never compares a control with itself.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t k = i + 1; k < all.size(); ++k) {
            const Placed &a = all[i], &b = all[k];
            // A control inside another one shares its area by design, so such a pair is not an
            // overlap.
            if (within(a.object, b.object) || within(b.object, a.object)) continue;
            if (intersects(a.rect, b.rect)) found.push_back(a.name + " x " + b.name);
        }
    return found;
}

// A widget by its name, shown or not.
SceneObject* find(vel::World& w, std::string_view name) {
    // The argument includes inactive objects, which is how a hidden panel is found before it is
    // shown. An object waiting to be destroyed is passed over, because a live one may bear the
    // same name.
    for (vel::UiRect* r : w.findAll<vel::UiRect>(true))
        if (r->object().name() == name && !r->object().pendingDestroy()) return &r->object();
    // This marks the test as failed without stopping it, so callers have to cope with the null
    // that follows.
    ADD_FAILURE() << "no widget " << name;
    return nullptr;
}

// Only the object's own switch is set. Under an inactive parent it stays out of sight.
void show(vel::World& w, std::string_view name, bool on = true) {
    if (SceneObject* o = find(w, name)) o->setActive(on);
}

// Opens a screen the way a player does, by its button.
void tap(vel::World& w, std::string_view name) {
    // The click is addressed to the object rather than to a point on the screen, and the frame
    // after it lets the screen react before the next step.
    if (SceneObject* o = find(w, name)) w.system<vel::UiSystem>().click(*o);
    w.runFrame(kFrame);
}

// A world of one screen size with a stored player. The size and the preferences are set before the
// content is registered and a scene loads, so the first layout already uses them. The scope is
// declared after the world and therefore ends before it.
struct Game {
    vel::World world;
    vel::WorldScope scope{world};
    explicit Game(Screen s) {
        world.app().screenWidth = s.width;
        world.app().screenHeight = s.height;
        world.prefs().setString(game::keys::PlayerName, "Layout");
        world.prefs().setInt(game::keys::PlayerGuid, 1);
        game::registerContent(world);
    }
    void load(int scene) {
        world.loadScene(scene);
        // Long enough for a map's car, which arrives a second after the map starts, so the
        // controls are checked with a car in play.
        world.advanceSeconds(1.5, kFrame);
    }
};

// One situation to check: the scene to load, then what to do in it once it has settled.
struct State {
    const char* name;
    int scene;
    std::function<void(vel::World&)> set;
};

// The list holds 27 states: eight of the menu scene, six for each of the two maps and seven race
// panels. A new panel or page is only checked once it has an entry here.
std::vector<State> states() {
    using namespace game;
    std::vector<State> s;
    s.push_back({"menu", kMenuScene, [](vel::World&) {}});
    s.push_back({"menu, first run", kMenuScene, [](vel::World& w) {
                     show(w, menu::kPanelStart);
                     show(w, menu::kPanelGuid);
                 }});
    s.push_back({"menu, custom room", kMenuScene, [](vel::World& w) { tap(w, menu::kBtnCustomRoom); }});
    s.push_back({"menu, loading", kMenuScene, [](vel::World& w) { show(w, menu::kLoadingPanel); }});
    s.push_back({"garage", kMenuScene, [](vel::World& w) { tap(w, garage::kBtnOpen); }});
    s.push_back({"settings", kMenuScene, [](vel::World& w) { tap(w, menu::kBtnSettings); }});
    s.push_back({"settings, keys", kMenuScene, [](vel::World& w) {
                     tap(w, menu::kBtnSettings);
                     tap(w, menu::kBtnKeys);
                 }});
    s.push_back({"profile", kMenuScene, [](vel::World& w) { tap(w, profile::kCornerBadge); }});
    for (int map : {kDriveGroundScene, kCyberTownScene}) {
        const bool dg = map == kDriveGroundScene;
        // Nothing is opened, so the map is checked just as it loads.
        s.push_back({dg ? "DriveGround offline" : "CyberTown offline", map, [](vel::World&) {}});
        s.push_back({dg ? "DriveGround online" : "CyberTown online", map,
                     [](vel::World& w) { show(w, map::kOnlineObjs); }});
        s.push_back({dg ? "DriveGround chat" : "CyberTown chat", map, [](vel::World& w) {
                         // The online controls come on first, so the panel is checked against them
                         // and not over an empty map.
                         show(w, map::kOnlineObjs);
                         show(w, social::kChatPanel);
                     }});
        s.push_back({dg ? "DriveGround players" : "CyberTown players", map, [](vel::World& w) {
                         show(w, map::kOnlineObjs);
                         show(w, social::kUsersPanel);
                     }});
        s.push_back({dg ? "DriveGround pause" : "CyberTown pause", map, [](vel::World& w) {
                         show(w, map::kOnlineObjs);
                         show(w, map::kPausePanel);
                     }});
        s.push_back({dg ? "DriveGround connection lost" : "CyberTown connection lost", map, [](vel::World& w) {
                         show(w, map::kOnlineObjs);
                         show(w, map::kErrorPanel);
                     }});
    }
    // The race panels, one at a time over the online HUD.
    for (std::string_view panel : {race::kPanelJoin, race::kPanelStartTheRace, race::kZoneStartPanel,
                                   race::kZoneJoinPanel, race::kPanelWinners, race::kBtnLeaveTheRace,
                                   race::kBtnCancelRace}) {
        // The panel's name is captured by value, since the function runs long after the loop
        // variable is gone.
        s.push_back({"race panel", kDriveGroundScene, [panel](vel::World& w) {
                         show(w, map::kOnlineObjs);
                         show(w, panel);
                         // A race panel may sit under inactive parents, so everything from the
                         // panel up to the root is switched on. If the panel is not found, the
                         // failure is recorded and the loop does nothing.
                         for (SceneObject* p = find(w, panel); p; p = p->parent()) p->setActive(true);
                     }});
    }
    return s;
}

} // namespace

TEST(HudLayout, NoTwoControlsOverlapOnAnyScreen) {
    // At the designed text size and at the largest a player can choose.
    for (float textScale : {1.0f, game::kTextScaleRange.max})
    for (Screen screen : kScreens) {
        for (const State& st : states()) {
            SCOPED_TRACE(std::string(st.name) + " at " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                         ", text size " + std::to_string(textScale));
            // Each combination gets a world of its own, so a panel opened in one state cannot leak
            // into the next. That makes 27 states on 3 screens at 2 text sizes, or 162 worlds.
            Game g(screen);
            // Stored before the scene loads, so the player's size is there when the screen is
            // built.
            g.world.prefs().setFloat(game::keys::TextScale, textScale);
            g.load(st.scene);
            st.set(g.world);
            // One more frame lays out what the state has just shown; before it the rectangles
            // could be stale.
            g.world.runFrame(kFrame);
            // Without this check a text size that was never applied would let the second round
            // pass by repeating the first.
            EXPECT_EQ(g.world.system<vel::UiSystem>().textScale, textScale);  // the screen took the player's size
            for (const std::string& o : overlaps(g.world)) ADD_FAILURE() << o;
        }
    }
}

namespace {

// A world launched like the game with an ad account whose banner and interstitial load at once.
struct AdGame {
    // Declared before the world, so it is removed after it: the world's data and its configuration
    // both live in this directory.
    veltest::TempDir dir;
    std::unique_ptr<vel::World> world;
    explicit AdGame(Screen s) {
        {
            // The inner block closes the file, so all of the text is on disk before the launch
            // reads it.
            std::ofstream out(dir.path() / "velmora.json");
            // The interstitial stays up for 30 s, well beyond the few frames in which the test
            // looks at it, so it cannot close by itself halfway through.
            out << R"({"ads": {"Real_BannerID": "r/b", "Real_InterstitialID": "r/i", "Real_RewardedID": "r/r",
                       "testNetwork": {"units": [
                         {"id": "r/b", "format": "banner", "loadDelaySeconds": 0},
                         {"id": "r/i", "format": "interstitial", "loadDelaySeconds": 0, "showSeconds": 30}]}}})";
        }
        vel::WorldConfig c;
        c.dataDir = dir.path() / "data";
        world = std::make_unique<vel::World>(c);
        // This scope ends with the constructor. Whoever uses the world afterwards opens another,
        // as the test below does.
        vel::WorldScope scope(*world);
        world->app().screenWidth = s.width;
        world->app().screenHeight = s.height;
        world->prefs().setString(game::keys::PlayerName, "Layout");
        world->prefs().setInt(game::keys::PlayerGuid, 1);
        game::LaunchOptions o;
        o.configFile = dir.path() / "velmora.json";
        game::launchGame(*world, o);
        world->system<vel::AdNetwork>().setPresentation(vel::AdPresentation::Screen);
    }
    // Runs frames (the network answers from its thread) until `done`, at most 5 s of real time.
    bool runUntil(const std::function<bool()>& done) {
        // The limit is real time because the answer comes from another thread, however much game
        // time has passed. Each turn moves the game by 1/30 s but sleeps only 2 ms, so game time
        // can run far ahead of the clock.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            world->runFrame(kFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Asked once more, so an answer that came in during the last turn still counts.
        return done();
    }
    // Null until a banner has been put on the screen.
    SceneObject* banner() { return world->find(vel::AdNetwork::kBanner); }
};

} // namespace

// A banner has its own place on the screen: no screen of the game puts a control or a text
// there (only full-screen backgrounds lie under it); under an interstitial it is not drawn.
TEST(HudLayout, AnAdvertisementTakesItsOwnSpace) {
    struct Where {
        const char* name;
        int scene;
        std::function<void(vel::World&)> set;
    };
    const Where screens[] = {
        {"menu", game::kMenuScene, [](vel::World&) {}},
        {"garage", game::kMenuScene, [](vel::World& w) { tap(w, game::garage::kBtnOpen); }},
        {"DriveGround online", game::kDriveGroundScene, [](vel::World& w) { show(w, game::map::kOnlineObjs); }},
        {"CyberTown online", game::kCyberTownScene, [](vel::World& w) { show(w, game::map::kOnlineObjs); }},
    };
    for (Screen screen : kScreens) {
        for (const Where& where : screens) {
            SCOPED_TRACE(std::string(where.name) + " at " + std::to_string(screen.width) + "x" +
                         std::to_string(screen.height));
            AdGame g(screen);
            vel::World& w = *g.world;
            vel::WorldScope scope(w);
            w.loadScene(where.scene);
            w.advanceSeconds(1.5, kFrame);
            where.set(w);
            game::StandardAdsManager* ads = game::StandardAdsManager::Instance(w);
            ASSERT_NE(ads, nullptr);
            ads->ShowLoadBannerAd();
            // Asserted rather than expected, because the lines below follow the pointer.
            ASSERT_TRUE(g.runUntil([&] { return g.banner() != nullptr; }));
            w.runFrame(kFrame);

            // The banner with its margin down to the game's screen.
            vel::Rect band = boundsOf(*g.banner());
            // The margin is 4/60 of the banner's height, so it scales with the screen: a banner 90
            // pixels high has a margin of 6.
            const float margin = 4.0f * band.height / 60.0f;
            // Y grows upwards here: the lower side moves down by the margin and the height grows
            // by as much, which leaves the top where it was.
            band = {band.x, band.y - margin, band.width, band.height + margin};
            for (const std::string& o : overlaps(w)) ADD_FAILURE() << o;
            const float screenArea = static_cast<float>(screen.width) * static_cast<float>(screen.height);
            for (const vel::UiDrawItem& item : w.system<vel::UiSystem>().drawList()) {
                const SceneObject& o = item.graphic->object();
                // The banner's own graphics are no intruders, and a fully transparent graphic
                // shows nothing that the banner could cover.
                if (within(&o, g.banner()) || !(item.graphic->drawColor().a > 0)) continue;
                // Size alone tells a background: at 1280x720 the screen has 921,600 pixels, so a
                // graphic of more than 460,800 is let through. A panel that large would be let
                // through as well.
                if (item.bounds.width * item.bounds.height > 0.5f * screenArea) continue;  // a background
                EXPECT_FALSE(intersects(item.bounds, band)) << nameOf(o) << " under the banner";
            }

            ads->RequestInterstitial();
            // The pointer is tested first, since it may still be null while the request is under
            // way.
            ASSERT_TRUE(g.runUntil([&] { return ads->interstitial && ads->interstitial->isLoaded(); }));
            ads->ShowInterstitialAdIfLoaded();
            ASSERT_TRUE(g.runUntil([&] { return w.system<vel::AdNetwork>().fullScreenShowing(); }));
            // Draws one frame with the interstitial up, so the list read next is not from before
            // it.
            w.runFrame(kFrame);
            for (const vel::UiDrawItem& item : w.system<vel::UiSystem>().drawList())
                EXPECT_FALSE(within(&item.graphic->object(), g.banner())) << "the banner is drawn over the interstitial";
            // Checked again because the interstitial changes which controls a tap can reach.
            for (const std::string& o : overlaps(w)) ADD_FAILURE() << o;
        }
    }
}
