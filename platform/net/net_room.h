// The room this client is in, as it sees it. Owned by the RoomClient; valid while the client
// is in the room (RoomClient::currentRoom() returns nullptr otherwise).
#pragma once

#include <string>

#include "platform/net/net_value.h"

namespace vel {

class RoomClient;

class NetRoom {
public:
    explicit NetRoom(RoomClient& client, std::string name);

    const std::string& name() const { return name_; }
    int playerCount() const;
    int maxPlayers() const { return maxPlayers_; }   // 0 = no limit
    bool isOpen() const { return isOpen_; }
    // Any member may change the limit; the server tells everyone (0 = no limit).
    void setMaxPlayers(int limit);
    const NetProperties& properties() const { return properties_; }
    const NetValue* property(const std::string& key) const;
    template <class T>
    bool property(const std::string& key, T& out) const {
        const NetValue* v = property(key);
        return v && v->get(out);
    }
    // Any member may set room properties; applied here at once, then told to everyone.
    bool setProperties(const NetProperties& update);

    // --- kept up to date by the room client only
    void applyMaxPlayers(int limit) { maxPlayers_ = limit; }
    void applyOpen(bool open) { isOpen_ = open; }
    void mergeProperties(const NetProperties& update);

private:
    RoomClient& client_;
    std::string name_;
    int maxPlayers_ = 0;
    bool isOpen_ = true;
    NetProperties properties_;
};

} // namespace vel
