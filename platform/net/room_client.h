// The room-service client of one world: connection, lobby, rooms, players and properties,
// remote procedure calls, observed streams and network-instantiated objects. Reached as
// world.system<RoomClient>(). The world calls it at the dispatch step (incoming messages and
// every callback) and at the end of the frame (outgoing messages, at the send rate).
// Main thread only; it starts no threads of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/world.h"
#include "platform/net/net_player.h"
#include "platform/net/net_room.h"
#include "platform/net/net_types.h"
#include "platform/net/net_value.h"

namespace vel {

class NetworkView;
class RoomListener;
class SceneObject;
struct CachedObject;
namespace wire {
enum class MsgType : uint8_t;
struct Pong;
struct PlayerEntry;
struct Welcome;
struct Refused;
struct JoinedLobby;
struct RoomList;
struct LobbyStats;
struct JoinedRoom;
struct OperationFailed;
struct LeftRoom;
struct PlayerJoined;
struct PlayerLeft;
struct MasterChanged;
struct RoomPropertiesChanged;
struct PlayerPropertiesChanged;
struct MaxPlayersChanged;
struct RpcReceived;
struct StreamReceived;
struct Instantiated;
struct Destroyed;
struct RoomElsewhere;
struct NicknameChanged;
struct StreamSchedule;
} // namespace wire

// A room server that the game runs inside its own process (the embedded default).
class LocalServer {
public:
    virtual ~LocalServer() = default;
};
// Starts a server on host:port, the port of the transport the client uses; nullptr when it
// cannot (that port is taken: someone else serves).
using LocalServerFactory =
    std::function<std::unique_ptr<LocalServer>(const std::string& host, uint16_t port, NetTransport transport)>;

enum class ClientState : uint8_t {
    Disconnected,
    Connecting,      // transport handshake and hello under way
    ConnectedToMaster,  // welcomed by the server: lobby and room operations possible
    Joining,         // a join or create is under way
    InRoom,
    Leaving,
    Disconnecting,
};
const char* clientStateName(ClientState s);

// Counters for tests, benchmarks and the debug panel.
struct RoomClientStats {
    uint64_t packetsSent = 0;
    uint64_t packetsReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t streamMessagesReceived = 0;
    uint64_t rpcsReceived = 0;
    uint64_t badMessages = 0;  // undecodable or unexpected, dropped
};

class RoomClient : public Subsystem {
public:
    explicit RoomClient(World& world);
    ~RoomClient() override;
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // --- connection
    // Used by connect(); changes take effect with the next connect.
    RoomClientSettings& settings() { return settings_; }
    const RoomClientSettings& settings() const { return settings_; }
    // Starts connecting with settings(); reports onConnectedToMaster or onDisconnected(cause).
    // False (nothing started) when not disconnected or without an application identifier.
    bool connect();
    // Leaves any room and closes the connection; onDisconnected(DisconnectByClient) follows.
    // A connect() right after it starts a fresh connection.
    void disconnect();
    // A transport connection exists (handshake done), whatever the room state.
    bool isConnected() const;
    // Welcomed by the server and no join or leave under way: operations may be issued.
    bool isReady() const;
    ClientState state() const { return state_; }
    const std::string& appId() const { return connectedAppId_; }

    // The process-wide hook for the embedded default: when the server address is on this
    // machine, connect() first asks the factory to serve there (it declines when the port is
    // taken). An address found served by another process is never asked for again (until the
    // next setLocalServerFactory): a reconnect after that server died leaves its port to it.
    // Installed by the app; platform/net does not depend on the server.
    static void setLocalServerFactory(LocalServerFactory factory);
    // Stops every server the factory started (tests; the process end does it otherwise).
    static void stopLocalServers();
    static bool localServerRunning();

    // --- identity
    const std::string& nickname() const;
    // Sent to the server at once when connected (the room is told).
    void setNickname(std::string name);

    // --- lobby and rooms. Each returns false when it cannot be sent (not connected, already in
    // a room, bad name); the outcome otherwise comes through the listeners. Requests may be
    // issued back to back: the server handles them in order.
    bool joinLobby();
    bool inLobby() const { return inLobby_; }
    bool createRoom(std::string name, RoomOptions options = {});
    bool joinRoom(std::string name);
    bool joinOrCreateRoom(std::string name, RoomOptions options = {});
    // Rooms keep no places for inactive players, so becomeInactive leaves like any leave.
    bool leaveRoom(bool becomeInactive = true);
    bool inRoom() const { return room_ != nullptr; }
    NetRoom* currentRoom() { return room_.get(); }
    const NetRoom* currentRoom() const { return room_.get(); }
    const std::vector<RoomInfo>& roomList() const { return roomList_; }
    const std::vector<LobbyInfo>& lobbyStatistics() const { return lobbyStats_; }

    // --- players of the current room
    // In actor order, the local player included.
    const std::vector<NetPlayerPtr>& players() const { return players_; }
    int playerCount() const { return static_cast<int>(players_.size()); }
    // Always set; its actor number is 0 outside a room.
    const NetPlayerPtr& localPlayer() const { return local_; }
    NetPlayerPtr masterClient() const;
    bool isMasterClient() const;
    NetPlayerPtr player(int actorNumber) const;
    // Only the local player's own properties can be set; applied here at once, then everyone
    // (this client too) gets onPlayerPropertiesUpdate. Null values remove keys.
    bool setPlayerProperties(const NetProperties& update);

    // --- clock and rates
    // ms, smoothed round-trip time to the server; 0 before the first answer.
    int roundTripTime() const { return rttMs_; }
    // s, the shared server clock as estimated here; the local clock before the first answer.
    double serverTime() const;
    // s, the shared clock as this world's frame began: the moment its clocks stand for in this
    // frame, however long the frame then takes to step, draw and send. serverTime() before the
    // first frame.
    double frameServerTime() const;
    // Messages (flushes) per second sent to the server, 1..100, default 20.
    int sendRate() const { return sendRate_; }
    void setSendRate(int perSecond);
    // Observed-stream writes per second, 1..100, default 10; never more often than the send rate.
    int serializationRate() const { return serializationRate_; }
    void setSerializationRate(int perSecond);

    // --- scenes
    // Loads the scene and holds back room messages (calls, streams, instantiations) until the
    // world reports it loaded, so they reach the new scene.
    void loadScene(int buildIndex);
    bool holdingMessages() const { return holdMessages_; }

    // --- network-instantiated objects
    // Copies the template through world.instantiate, gives its views numbers owned by the local
    // player and tells the room; later joiners get it too. nullptr (and an error line) when
    // not in a room or the template is unknown.
    SceneObject* instantiate(std::string_view templateName, Vec3 position, Quat rotation, int group = 0,
                             std::vector<NetValue> data = {});
    // Removes an object this client instantiated, for everyone. False for anything else.
    bool destroy(SceneObject& object);
    // Applied to every copy of another player's object as it is made (World::instantiate's
    // trim): a world that needs less of others' objects than their owners do takes parts away.
    // Unset: copies are whole.
    std::function<void(SceneObject&)> trimCopy;

    // --- callbacks
    void addListener(RoomListener& l);
    void removeListener(RoomListener& l);

    NetworkView* findView(int viewId) const;
    const RoomClientStats& stats() const;

    // --- Subsystem
    void beginFrame() override;
    void dispatch() override;
    void endFrame() override;
    // Between this world's frames (a process running many worlds runs the others' meanwhile):
    // sends what is queued and takes in what arrived, running no callback, so the server keeps
    // hearing this client; the next dispatch handles what came in order. Main thread.
    void serviceConnection();
    void sceneUnloading(int buildIndex) override;
    void sceneLoaded(int buildIndex) override;

    // --- used by NetworkView and NetRoom
    void registerView(NetworkView& v);
    void unregisterView(NetworkView& v);
    bool sendRpc(NetworkView& v, std::string_view name, int targetKind, int targetActor,
                 const std::vector<NetValue>& args);
    bool sendRoomProperties(const NetProperties& update);
    // A warning the network can repeat at will: each kind is written once a second at most,
    // with the count of those held back.
    void warnRepeated(std::string_view kind, std::string line, LogLevel level = LogLevel::Warn);
    void sendMaxPlayers(int limit);
    World& world() { return world_; }

    struct Impl;  // transport and wire state (room_client.cpp)

private:
    template <class Msg>
    bool queueReliable(Msg msg, bool urgent);
    template <class Msg>
    void handle(Msg& msg);
    template <class F>
    void forEachListener(F&& f);
    void closeTransport(DisconnectCause cause, bool defer = false);
    // Opens the transport to host:port; false when the address cannot be reached at all.
    bool openTransport(const std::string& host, uint16_t port);
    // The room asked for is served by another server (or shard; an empty host is the one
    // connected to): connects there and asks again.
    void moveTo(const std::string& host, uint16_t port);
    // Connects to host:port for the room request in flight (the listeners see no disconnect).
    void reopen(const std::string& host, uint16_t port);
    // A server this client was sent to does not answer: back to the one it came through, to ask
    // again. False when there is nothing to go back to.
    bool retryFromFrontDoor();
    void giveUpMoving(const std::string& where);
    // host:port, then the more servers, from the one first asked.
    ServerAddress frontDoor() const;
    size_t serverCount() const { return 1 + settings_.moreServers.size(); }
    // The connect under way found no server: the next one not yet asked. False when none is left.
    bool tryNextServer();
    // The server this client was on went silent: when it was the front door, the next connect
    // asks the one after it.
    void leaveSilentServer();
    void flushOutgoing(bool now);
    // With a schedule from the server: whether this frame writes the streams.
    bool streamWriteDue(double interval);
    void sendPacket(const std::vector<uint8_t>& data, uint8_t channel);
    void serializeViews();
    int allocateViewIds(int count);
    void materialize(CachedObject& rec);
    void materializeAll();
    void removeObject(int viewId);
    void clearRoom();
    void receivePacket(const std::vector<uint8_t>& data);
    void processInbox();
    void onPong(const wire::Pong& p);
    // What the server sent, one handler per message (room_client_dispatch.cpp); a message a
    // client never receives is counted as bad.
    void on(wire::Welcome& x);
    void on(wire::Refused& x);
    void on(wire::JoinedLobby& x);
    void on(wire::RoomList& x);
    void on(wire::LobbyStats& x);
    void on(wire::JoinedRoom& x);
    void on(wire::OperationFailed& x);
    void on(wire::LeftRoom& x);
    void on(wire::PlayerJoined& x);
    void on(wire::PlayerLeft& x);
    void on(wire::MasterChanged& x);
    void on(wire::RoomPropertiesChanged& x);
    void on(wire::PlayerPropertiesChanged& x);
    void on(wire::MaxPlayersChanged& x);
    void on(wire::RpcReceived& x);
    void on(wire::StreamReceived& x);
    void on(wire::Instantiated& x);
    void on(wire::Destroyed& x);
    void on(wire::RoomElsewhere& x);
    void on(wire::NicknameChanged& x);
    void on(wire::StreamSchedule& x);
    void unexpected(wire::MsgType type);
    void retryPendingRpcs();
    void deliverRpc(NetworkView& v, const wire::RpcReceived& r);
    void updateMaster(int actor);
    void addPlayer(const wire::PlayerEntry& e);

    World& world_;
    std::unique_ptr<Impl> impl_;
    RoomClientSettings settings_;
    std::string connectedAppId_;
    ClientState state_ = ClientState::Disconnected;
    bool inLobby_ = false;
    std::unique_ptr<NetRoom> room_;
    std::vector<NetPlayerPtr> players_;
    NetPlayerPtr local_;
    std::vector<RoomInfo> roomList_;
    std::vector<LobbyInfo> lobbyStats_;
    int rttMs_ = 0;
    double frameStart_ = -1.0;  // local clock at beginFrame, s; negative before the first frame
    int sendRate_ = 20;
    int serializationRate_ = 10;
    bool holdMessages_ = false;
};

} // namespace vel
