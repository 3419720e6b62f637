/*
 * Wraps a handler in a check on its owner, repeated at each raise, so a destroyed owner's handler
 * is skipped without being removed.
 */
#include "game/services/rewarded_video_ad_event.h"

#include "platform/core/ref.h"

namespace game {

uint64_t RewardedAdListeners::add(vel::Component& owner, Handler handler) {
    if (!handler) return 0;
    vel::Ref<vel::Component> alive(&owner);
    return listeners_.add([alive, handler = std::move(handler)](RewardedVideoAdEvent e, int32_t reward) {
        if (alive && !alive->destroyed()) handler(e, reward);
    });
}

} // namespace game
