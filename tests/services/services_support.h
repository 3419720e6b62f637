// Worlds for the services tests: a headless world whose ad network answers at once (timed
// form), with a scene-like ads manager, and a loop that runs frames until something holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/services/standard_ads_manager.h"
#include "platform/ads/ad_network.h"
#include "platform/core/world.h"

namespace servicestest {

inline constexpr float kFrame = 1.0f / 60.0f;

inline game::AdUnitIds testIds() {
    game::AdUnitIds ids;
    ids.Test_BannerID = "test/banner";
    ids.Test_InterstitialID = "test/interstitial";
    ids.Test_RewardedID = "test/rewarded";
    ids.Test_NativeID = "test/native";
    ids.Real_BannerID = "real/banner";
    ids.Real_InterstitialID = "real/interstitial";
    ids.Real_RewardedID = "real/rewarded";
    return ids;
}

// The production units answering at once: always filled, never failing, a rewarded one worth 50.
inline std::vector<vel::AdUnitSettings> instantUnits(double reward = 50) {
    return {
        {"real/banner", vel::AdFormat::Banner, 1.0, 0.0, 0.0, 0.0, 0.0},
        {"real/interstitial", vel::AdFormat::Interstitial, 1.0, 0.0, 0.0, 0.0, 0.0},
        {"real/rewarded", vel::AdFormat::Rewarded, 1.0, 0.0, 0.0, reward, 0.0},
    };
}

// Runs frames of `w` (with a short real-time pause: the network answers on its thread) until
// `done` holds; false after `seconds` of real time.
inline bool runUntil(vel::World& w, const std::function<bool()>& done, double seconds = 5.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        w.runFrame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Runs frames for `seconds` of real time.
inline void runFor(vel::World& w, double seconds) {
    runUntil(w, [] { return false; }, seconds);
}

// A headless world with the given units and an ads manager of the test identifiers.
struct AdsWorld {
    explicit AdsWorld(std::vector<vel::AdUnitSettings> units = instantUnits(), uint64_t seed = 7) {
        vel::WorldConfig c;
        c.name = "ads";
        c.seed = seed;
        world = std::make_unique<vel::World>(c);
        world->system<vel::AdNetwork>().setUnits(std::move(units));
        world->log().startCapture(vel::LogLevel::Debug);
        vel::SceneObject& o = world->create("AdsManager");
        manager = &o.add<game::StandardAdsManager>(testIds());
        world->flushCreated();
    }
    vel::AdNetwork& network() { return world->system<vel::AdNetwork>(); }
    int lines(std::string_view exact) const {
        int n = 0;
        for (auto& l : world->log().captured()) n += l.find(exact) != std::string::npos;
        return n;
    }

    std::unique_ptr<vel::World> world;
    game::StandardAdsManager* manager = nullptr;
};

} // namespace servicestest
