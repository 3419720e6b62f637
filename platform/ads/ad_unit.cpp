/*
 * Converts ad formats to names and back; the reverse search compares with adFormatName(), so both
 * directions share one spelling, and matching is exact, case included.
 */
#include "platform/ads/ad_unit.h"

namespace vel {

const char* adFormatName(AdFormat f) {
    switch (f) {
    case AdFormat::Banner: return "banner";
    case AdFormat::Interstitial: return "interstitial";
    case AdFormat::Rewarded: return "rewarded";
    }
    return "?";
}

std::optional<AdFormat> adFormatFromName(std::string_view name) {
    for (AdFormat f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded})
        if (name == adFormatName(f)) return f;
    return std::nullopt;
}

} // namespace vel
