// The connection manager's players-changed event: (nickname, joined) each time a player enters
// or leaves the current room. A subscription belongs to a component and ends by itself when
// that component is destroyed, so a map's controller never hears about a later map's players.
// Raised on the main thread inside the room service's dispatch; handlers run synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"

namespace game {

class PlayersChangeEvent {
public:
    using Handler = std::function<void(const std::string& name, bool isJoined)>;

    // Returns an id for unsubscribe; 0 for an empty handler.
    uint64_t subscribe(vel::Component& owner, Handler handler);
    void unsubscribe(uint64_t id);
    // Calls every live subscriber in subscription order; nothing happens without any.
    void raise(const std::string& name, bool isJoined);
    // Live subscriptions (owners not destroyed).
    int subscriberCount() const;

private:
    struct Entry {
        uint64_t id;
        vel::Ref<vel::Component> owner;
        Handler handler;
    };
    std::vector<Entry> entries_;
    uint64_t nextId_ = 1;
};

} // namespace game
