// The single connection and room manager. Placed in the menu scene, it survives scene loads:
// it starts a map offline or online (connect with the map's application identifier, join or
// create the map's room, load the map through the room service), reports each step in the
// loading log and, in a map, relays players entering and leaving, shows the game scene's
// connection-error panel when the link drops and reconnects on request.
// The engine calls onCreate (replace an older manager), onStart (once) and onDestroy; the room
// service calls the RoomListener methods on the main thread during its dispatch step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/entry/players_change_event.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/net/room_listener.h"

namespace vel {
class InputField;
class Label;
class RoomClient;
class SceneObject;
class World;
}

namespace game {

class GameSceneLink;
class RaceLink;

class NetworkManager : public vel::Component, public vel::RoomListener {
public:
    // Player limits of the room requests.
    static constexpr int kNoPlayerLimit = 0;
    static constexpr int kLimitAfterConnect = 10;
    static constexpr int kLimitCustomRoom = 20;
    // s of game time the loading panel stays up after a failure.
    static constexpr double kHideLoadingDelay = 3.0;

    // The live manager of the current world, or nullptr.
    static NetworkManager* Instance();
    static NetworkManager* Instance(vel::World& world);

    vel::Ref<vel::InputField> input_UserName;  // user-name entry; must be non-empty for CreateGame/JoinGame
    vel::Ref<vel::InputField> input_Room;      // room-name entry; btnStart writes the map's room name
    vel::Ref<vel::Label> txtLoadingLog;        // the loading log
    vel::Ref<vel::SceneObject> loadingPanel;   // the loading panel
    bool isMultiplayer = false;                // true = online; default false
    std::string _inputRoom;                    // room captured by an online start or a custom room; rejoined after a reconnect
    int selectedroom = 0;                      // chosen map = its scene build index (a map catalogue entry's)
    PlayersChangeEvent OnPlayersChange;        // (nickname, joined) on each entry and exit

    void SetMultiplayer(bool _multiplayer);
    // Starts the catalogue's map of scene `_room`, online or offline; its room is the map's name.
    // A scene no map of the catalogue has is an error naming it, in the log and the loading log:
    // nothing is loaded and no connection made.
    void btnStart(int _room);
    // Custom rooms from the typed names (both entries non-empty); limit 20, on map
    // `selectedroom` (the catalogue's first map unless a map was chosen). They are online rooms: the choice
    // becomes online and, as a map button does, the manager connects first (with the map's
    // application identifier) and sends the request once connected. The room typed is the one
    // asked for (Join too) and the one a reconnect goes back to. A request that cannot be sent
    // (an unusable name) or a connection that cannot be started says so in the loading log.
    void CreateGame();
    void JoinGame();
    // Connects again with the stored settings when not connected and ready.
    void ReconnectToServer();
    // Leaves the room and disconnects on the player's request (the way home from a map): the
    // disconnect that follows is no connection error.
    void LeaveAndDisconnect();
    // Waits 3 s of game time, then hides the loading panel.
    vel::Routine DisableLoading();

    // --- seams for the map scene's components (attach when the map starts; an attachment
    // ends by itself when its owner is destroyed, and a later attach replaces it)
    void attachGameScene(vel::Component& owner, GameSceneLink& link);
    void attachRace(vel::Component& owner, RaceLink& link);
    GameSceneLink* gameScene() const;
    RaceLink* race() const;

    // --- RoomListener
    void onConnectedToMaster() override;
    void onJoinedRoom() override;
    void onCreatedRoom() override;
    void onJoinRoomFailed(int16_t code, const std::string& message) override;
    void onCreateRoomFailed(int16_t code, const std::string& message) override;
    void onDisconnected(vel::DisconnectCause cause) override;
    void onRoomListUpdate(const std::vector<vel::RoomInfo>& rooms) override;
    void onLobbyStatisticsUpdate(const std::vector<vel::LobbyInfo>& lobbies) override;
    void onPlayerEnteredRoom(const vel::NetPlayerPtr& player) override;
    void onPlayerLeftRoom(const vel::NetPlayerPtr& player) override;

protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

private:
    vel::RoomClient& client();
    // Stops hearing the room service (a newer manager took over, or this one goes).
    void detach();
    bool live() const { return listening_ && !destroyed(); }

    std::string roomText() const;
    std::string playerName() const;
    void setLog(std::string_view text);
    void appendLog(std::string_view text);
    // Steps 6.. of an online start; false when a request could not be made.
    bool startOnline();
    void roomEntered(const char* what);
    void joinFailed(int16_t code, const std::string& message);
    bool customRoomNamed() const;
    enum class CustomRequest { None, Create, Join };
    // Sends a custom room's request now when connected to the map's application, else
    // connects first and sends it from onConnectedToMaster.
    void customRoom(CustomRequest kind);
    // Sends the request for `_inputRoom`; false when the client refused it.
    bool sendCustomRequest(CustomRequest kind);
    void customRoomNotSent(const std::string& what);
    void applyServerAddress();

    bool listening_ = false;
    // A disconnect asked for by this manager to switch application identifiers: not an error.
    bool switchingApp_ = false;
    // A disconnect the player asked for: no error panel, no error line.
    bool leavingOnPurpose_ = false;
    // A custom room's request waiting for the connection to the master server.
    CustomRequest pendingCustom_ = CustomRequest::None;
    vel::Ref<vel::Component> gameSceneOwner_;
    GameSceneLink* gameScene_ = nullptr;
    vel::Ref<vel::Component> raceOwner_;
    RaceLink* race_ = nullptr;
};

} // namespace game
