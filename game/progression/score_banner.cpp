/*
 * Remembers one banner per world: attach replaces the earlier one, and of returns it only while
 * the owner component lives, since the raw banner pointer cannot tell by itself that its object is
 * gone.
 */
#include "game/progression/score_banner.h"

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/world.h"

namespace game {
namespace {
struct BannerSlot : vel::Subsystem {
    explicit BannerSlot(vel::World&) {}
    vel::Ref<vel::Component> owner;
    ScoreBanner* banner = nullptr;
};
} // namespace

ScoreBanner* ScoreBanner::of(vel::World& world) {
    const BannerSlot& s = world.system<BannerSlot>();
    return s.owner && !s.owner->destroyed() ? s.banner : nullptr;
}

void ScoreBanner::attach(vel::World& world, vel::Component& owner, ScoreBanner& banner) {
    BannerSlot& s = world.system<BannerSlot>();
    s.owner = &owner;
    s.banner = &banner;
}

} // namespace game
