// An ad unit of the test advertising network: what one unit identifier answers to loads and
// shows. The network's account configuration, kept in the game's configuration file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

enum class AdFormat { Banner, Interstitial, Rewarded };

// "banner", "interstitial", "rewarded".
const char* adFormatName(AdFormat f);
std::optional<AdFormat> adFormatFromName(std::string_view name);

struct AdUnitSettings {
    std::string id;                             // the unit identifier the game asks for
    AdFormat format = AdFormat::Interstitial;
    double fillRate = 1.0;                      // chance 0..1 that a load gets an advertisement
    double loadDelay = 0.5;                     // s from a load to its answer, >= 0
    double failureRate = 0.0;                   // chance 0..1 that showing a loaded one fails
    double rewardAmount = 0.0;                  // rewarded: what watching it to the end grants
    double showSeconds = 5.0;                   // full-screen: the countdown, s, >= 0
};

} // namespace vel
