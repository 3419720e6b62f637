/*
 * Carries a player from the menu into a map, offline by loading the scene directly, online through
 * the room client. A menu operation picks the map and room, then joins at once on a ready
 * connection or connects first and lets onConnectedToMaster send the join. Entering the room loads
 * the map from the menu, or respawns the car when already in a map. The fields _inputRoom,
 * pendingCustom_, switchingApp_ and leavingOnPurpose_ carry the intent from the call to the later
 * callback, so they must be set before the client is asked to act.
 */
#include "game/entry/network_manager.h"

#include <exception>
#include <utility>

#include "game/entry/game_config.h"
#include "game/entry/game_scene_link.h"
#include "game/entry/map_catalogue.h"
#include "game/entry/player_prefs.h"
#include "game/entry/race_link.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/room_client.h"
#include "platform/ui/input_field.h"
#include "platform/ui/label.h"

namespace game {
namespace {

// The loading log's texts: each appended one starts with its own line break.
constexpr std::string_view kPlayingOnline = "Playing Online.";
constexpr std::string_view kPlayingOffline = "Playing Offline.";
constexpr std::string_view kAlreadyConnected = "\nAlready Connected To The Server.";
constexpr std::string_view kConnecting = "\nConnecting To Server ...";
constexpr std::string_view kConnected = "\nConnected To The Server.";
constexpr std::string_view kLoadingLevel = "\nLoading Level ...";
constexpr std::string_view kErrorInternet = "\nConnection Error. Please Connect To The Internet.";
constexpr std::string_view kErrorServerFull = "\nConnection Error. Server Is Full, Try Joining Another Room.";
constexpr std::string_view kErrorCheckConnection = "\nConnection Error.Please Check Your Internet Connection.";

// A custom-room request that the client refused (an unusable name) says so.
constexpr std::string_view kRoomRequestNotSent = "\nThe Room Request Could Not Be Sent.";

constexpr const char* kDefaultNickname = "Player";

vel::RoomOptions withLimit(int maxPlayers) {
    vel::RoomOptions o;
    o.maxPlayers = maxPlayers;
    return o;
}

} // namespace

// Gives nullptr without a current world, and also while no manager has registered itself in
// onCreate.
NetworkManager* NetworkManager::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

NetworkManager* NetworkManager::Instance(vel::World& world) { return world.instance<NetworkManager>().get(); }

// ---------------------------------------------------------------- life

void NetworkManager::onCreate() {
    auto& slot = world().instance<NetworkManager>();
    if (NetworkManager* older = slot.get(); older && older != this) {
        // The newest manager wins: the older one must hear nothing more from the service,
        // though its object only goes at the end of the frame.
        older->detach();
        world().destroy(older->object());
        // The player's online or offline choice outlives the visit to a map.
        isMultiplayer = older->isMultiplayer;
    }
    slot = this;
    // The manager has to outlive the menu scene: roomEntered and onDisconnected also serve the
    // time spent in a map.
    object().setKeepOnLoad(true);
    client().addListener(*this);
    listening_ = true;
}

void NetworkManager::onStart() {
    if (loadingPanel) loadingPanel->setActive(false);
    client().setSendRate(gameConfig(world()).sendRate);
}

void NetworkManager::onDestroy() { detach(); }

// May run twice for one manager, first when a newer one replaces it and again from onDestroy;
// listening_ makes the second call do nothing. The client is looked up with findSystem because it
// may already be gone.
void NetworkManager::detach() {
    if (!listening_) return;
    listening_ = false;
    if (auto* c = world().findSystem<vel::RoomClient>()) c->removeListener(*this);
}

vel::RoomClient& NetworkManager::client() { return world().system<vel::RoomClient>(); }

// ---------------------------------------------------------------- seams

void NetworkManager::attachGameScene(vel::Component& owner, GameSceneLink& link) {
    // The link is a plain pointer that is valid as long as its owner lives, so the owner's Ref is
    // kept beside it. A later attachment replaces the earlier one.
    gameSceneOwner_ = vel::Ref<vel::Component>(owner);
    gameScene_ = &link;
}

void NetworkManager::attachRace(vel::Component& owner, RaceLink& link) {
    raceOwner_ = vel::Ref<vel::Component>(owner);
    race_ = &link;
}

GameSceneLink* NetworkManager::gameScene() const {
    // The owner is checked before the link is handed out; without that, a call after a map change
    // could reach a destroyed controller. race() follows the same rule.
    return gameSceneOwner_ && !gameSceneOwner_->destroyed() ? gameScene_ : nullptr;
}

RaceLink* NetworkManager::race() const { return raceOwner_ && !raceOwner_->destroyed() ? race_ : nullptr; }

// ---------------------------------------------------------------- texts

std::string NetworkManager::roomText() const { return input_Room ? input_Room->text() : std::string(); }

std::string NetworkManager::playerName() const {
    return world().prefs().getString(keys::PlayerName, kDefaultNickname);
}

// Starts the log afresh, while appendLog adds to it. Both do nothing when the scene has no log
// label.
void NetworkManager::setLog(std::string_view text) {
    if (txtLoadingLog) txtLoadingLog->text = std::string(text);
}

void NetworkManager::appendLog(std::string_view text) {
    if (txtLoadingLog) txtLoadingLog->text += text;
}

// Run through startRoutine after a failure, so the message stays readable for the delay. The panel
// is checked after the wait because it may have gone in the meantime.
vel::Routine NetworkManager::DisableLoading() {
    co_await vel::wait(kHideLoadingDelay);
    if (loadingPanel) loadingPanel->setActive(false);
}

// ---------------------------------------------------------------- menu operations

void NetworkManager::SetMultiplayer(bool _multiplayer) { isMultiplayer = _multiplayer; }

// An unknown scene number ends here with a message and leaves selectedroom untouched. Offline the
// scene loads straight away; online this only starts the process, and the map loads later in
// roomEntered.
void NetworkManager::btnStart(int _room) {
    const MapEntry* map = mapCatalogue(world()).find(_room);
    if (!map) {
        world().log().error("btnStart: no map of the catalogue has scene " + std::to_string(_room));
        if (loadingPanel) loadingPanel->setActive(true);
        setLog(isMultiplayer ? kPlayingOnline : kPlayingOffline);
        appendLog("\nThere is no map " + std::to_string(_room) + ".");
        startRoutine(DisableLoading());
        return;
    }
    // roomText() reads this field back, so the log lines and the room joined below take the map's
    // name from it.
    if (input_Room) input_Room->setText(map->name);
    selectedroom = _room;

    if (!isMultiplayer) {
        if (loadingPanel) loadingPanel->setActive(true);
        setLog(kPlayingOffline);
        appendLog("\nLoading Level " + roomText() + " ...");
        world().loadScene(selectedroom);
        return;
    }

    // onConnectedToMaster joins the room named here. A custom request left waiting is dropped, or
    // it would be sent in place of this map's room.
    _inputRoom = roomText();
    pendingCustom_ = CustomRequest::None;
    if (loadingPanel) loadingPanel->setActive(true);
    setLog(kPlayingOnline);
    bool ok = false;
    // An exception is logged and then ends like a plain false: error text, then the panel hides.
    try {
        ok = startOnline();
    } catch (const std::exception& e) {
        world().log().error(std::string("online start failed: ") + e.what());
    }
    if (!ok) {
        appendLog(kErrorInternet);
        startRoutine(DisableLoading());
    }
}

// True means that a join was sent or a connection is under way, not that the room was entered.
// There are three ways through: the right application and ready, so join now; the right
// application but not ready, so connect; another application, so disconnect, switch and connect.
bool NetworkManager::startOnline() {
    vel::RoomClient& c = client();
    c.setNickname(playerName());
    const MapEntry* map = mapCatalogue(world()).find(selectedroom);
    if (!map) {
        world().log().error("online start: no map of the catalogue has scene " + std::to_string(selectedroom));
        return false;
    }
    const std::string& id = gameConfig(world()).appIdFor(*map);
    if (id.empty()) {
        world().log().error("no application identifier configured for map " + map->name + " (network." +
                            map->appIdKey + ")");
        return false;
    }
    if (c.settings().appId == id) {
        // Connected alone is not enough: a client that is not ready yet takes the connecting path
        // below, and the join then waits for onConnectedToMaster.
        if (c.isConnected() && c.isReady()) {
            appendLog(kAlreadyConnected);
            appendLog("\nLogged in as '" + playerName() + "' ...");
            appendLog("\nJoining '" + roomText() + "' ...");
            c.setNickname(playerName());
            c.joinLobby();  // already being in the lobby is no failure
            if (!c.joinOrCreateRoom(roomText(), withLimit(kNoPlayerLimit))) {
                world().log().error("join-or-create of '" + roomText() + "' could not be sent");
                return false;
            }
            return true;
        }
        appendLog(kConnecting);
        applyServerAddress();
        // A connection already under way reports through onConnectedToMaster as well.
        return c.connect() || c.state() != vel::ClientState::Disconnected;
    }

    // Only a live connection reports its disconnect; that report is ours, not a failure.
    switchingApp_ = c.state() != vel::ClientState::Disconnected;
    // The old connection is closed before the identifier changes, since each map may name its own
    // application.
    c.disconnect();
    c.settings().appId = id;
    appendLog(kConnecting);
    applyServerAddress();
    return c.connect();
}

// Called before connect() in both the map start and the custom-room start. ReconnectToServer does
// not call it and uses the address already in the client's settings.
void NetworkManager::applyServerAddress() {
    const GameConfig& cfg = gameConfig(world());
    vel::RoomClientSettings& s = client().settings();
    s.host = cfg.serverHost;
    s.port = cfg.serverPort;
    s.moreServers = cfg.moreServers;
    s.timeout = static_cast<float>(cfg.timeoutSeconds);
}

bool NetworkManager::customRoomNamed() const {
    return input_UserName && input_Room && !input_UserName->text().empty() && !input_Room->text().empty();
}

void NetworkManager::customRoomNotSent(const std::string& what) {
    world().log().warn(what + " could not be sent: the client is " + std::string(vel::clientStateName(client().state())));
    appendLog(kRoomRequestNotSent);
    startRoutine(DisableLoading());
}

bool NetworkManager::sendCustomRequest(CustomRequest kind) {
    vel::RoomClient& c = client();
    const bool sent = kind == CustomRequest::Create ? c.createRoom(_inputRoom, withLimit(kLimitCustomRoom))
                                                    : c.joinOrCreateRoom(_inputRoom, withLimit(kLimitCustomRoom));
    // The failure is reported here, log text and panel included, so callers can ignore the result.
    if (!sent) customRoomNotSent((kind == CustomRequest::Create ? "create of '" : "join-or-create of '") + _inputRoom + "'");
    return sent;
}

// A custom room is the one typed, not the one the last map button left in `_inputRoom`; once
// asked for it becomes `_inputRoom`, so a reconnect in the map goes back to it. It is an
// online room on a map: without a connection to that map's application the manager connects
// first, as a map button does, and sends the request when connected.
void NetworkManager::customRoom(CustomRequest kind) {
    // With either the user name or the room name empty the button does nothing, not even show the
    // panel.
    if (!customRoomNamed()) return;
    isMultiplayer = true;
    const MapCatalogue& maps = mapCatalogue(world());
    // A custom room needs a map too. If selectedroom names none, the first entry stands in: with
    // maps on scenes 1, 2 and 3, a selectedroom of 0 becomes 1.
    if (!maps.find(selectedroom) && maps.first()) selectedroom = maps.first()->scene;
    // Null only when the catalogue is empty, which is why the message below can say so.
    const MapEntry* map = maps.find(selectedroom);
    _inputRoom = input_Room->text();
    pendingCustom_ = CustomRequest::None;
    if (loadingPanel) loadingPanel->setActive(true);
    setLog(kPlayingOnline);

    vel::RoomClient& c = client();
    c.setNickname(playerName());
    // The conditional yields a temporary string, and binding it to a const reference keeps it
    // alive to the end of the function.
    const std::string& id = map ? gameConfig(world()).appIdFor(*map) : std::string();
    if (id.empty()) {
        world().log().error(map ? "no application identifier configured for map " + map->name + " (network." +
                                      map->appIdKey + ")"
                                : std::string("custom room: the map catalogue is empty"));
        appendLog(kErrorInternet);
        startRoutine(DisableLoading());
        return;
    }
    if (c.settings().appId == id && c.isConnected() && c.isReady()) {
        appendLog(kAlreadyConnected);
        appendLog("\nLogged in as '" + playerName() + "' ...");
        appendLog("\nJoining '" + roomText() + "' ...");
        sendCustomRequest(kind);
        return;
    }
    // Set before connect() so that onConnectedToMaster finds the request and sends it instead of
    // its usual join-or-create.
    pendingCustom_ = kind;
    appendLog(kConnecting);
    bool started = false;
    if (c.settings().appId == id) {
        applyServerAddress();
        // A connection already under way reports through onConnectedToMaster as well.
        started = c.connect() || c.state() != vel::ClientState::Disconnected;
    } else {
        // Set before disconnect() so that onDisconnected can tell this planned drop from a
        // failure.
        switchingApp_ = c.state() != vel::ClientState::Disconnected;
        c.disconnect();
        c.settings().appId = id;
        applyServerAddress();
        started = c.connect();
    }
    if (!started) {
        // Taken back, or a later successful connection would send a request the player was already
        // told had failed.
        pendingCustom_ = CustomRequest::None;
        appendLog(kErrorInternet);
        startRoutine(DisableLoading());
    }
}

void NetworkManager::CreateGame() { customRoom(CustomRequest::Create); }

void NetworkManager::JoinGame() { customRoom(CustomRequest::Join); }

// Only starts the connection. The rest follows from the callbacks: onConnectedToMaster rejoins
// _inputRoom, and roomEntered then spawns a car and hides the error panel.
void NetworkManager::ReconnectToServer() {
    vel::RoomClient& c = client();
    if (c.isConnected() && c.isReady()) return;
    if (!c.connect()) world().log().warn("reconnect not started: the client is " + std::string(vel::clientStateName(c.state())));
}

// ---------------------------------------------------------------- service callbacks

void NetworkManager::onConnectedToMaster() {
    if (!live()) return;
    // A new connection ends the wait for a planned disconnect. A flag left set would swallow the
    // next report that has the cause DisconnectByClient.
    switchingApp_ = false;
    leavingOnPurpose_ = false;
    world().log().debug("Connected To Master Server");
    vel::RoomClient& c = client();
    if (txtLoadingLog) {
        appendLog(kConnected);
        appendLog("\nLogged in as '" + playerName() + "' ...");
        appendLog("\nJoining '" + roomText() + "' ...");
        c.setNickname(playerName());
    }
    c.joinLobby();
    // Reads and clears the request in one step, so a custom room is asked for once. A later
    // reconnect takes the path below and goes back to the same room through _inputRoom.
    if (const CustomRequest custom = std::exchange(pendingCustom_, CustomRequest::None); custom != CustomRequest::None) {
        sendCustomRequest(custom);
        return;
    }
    // Uses the remembered name and not roomText(), which is empty when there is no input field.
    if (!c.joinOrCreateRoom(_inputRoom, withLimit(kLimitAfterConnect))) {
        world().log().error("join-or-create of '" + _inputRoom + "' could not be sent");
        // The same failure as in an online start: say it in the log, then hide the panel.
        appendLog(kErrorInternet);
        if (world().activeScene() == kMenuScene) startRoutine(DisableLoading());
    }
}

void NetworkManager::onJoinedRoom() {
    if (live()) roomEntered("Joined Room : ");
}

void NetworkManager::onCreatedRoom() {
    if (live()) roomEntered("Created Room : ");
}

// Shared by joining and creating. The active scene tells a first entry from a rejoin: outside the
// menu the map is already loaded, so nothing is loaded again, even when no controller is attached.
void NetworkManager::roomEntered(const char* what) {
    if (world().activeScene() != kMenuScene) {
        // A rejoin after a reconnect in a map: a new car, and the error panel goes.
        if (GameSceneLink* gs = gameScene()) {
            gs->SpawnPlayer();
            if (vel::SceneObject* panel = gs->connectionErrorPanel()) panel->setActive(false);
        }
        return;
    }
    vel::RoomClient& c = client();
    const vel::NetRoom* room = c.currentRoom();
    world().log().debug(std::string(what) + (room ? room->name() : std::string()));
    appendLog("\nJoined '" + roomText() + "'");
    appendLog(kLoadingLevel);
    // The online load goes through the room client, where an offline start calls
    // world().loadScene.
    c.loadScene(selectedroom);
}

void NetworkManager::onJoinRoomFailed(int16_t code, const std::string& message) {
    if (live()) joinFailed(code, message);
}

void NetworkManager::onCreateRoomFailed(int16_t code, const std::string& message) {
    if (live()) joinFailed(code, message);
}

// Code 5 with the message "full" adds the line "Joining Room Failed (5), ==> full". The connection
// itself is left as it is.
void NetworkManager::joinFailed(int16_t code, const std::string& message) {
    appendLog("\nJoining Room Failed (" + std::to_string(code) + "), ==> " + message);
    startRoutine(DisableLoading());
}

void NetworkManager::LeaveAndDisconnect() {
    vel::RoomClient& c = client();
    // Only a live connection reports its disconnect.
    leavingOnPurpose_ = c.state() != vel::ClientState::Disconnected;
    // Leaving takes over from a switch still in progress, so one flag alone answers for the coming
    // report.
    switchingApp_ = false;
    c.leaveRoom(true);
    c.disconnect();
}

void NetworkManager::onDisconnected(vel::DisconnectCause cause) {
    if (!live()) return;
    // Each flag excuses one report, and only if the client itself asked for the disconnect. With
    // another cause, such as a timeout, the flag is still cleared but the drop is handled below as
    // a real failure.
    if (leavingOnPurpose_) {
        leavingOnPurpose_ = false;
        if (cause == vel::DisconnectCause::DisconnectByClient) return;
    }
    if (switchingApp_) {
        switchingApp_ = false;
        if (cause == vel::DisconnectCause::DisconnectByClient) return;
    }
    if (world().activeScene() == kMenuScene) {
        // The failed attempt takes its custom request with it; the next connection starts without
        // one.
        pendingCustom_ = CustomRequest::None;
        switch (cause) {
        case vel::DisconnectCause::ClientTimeout: appendLog(kErrorInternet); break;
        case vel::DisconnectCause::ConcurrentUserLimit: appendLog(kErrorServerFull); break;
        default: appendLog(kErrorCheckConnection); break;
        }
        startRoutine(DisableLoading());
        return;
    }
    // Playing offline in a map needs no link, so a drop shows nothing. Online, the panel stays up
    // until roomEntered hides it after a rejoin.
    if (!isMultiplayer) return;
    if (GameSceneLink* gs = gameScene())
        if (vel::SceneObject* panel = gs->connectionErrorPanel()) panel->setActive(true);
}

// Writes to the debug log and changes nothing: a room "Town" with 3 players gives the line "Town :
// 3".
void NetworkManager::onRoomListUpdate(const std::vector<vel::RoomInfo>& rooms) {
    if (!live()) return;
    std::string line = "Room List Update \n";
    for (auto& r : rooms) line += r.name + " : " + std::to_string(r.playerCount) + "\n";
    world().log().debug(line);
}

void NetworkManager::onLobbyStatisticsUpdate(const std::vector<vel::LobbyInfo>& lobbies) {
    if (!live()) return;
    std::string line = "Lobby Statistics Update \n";
    for (auto& l : lobbies) line += l.name + " : " + std::to_string(l.playerCount) + "\n";
    world().log().debug(line);
}

void NetworkManager::onPlayerEnteredRoom(const vel::NetPlayerPtr& player) {
    if (!live() || !player) return;
    // The flag tells listeners the direction: true for an arrival here, false for a departure in
    // onPlayerLeftRoom.
    OnPlayersChange.raise(player->nickname(), true);
    // Every member lifts the limit on every entry: a room made with 10 places stays open.
    if (vel::NetRoom* room = client().currentRoom()) room->setMaxPlayers(kNoPlayerLimit);
}

void NetworkManager::onPlayerLeftRoom(const vel::NetPlayerPtr& player) {
    if (!live() || !player) return;
    OnPlayersChange.raise(player->nickname(), false);
    // The race hears of the departure after the OnPlayersChange listeners, and only while its
    // owner is alive; a map without an attached race skips this.
    if (RaceLink* r = race()) r->OnPlayerLeftTheGame(player);
}

} // namespace game
