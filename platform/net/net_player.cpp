/*
 * Holds one player's identity and a property map that changes by merging updates.
 */
#include "platform/net/net_player.h"

namespace vel {

NetPlayer::NetPlayer(int actorNumber, std::string nickname, bool isLocal)
    : actorNumber_(actorNumber), nickname_(std::move(nickname)), isLocal_(isLocal) {}

// The pointer refers into the map, so it dangles once its key is erased or the properties are
// cleared.
const NetValue* NetPlayer::property(const std::string& key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : &it->second;
}

void NetPlayer::mergeProperties(const NetProperties& update) {
    for (const auto& [k, v] : update) {
        if (v.isNull()) properties_.erase(k);
        else properties_[k] = v;
    }
}

} // namespace vel
