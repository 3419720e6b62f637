#include "game/entry/players_change_event.h"

#include <algorithm>

namespace game {
namespace {
// An owner marked for destruction hears nothing more, though its Ref lives to the frame's end.
bool live(const vel::Ref<vel::Component>& owner) { return owner && !owner->destroyed(); }
} // namespace

uint64_t PlayersChangeEvent::subscribe(vel::Component& owner, Handler handler) {
    if (!handler) return 0;
    uint64_t id = nextId_++;
    entries_.push_back({id, vel::Ref<vel::Component>(owner), std::move(handler)});
    return id;
}

void PlayersChangeEvent::unsubscribe(uint64_t id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void PlayersChangeEvent::raise(const std::string& name, bool isJoined) {
    std::erase_if(entries_, [](const Entry& e) { return !live(e.owner); });
    // A handler may subscribe or unsubscribe: call a snapshot, skipping entries removed meanwhile.
    std::vector<uint64_t> ids;
    ids.reserve(entries_.size());
    for (auto& e : entries_) ids.push_back(e.id);
    for (uint64_t id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end() || !live(it->owner)) continue;
        Handler h = it->handler;  // the entry may go while the handler runs
        h(name, isJoined);
    }
}

int PlayersChangeEvent::subscriberCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return live(e.owner); }));
}

} // namespace game
