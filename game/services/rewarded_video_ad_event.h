// What the ads manager tells its listeners about the rewarded advertisement: the kind of event
// and an amount (the reward for RewardEarned, 1 for AdLoaded, -1 for AdFailedToLoad, 0 for
// AdClosed). Listeners run on the world's main thread: the manager hands every advertising
// event over before raising it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/component.h"
#include "platform/ui/listeners.h"

namespace game {

enum class RewardedVideoAdEvent : int32_t {
    RewardEarned = 0,
    AdClosed = 1,
    AdFailedToLoad = 2,
    AdLoaded = 3,
};

// The manager's multicast event. A listener belongs to a component and goes quiet by itself
// when that component is destroyed (a panel of an unloaded scene hears nothing more).
class RewardedAdListeners {
public:
    using Handler = std::function<void(RewardedVideoAdEvent _event, int32_t _reward)>;

    // Returns an id for remove; 0 for an empty handler.
    uint64_t add(vel::Component& owner, Handler handler);
    void remove(uint64_t id) { listeners_.remove(id); }
    // Main thread. Calls the listeners of live owners in the order added.
    void raise(RewardedVideoAdEvent _event, int32_t _reward) const { listeners_.invoke(_event, _reward); }
    bool empty() const { return listeners_.empty(); }

private:
    vel::Listeners<RewardedVideoAdEvent, int32_t> listeners_;
};

} // namespace game
