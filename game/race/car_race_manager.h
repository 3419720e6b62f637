// The race coordinator of a map scene: impromptu races between the players of one room. A host
// in the start zone announces a race, the others are invited and ask to join, the host places
// them on the start grid and starts a shared countdown, the checkpoints track each car on its
// own device and the finishers are shown in the winners panel. Every device keeps its own copy
// of the race state; the host drives it by calls on the coordinator's network view, and the
// room property "RaceStatus" tells a late loader where the room's race stands.
// Finishes are ordered by the moment each car crossed the line on the room's shared clock, as
// its own device stamped it, not by when the news arrived; the host ends the race once no
// earlier finisher can still be on its way. The countdown names one moment of the shared clock
// at which every device lets its car go.
// The engine calls onCreate, onStart, onStep, onFrame and onEndFrame; the room service calls the
// handlers during its dispatch; the game scene controller hands over the local car, the
// connection manager every player who leaves. Main thread only.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "game/gamescene/game_center.h"
#include "game/entry/race_link.h"
#include "game/race/car_race_manage_status.h"
#include "game/race/race_manager_ui_elements.h"
#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/net/net_player.h"
#include "platform/net/net_value.h"
#include "platform/net/room_listener.h"

namespace vel {
class Image;
class Label;
class NetworkView;
class SceneObject;
class World;
struct NetMessageInfo;
} // namespace vel

namespace game {

class CarRaceManager : public vel::Component,
                       public RaceLink,
                       public GameCenter::CarTaker,
                       public vel::RoomListener {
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
    // s between the start press and the release: the first value a step after the press, then
    // one a step down to the last.
    static constexpr double kCountdownLength = 5.0;
    // Settle time bounds, s: how long after a crossing the host waits for an earlier one still on
    // its way (twice the slowest participant's delay to the host, plus this margin).
    static constexpr double kSettleMargin = 0.25;
    static constexpr double kMinSettle = 0.3;
    static constexpr double kMaxSettle = 5.0;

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
    double thisPlayerRoadTime = 0.0;     // s, shared clock: when the local car passed that checkpoint
    bool isHost = false;                 // this device hosts the current race
    bool isJoinedRace = false;           // this device takes part (host or admitted joiner)
    float StartTheRaceTimeLeft = 0.0f;   // countdown value on the host
    vel::NetPlayerPtr playerHost;        // who sent the last invitation here; never cleared
    _RaceManagerUIElements uIElements;
    vel::Ref<vel::SceneObject> playerStarter;  // the local car standing in the start zone, or null
    vel::Ref<vel::SceneObject> thisPlayer;     // the local car, handed over at each spawn
    std::vector<vel::NetPlayerPtr> winners;    // finishers of the current race in the order they crossed
    std::vector<vel::Ref<vel::SceneObject>> raceStartPositions;  // 0 the host, 2 upward the joiners
    std::vector<vel::NetPlayerPtr> players;    // on the host: the participants, host first

    // --- bound to the race widgets
    void PrepareRace();
    void StartTheRace();
    void JoinRace();
    void CancelTheRace();
    void LeaveTheRace();

    // --- called by the finish line and the connection manager
    // The local car crossed the finish at `at` (s, shared clock); without it, now.
    void ThisPlayerReachesTheFinal();
    void ThisPlayerReachesTheFinal(double at);
    void OnPlayerLeftTheGame(const vel::NetPlayerPtr& player) override;
    void takeCar(vel::SceneObject& car) override { thisPlayer = &car; }

    void ShowWinnersPanel();
    vel::Routine StartTheRaceTimer();

    // The report line with its opacity (10 news, 1000 an invitation, 0 drops the message).
    void report(std::string text, float opacity);
    // The start position admitted for each participant, parallel to `players` (the host's is 0).
    const std::vector<int>& startSlots() const { return slots_; }
    // s, shared clock: when each of `winners` crossed the finish, parallel to it.
    const std::vector<double>& finishTimes() const { return finishTimes_; }
    // s, shared clock: the moment the running countdown lets the cars go; NaN when none runs.
    double releaseMoment() const { return releasePending_ ? releaseAt_ : std::numeric_limits<double>::quiet_NaN(); }
    // s, on the host: how long after a crossing a finish of an earlier crossing may still arrive.
    double settleTime() const;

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
    void onStep() override;
    void onFrame() override;
    void onEndFrame() override;
    void onDestroy() override;

    // --- room service: this device's part in a race ends with its room; a room joined again
    // is read like a freshly loaded map; "RaceStatus" counts only from the race's host.
    void onLeftRoom() override;
    void onDisconnected(vel::DisconnectCause cause) override;
    void onJoinedRoom() override;
    void onCreatedRoom() override;
    void onRoomPropertiesSetBy(const vel::NetPlayerPtr& by, const vel::NetProperties& changed) override;

private:
    bool online() const;
    vel::NetworkView* netView() const;
    // "RaceStatus" as this device's race stands; written only while hosting.
    void setRoomStatus(CarRaceManageStatus s);
    void writeRoomStatus(CarRaceManageStatus s);
    // On the host: the longest a call from `participant` (index into `players`) took to arrive.
    void noteDelay(size_t participant, const vel::NetMessageInfo& info);
    // A host-only call counts when it is this device's own, or, while this device is not
    // hosting, when the server says it came from the recorded host.
    bool fromHost(const vel::NetMessageInfo& info) const;
    bool unknownHostEnds() const;
    void registerCalls();

    void onPrepareRace(const vel::NetMessageInfo& info);
    void onRequestToRace(int32_t roundTripMs, const vel::NetMessageInfo& info);
    void onAcceptJoinRequest(int32_t position, const vel::NetMessageInfo& info);
    void onStartTheRace(float time, double releaseAt, const vel::NetMessageInfo& info);
    void onPlayerReachesTheFinal(double at, const vel::NetMessageInfo& info);
    void onPlayerLeftTheRace(const vel::NetMessageInfo& info);
    void onRaceCanceled(const vel::NetMessageInfo& info);
    void onRaceFinished(const vel::NetList& podium, const vel::NetMessageInfo& info);

    // The room's "RaceStatus" as the scene start reads it.
    void readRoomStatus();
    // This device's part in the race ends here without a word to the others (the room is gone);
    // every race panel goes with it.
    void resetHere();
    // Ends this device's part and tells the others, as a leave or a cancel does.
    void endPart();
    // The race this device knows of is run by this player (the local one when hosting).
    vel::NetPlayerPtr raceHost() const;
    // The countdown's end: the car goes, the race is under way here.
    void release();
    // Puts a finisher among `winners` by its crossing moment.
    void recordFinish(const vel::NetPlayerPtr& player, double at);
    // Hides an invitation still on show when its race is over; its text on the report line
    // gives way to `news`.
    void dropInvitation(std::string news, float opacity);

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
    std::vector<double> finishTimes_;
    // On the host, per participant (parallel to `players`): round trip it reported, ms, and the
    // longest delay its calls took to reach this device, s.
    std::vector<int> roundTrips_;
    std::vector<double> delays_;
    double releaseAt_ = 0.0;
    bool releasePending_ = false;  // releaseAt_ is known and the car still held for it
    bool awaitingRelease_ = false; // a participant whose car waits for the countdown's end
    bool endedPart_ = false;
    double lastRevert_ = -1e9;
    bool listening_ = false;
    vel::RoutineHandle countdown_{};
};

} // namespace game
