// The race coordinator of a map scene: impromptu races between the players of one room. A host
// in the start zone announces a race, the others are invited and ask to join, the host places
// them on the start grid and starts a shared countdown, the checkpoints track each car on its
// own device and the finishers are shown in the winners panel. Every device keeps its own copy
// of the race state; the host drives it by calls on the coordinator's network view, and the
// room property "RaceStatus" tells a late loader where the room's race stands.
// The engine calls onCreate, onStart and onFrame; the room service calls the handlers during
// its dispatch; the game scene controller hands over the local car, the connection manager
// every player who leaves. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/entry/game_center.h"
#include "game/entry/race_link.h"
#include "game/race/car_race_manage_status.h"
#include "game/race/race_manager_ui_elements.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/net/net_player.h"

namespace vel {
class Image;
class Label;
class NetworkView;
class SceneObject;
class World;
struct NetMessageInfo;
} // namespace vel

namespace game {

class CarRaceManager : public vel::Component, public RaceLink, public GameCenter::CarTaker {
public:
    // The scene view number of the coordinator's network view (the chat has 777).
    static constexpr int kViewId = 778;
    // Report opacities: ordinary news, an invitation, dropping the message.
    static constexpr float kNewsOpacity = 10.0f;
    static constexpr float kInvitationOpacity = 1000.0f;
    static constexpr float kReportFadePerSecond = 0.2f;
    static constexpr float kCountdownFrom = 3.0f;   // first value sent, one second after the start
    static constexpr float kCountdownStep = 1.0f;   // s of game time between values
    static constexpr float kHoldingBrake = 5000.0f;  // N·m on each wheel of a frozen car

    // Remote procedure call names.
    static constexpr std::string_view kPrepareRaceByNetwork = "PrepareRaceByNetwork";
    static constexpr std::string_view kPlayerRequestToRaceByNetwork = "PlayerRequestToRaceByNetwork";
    static constexpr std::string_view kAcceptJoinRequestByNetwork = "AcceptJoinRequestByNetwork";
    static constexpr std::string_view kStartTheRaceByNetwork = "StartTheRaceByNetwork";
    static constexpr std::string_view kPlayerReachesTheFinal = "PlayerReachesTheFinal";
    static constexpr std::string_view kPlayerLeftTheRace = "PlayerLeftTheRace";
    static constexpr std::string_view kRaceCanceledByHost = "RaceCanceledByHost";
    static constexpr std::string_view kRaceFinishedByHost = "RaceFinishedByHost";

    // The live coordinator of the current world (or of `world`), or nullptr.
    static CarRaceManager* Instance();
    static CarRaceManager* Instance(vel::World& world);

    CarRaceManageStatus status = CarRaceManageStatus::None;  // this device's race state
    vel::Ref<vel::NetworkView> view;     // the coordinator's network view; default: the one on this object
    int thisPlayerRoadLocation = 0;      // ID of the checkpoint the local car passed last; kept for the scene
    bool isHost = false;                 // this device hosts the current race
    bool isJoinedRace = false;           // this device takes part (host or admitted joiner)
    float StartTheRaceTimeLeft = 0.0f;   // countdown value on the host
    vel::NetPlayerPtr playerHost;        // who sent the last invitation here; never cleared
    _RaceManagerUIElements uIElements;
    vel::Ref<vel::SceneObject> playerStarter;  // the local car standing in the start zone, or null
    vel::Ref<vel::SceneObject> thisPlayer;     // the local car, handed over at each spawn
    std::vector<vel::NetPlayerPtr> winners;    // finishers of the current race in order of arrival
    std::vector<vel::Ref<vel::SceneObject>> raceStartPositions;  // 0 the host, 2 upward the joiners
    std::vector<vel::NetPlayerPtr> players;    // on the host: the participants, host first

    // --- bound to the race widgets
    void PrepareRace();
    void StartTheRace();
    void JoinRace();
    void CancelTheRace();
    void LeaveTheRace();

    // --- called by the finish line and the connection manager
    void ThisPlayerReachesTheFinal();
    void OnPlayerLeftTheGame(const vel::NetPlayerPtr& player) override;
    void takeCar(vel::SceneObject& car) override { thisPlayer = &car; }

    void ShowWinnersPanel();
    vel::Routine StartTheRaceTimer();

    // The report line with its opacity (10 news, 1000 an invitation, 0 drops the message).
    void report(std::string text, float opacity);
    // The start position admitted for each participant, parallel to `players` (the host's is 0).
    const std::vector<int>& startSlots() const { return slots_; }

    // The report texts exactly as the player sees them; names are shown literally.
    static std::string invitationText(const std::string& nickname);
    static std::string joinedText(const std::string& nickname);
    static std::string leftText(const std::string& nickname);
    static std::string hostLeftText(const std::string& nickname);
    static std::string fullText(const std::string& nickname);
    static constexpr std::string_view kCanceledText = "The Host Canceled The Race.";

protected:
    void onCreate() override;
    void onStart() override;
    void onFrame() override;

private:
    bool online() const;
    vel::NetworkView* netView() const;
    void setRoomStatus(CarRaceManageStatus s);
    // A host-only call counts when it is this device's own, or, while this device is not
    // hosting, when the server says it came from the recorded host.
    bool fromHost(const vel::NetMessageInfo& info) const;
    bool unknownHostEnds() const;
    void registerCalls();

    void onPrepareRace(const vel::NetMessageInfo& info);
    void onRequestToRace(const vel::NetMessageInfo& info);
    void onAcceptJoinRequest(int32_t position, const vel::NetMessageInfo& info);
    void onStartTheRace(float time, const vel::NetMessageInfo& info);
    void onPlayerReachesTheFinal(const vel::NetMessageInfo& info);
    void onPlayerLeftTheRace(const vel::NetMessageInfo& info);
    void onRaceCanceled(const vel::NetMessageInfo& info);
    void onRaceFinished(const vel::NetMessageInfo& info);

    // The lowest free start position for a joiner (2 upward), or -1 when the grid is full.
    int freeSlot() const;
    void dropParticipant(const vel::NetPlayerPtr& player);
    // On the host of a running race: enough finishers for the players still in it.
    void checkFinish();
    void placeCar(vel::SceneObject& car, int position);
    void releaseThisPlayer();
    void showWinner(const vel::NetPlayerPtr& winner, vel::Image* avatar, vel::Label* name, vel::Label* tag);
    void hideCountdown();
    static void show(const vel::Ref<vel::SceneObject>& o, bool on);

    std::vector<int> slots_;
    vel::RoutineHandle countdown_{};
};

} // namespace game
