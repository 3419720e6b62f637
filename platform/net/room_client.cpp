#include "platform/net/room_client.h"

#include "platform/net/network_view.h"
#include "platform/net/room_listener.h"

namespace vel {

struct RoomClient::Impl {
    RoomClientStats stats;
    std::vector<NetworkView*> views;
};

const char* clientStateName(ClientState s) {
    switch (s) {
    case ClientState::Disconnected: return "disconnected";
    case ClientState::Connecting: return "connecting";
    case ClientState::ConnectedToMaster: return "connected";
    case ClientState::Joining: return "joining";
    case ClientState::InRoom: return "in room";
    case ClientState::Leaving: return "leaving";
    case ClientState::Disconnecting: return "disconnecting";
    }
    return "?";
}

RoomClient::RoomClient(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
    local_ = std::make_shared<NetPlayer>(0, "", true);
}
RoomClient::~RoomClient() = default;
bool RoomClient::connect() { return false; }
void RoomClient::disconnect() {}
bool RoomClient::isConnected() const { return false; }
bool RoomClient::isReady() const { return false; }
void RoomClient::setLocalServerFactory(LocalServerFactory) {}
void RoomClient::stopLocalServers() {}
bool RoomClient::localServerRunning() { return false; }
const std::string& RoomClient::nickname() const { return local_->nickname(); }
void RoomClient::setNickname(std::string name) { local_->setNickname(std::move(name)); }
bool RoomClient::joinLobby() { return false; }
bool RoomClient::createRoom(std::string, RoomOptions) { return false; }
bool RoomClient::joinRoom(std::string) { return false; }
bool RoomClient::joinOrCreateRoom(std::string, RoomOptions) { return false; }
bool RoomClient::leaveRoom(bool) { return false; }
NetPlayerPtr RoomClient::masterClient() const { return nullptr; }
bool RoomClient::isMasterClient() const { return false; }
NetPlayerPtr RoomClient::player(int) const { return nullptr; }
bool RoomClient::setPlayerProperties(const NetProperties&) { return false; }
double RoomClient::serverTime() const { return world_.time().unscaledTime; }
void RoomClient::setSendRate(int r) { sendRate_ = r; }
void RoomClient::setSerializationRate(int r) { serializationRate_ = r; }
void RoomClient::loadScene(int buildIndex) { world_.loadScene(buildIndex); }
SceneObject* RoomClient::instantiate(std::string_view, Vec3, Quat, int, std::vector<NetValue>) { return nullptr; }
bool RoomClient::destroy(SceneObject&) { return false; }
void RoomClient::addListener(RoomListener&) {}
void RoomClient::removeListener(RoomListener&) {}
NetworkView* RoomClient::findView(int) const { return nullptr; }
const RoomClientStats& RoomClient::stats() const { return impl_->stats; }
void RoomClient::dispatch() {}
void RoomClient::endFrame() {}
void RoomClient::sceneUnloading(int) {}
void RoomClient::sceneLoaded(int) {}
void RoomClient::registerView(NetworkView& v) { v.client_ = this; }
void RoomClient::unregisterView(NetworkView& v) { v.client_ = nullptr; }
bool RoomClient::sendRpc(NetworkView&, std::string_view, int, int, const std::vector<NetValue>&) { return false; }
bool RoomClient::sendRoomProperties(const NetProperties&) { return false; }
void RoomClient::sendMaxPlayers(int) {}

} // namespace vel
