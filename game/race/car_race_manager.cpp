/*
 * Runs a race among the players of a room through network calls. The host announces it, admits
 * joiners to start positions, sends the countdown, and ends or cancels the race; the other devices
 * follow in the handlers bound by registerCalls. On each device status, isHost and isJoinedRace
 * decide which calls have an effect, and playerHost names whose calls count. The host alone admits
 * from players and slots_, two lists kept in step by index, while winners grows on every device
 * that hears a finish. A car is held from preparation or admission until the last countdown call,
 * a cancel or an exit.
 */
#include "game/race/car_race_manager.h"

#include <algorithm>

#include "game/entry/network_manager.h"
#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "game/race/race_car.h"
#include "platform/core/scene_object.h"
#include "platform/core/text.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"

namespace game {
namespace {

constexpr int kHostPosition = 0;
constexpr int kFirstJoinerPosition = 2;  // position 1 stays empty, beside the host
constexpr std::string_view kPlayerLevelProperty = "PlayerLevel";

// The nickname is escaped before it goes between the color tags, so markup typed into a name is
// shown as text and cannot restyle the message.
std::string yellowName(const std::string& nickname) {
    return "<color=yellow>" + vel::RichText::escape(nickname) + "</color>";
}

// The static empty string gives a null player something to return by reference; a temporary would
// dangle.
const std::string& nickOf(const vel::NetPlayerPtr& p) {
    static const std::string none;
    return p ? p->nickname() : none;
}

} // namespace

CarRaceManager* CarRaceManager::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

CarRaceManager* CarRaceManager::Instance(vel::World& world) { return world.instance<CarRaceManager>().get(); }

std::string CarRaceManager::invitationText(const std::string& nickname) {
    return yellowName(nickname) + " wants to start a race. Would you like to join?";
}
std::string CarRaceManager::joinedText(const std::string& nickname) { return yellowName(nickname) + " Joined The Race :)"; }
std::string CarRaceManager::leftText(const std::string& nickname) { return yellowName(nickname) + " Left The Race :|"; }
std::string CarRaceManager::hostLeftText(const std::string& nickname) {
    return yellowName(nickname) + ", The Host Left The Game";
}
std::string CarRaceManager::fullText(const std::string& nickname) {
    return yellowName(nickname) + " cannot join: every start position is taken.";
}

// ---------------------------------------------------------------- start-up

void CarRaceManager::onCreate() {
    world().instance<CarRaceManager>() = this;
    // The view has to be found before registerCalls runs, because the handlers are bound to it.
    if (!view) view = object().get<vel::NetworkView>();
    registerCalls();
}

void CarRaceManager::onStart() {
    vel::World& w = world();
    w.instance<CarRaceManager>() = this;
    if (NetworkManager* nm = NetworkManager::Instance(w)) nm->attachRace(*this, *this);
    if (GameCenter* gc = GameCenter::Instance(w)) gc->attachRaceCoordinator(*this, *this);
    if (!online()) return;
    // A device that loads the map late has heard no announcement, so it takes the status from the
    // room. With "Racing" stored it starts as Racing but with no playerHost, which is the case
    // unknownHostEnds covers; an unknown text leaves status alone.
    const vel::NetRoom* room = w.system<vel::RoomClient>().currentRoom();
    std::string text;
    if (room && room->property(std::string(kRaceStatusProperty), text))
        if (auto s = raceStatusFromName(text)) status = *s;
}

void CarRaceManager::registerCalls() {
    vel::NetworkView* v = netView();
    if (!v) {
        world().log().error("CarRaceManager: no network view; the race calls are not heard");
        return;
    }
    using Info = const vel::NetMessageInfo&;
    // The template arguments describe what the matching rpc call sends: nothing, the int32_t start
    // position or the float countdown value. A change to one side has to be made on the other as
    // well.
    v->onRpc<>(std::string(kPrepareRaceByNetwork), [this](Info i) { onPrepareRace(i); }, this);
    v->onRpc<>(std::string(kPlayerRequestToRaceByNetwork), [this](Info i) { onRequestToRace(i); }, this);
    v->onRpc<int32_t>(std::string(kAcceptJoinRequestByNetwork),
                      [this](int32_t p, Info i) { onAcceptJoinRequest(p, i); }, this);
    v->onRpc<float>(std::string(kStartTheRaceByNetwork), [this](float t, Info i) { onStartTheRace(t, i); }, this);
    v->onRpc<>(std::string(kPlayerReachesTheFinal), [this](Info i) { onPlayerReachesTheFinal(i); }, this);
    v->onRpc<>(std::string(kPlayerLeftTheRace), [this](Info i) { onPlayerLeftTheRace(i); }, this);
    v->onRpc<>(std::string(kRaceCanceledByHost), [this](Info i) { onRaceCanceled(i); }, this);
    v->onRpc<>(std::string(kRaceFinishedByHost), [this](Info i) { onRaceFinished(i); }, this);
}

bool CarRaceManager::online() const {
    const NetworkManager* nm = NetworkManager::Instance(world());
    return nm && nm->isMultiplayer;
}

vel::NetworkView* CarRaceManager::netView() const { return view.get(); }

// Stores the status as its text name, the form onStart reads back with raceStatusFromName. Offline
// it does nothing.
void CarRaceManager::setRoomStatus(CarRaceManageStatus s) {
    if (!online()) return;
    if (vel::NetRoom* room = world().system<vel::RoomClient>().currentRoom())
        room->setProperties({{std::string(kRaceStatusProperty), vel::NetValue(raceStatusName(s))}});
}

// A local sender counts as host because the host also sends its calls to itself through
// RpcTargets::All. For example, a device that joined B's race earlier and now hosts its own still
// has playerHost set to B, yet refuses B's calls because isHost is true.
bool CarRaceManager::fromHost(const vel::NetMessageInfo& info) const {
    if (!info.sender) return false;
    if (info.sender->isLocal()) return true;
    // A device hosting its own race takes host calls from nobody else; playerHost may still name
    // the host of an earlier race there.
    return !isHost && playerHost && info.sender == playerHost;
}

bool CarRaceManager::unknownHostEnds() const {
    // A device that loaded the map while a race was on knows no host: the race's end is all it
    // can hear of it, and all such an end can change there is that it thinks a race is on.
    return !isHost && !isJoinedRace && !playerHost;
}

// ---------------------------------------------------------------- widgets

void CarRaceManager::show(const vel::Ref<vel::SceneObject>& o, bool on) {
    if (o) o->setActive(on);
}

// Opacity also sets how long the message stays: onFrame lowers it steadily, so the text lasts
// about opacity / kReportFadePerSecond seconds.
void CarRaceManager::report(std::string text, float opacity) {
    if (vel::Label* l = uIElements.txtReport.get()) {
        l->text = std::move(text);
        l->color.a = opacity;
    }
}

// Fades the report line and empties it on the first frame that finds its alpha at or below zero.
// Text written without raising the alpha would therefore vanish on the next frame.
void CarRaceManager::onFrame() {
    vel::Label* l = uIElements.txtReport.get();
    if (!l) return;
    if (l->color.a > 0.0f)
        l->color.a -= kReportFadePerSecond * world().time().delta();
    else
        l->text.clear();
}

// ---------------------------------------------------------------- cars

void CarRaceManager::placeCar(vel::SceneObject& car, int position) {
    // A position outside the list, or one whose entry is empty, leaves the car where it stands.
    if (position < 0 || static_cast<size_t>(position) >= raceStartPositions.size()) return;
    const vel::SceneObject* at = raceStartPositions[static_cast<size_t>(position)].get();
    if (!at) return;
    car.setPosition(at->position());
    car.setRotation(at->rotation());
}

void CarRaceManager::releaseThisPlayer() {
    if (thisPlayer) releaseRaceCar(*thisPlayer);
}

// ---------------------------------------------------------------- host: announce and admit

void CarRaceManager::PrepareRace() {
    // The start zone sets playerStarter, so a race can only be prepared by a car in it. Once
    // status has left None, a second press does nothing.
    if (status != CarRaceManageStatus::None || !playerStarter) return;
    setRoomStatus(CarRaceManageStatus::WaitingForPlayers);
    // Sent to Others only: the host sets its own state below, and onPrepareRace would make it an
    // invited player by clearing isHost.
    if (vel::NetworkView* v = netView()) v->rpc(kPrepareRaceByNetwork, vel::RpcTargets::Others);
    status = CarRaceManageStatus::WaitingForPlayers;
    // These lists may still hold an earlier race hosted here; old winners would count towards the
    // finish of the new one.
    players.clear();
    slots_.clear();
    winners.clear();
    const vel::NetworkView* carView = playerStarter->get<vel::NetworkView>();
    // The owner of the starting car becomes the first participant, with the local player standing
    // in when the car has no view or no owner.
    vel::NetPlayerPtr me = carView ? carView->owner() : nullptr;
    if (!me) me = world().system<vel::RoomClient>().localPlayer();
    // The host takes index 0 in both lists. From here on players[i] stands on start position
    // slots_[i], so each insertion and removal must touch both.
    players.push_back(me);
    slots_.push_back(kHostPosition);
    placeCar(*playerStarter, kHostPosition);
    if (thisPlayer) freezeRaceCar(*thisPlayer, kHoldingBrake);
    freezeRaceCar(*playerStarter, kHoldingBrake);
    isHost = true;
    isJoinedRace = true;
    if (uIElements.btnCancelRace) uIElements.btnCancelRace->object().setActive(true);
    show(uIElements.objPanelStartTheRace, true);
}

void CarRaceManager::onPrepareRace(const vel::NetMessageInfo& info) {
    // Taking part in a race, this device stays in it: another announcement would make its host
    // someone else and leave its car held with nobody to release it.
    if (isJoinedRace && status != CarRaceManageStatus::None) {
        world().log().debug("CarRaceManager: a race announced by " + nickOf(info.sender) + " while in one, ignored");
        return;
    }
    status = CarRaceManageStatus::WaitingForPlayers;
    report(invitationText(nickOf(info.sender)), kInvitationOpacity);
    // JoinRace sends its request to this player, and fromHost accepts later race calls from this
    // player alone.
    playerHost = info.sender;
    show(uIElements.objPaneljoin, true);
    isHost = false;
    winners.clear();
}

// Only asks. Nothing changes on this device until the host answers and onAcceptJoinRequest runs,
// so a request that gets no answer leaves the player free to press again.
void CarRaceManager::JoinRace() {
    if (status != CarRaceManageStatus::WaitingForPlayers || !playerHost || !playerHost->inRoom()) return;
    if (vel::NetworkView* v = netView()) v->rpc(kPlayerRequestToRaceByNetwork, vel::RpcTarget(playerHost));
}

// Finds the lowest joiner position not in use, or -1 when all are taken. With four start positions
// and slots_ holding 0 and 2 it gives 3; if the player on 2 then leaves, the next joiner gets 2.
int CarRaceManager::freeSlot() const {
    for (int p = kFirstJoinerPosition; static_cast<size_t>(p) < raceStartPositions.size(); ++p)
        if (std::find(slots_.begin(), slots_.end(), p) == slots_.end()) return p;
    return -1;
}

void CarRaceManager::onRequestToRace(const vel::NetMessageInfo& info) {
    // Only a race that waits for players admits: a joiner frozen after the start would miss it.
    if (!isHost || status != CarRaceManageStatus::WaitingForPlayers || !info.sender || info.sender->isLocal())
        return;
    const auto it = std::find(players.begin(), players.end(), info.sender);
    int position;
    if (it != players.end()) {
        // A second press gets its place again; appending it would make the race wait for a
        // finisher that does not exist.
        position = slots_[static_cast<size_t>(it - players.begin())];
    } else {
        // The position is settled before anything is appended, so a full race leaves players and
        // slots_ at equal length.
        position = freeSlot();
        if (position < 0) {
            report(fullText(nickOf(info.sender)), kNewsOpacity);
            return;
        }
        players.push_back(info.sender);
        slots_.push_back(position);
        report(joinedText(nickOf(info.sender)), kNewsOpacity);
    }
    // New and repeated requests are both answered, to the sender alone, since the position
    // concerns no other device.
    if (vel::NetworkView* v = netView())
        v->rpc(kAcceptJoinRequestByNetwork, vel::RpcTarget(info.sender), static_cast<int32_t>(position));
}

void CarRaceManager::onAcceptJoinRequest(int32_t position, const vel::NetMessageInfo& info) {
    if (!fromHost(info)) {
        world().log().debug("CarRaceManager: an admission from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    // The position comes over the network and is checked against this map's own list before any
    // state changes. Otherwise the car would be frozen wherever it stood, because placeCar ignores
    // a position it cannot use.
    if (position < 0 || static_cast<size_t>(position) >= raceStartPositions.size() ||
        !raceStartPositions[static_cast<size_t>(position)]) {
        world().log().debug("CarRaceManager: an admission to start position " + std::to_string(position) +
                           ", which this map lacks, ignored");
        return;
    }
    show(uIElements.objPaneljoin, false);
    show(uIElements.objPanelStartTheRace, false);
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(true);
    // Zero alpha makes onFrame clear the invitation on its next pass.
    if (vel::Label* l = uIElements.txtReport.get()) l->color.a = 0.0f;
    if (thisPlayer) {
        // The car is moved first and then held, so it waits on its start position with the brake
        // applied.
        placeCar(*thisPlayer, position);
        freezeRaceCar(*thisPlayer, kHoldingBrake);
    }
    // From now on this device reacts to the countdown, to cancels and to other players leaving; a
    // device without this flag ignores the countdown.
    isJoinedRace = true;
}

// ---------------------------------------------------------------- countdown

void CarRaceManager::StartTheRace() {
    // The host is in players too, so two entries mean at least one joiner.
    if (players.size() < 2 || !isHost || status != CarRaceManageStatus::WaitingForPlayers) return;
    show(uIElements.objPanelStartTheRace, false);
    StartTheRaceTimeLeft = kCountdownFrom;
    // The handle is kept so that onRaceCanceled can stop the countdown.
    countdown_ = startRoutine(StartTheRaceTimer());
    // The host's status changes as the countdown begins, not when it ends. This closes admission
    // in onRequestToRace at once and keeps a second press from starting another countdown.
    status = CarRaceManageStatus::Racing;
    setRoomStatus(CarRaceManageStatus::Racing);
}

// Waits, sends the current value to all, then lowers it by one. Starting from 3, for example, it
// sends 3, 2, 1, 0 and -1, and stops when the value reaches -2. The -1 must be sent, because it is
// the call that releases the cars.
vel::Routine CarRaceManager::StartTheRaceTimer() {
    do {
        co_await vel::wait(kCountdownStep);
        world().log().debug("StartTheRaceTimeLeft == " + vel::formatFloat(StartTheRaceTimeLeft));
        if (vel::NetworkView* v = netView()) v->rpc(kStartTheRaceByNetwork, vel::RpcTargets::All, StartTheRaceTimeLeft);
        StartTheRaceTimeLeft -= 1.0f;
    } while (StartTheRaceTimeLeft > -2.0f);
}

void CarRaceManager::hideCountdown() {
    if (vel::Label* big = uIElements.txtBigTimeStart.get()) {
        big->object().setActive(false);
        big->text.clear();
    }
}

void CarRaceManager::onStartTheRace(float time, const vel::NetMessageInfo& info) {
    if (!fromHost(info)) {
        world().log().debug("CarRaceManager: a countdown from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    world().log().debug("StartTheRaceTimeLeft == " + vel::formatFloat(StartTheRaceTimeLeft));
    if (!isJoinedRace) return;
    // Values down to 0 are displayed; -1 falls through to the start itself.
    if (time > -1.0f) {
        if (vel::Label* big = uIElements.txtBigTimeStart.get()) {
            big->object().setActive(true);
            big->text = vel::formatFloat(time);
        }
        return;
    }
    hideCountdown();
    if (vel::Label* l = uIElements.txtReport.get()) l->text.clear();
    // Leaving is offered only up to the start, so the button goes away as the car is released.
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
    status = CarRaceManageStatus::Racing;
    releaseThisPlayer();
}

// ---------------------------------------------------------------- finish

void CarRaceManager::ThisPlayerReachesTheFinal() {
    // Sent to all, this device included, so each one appends the finisher through the same
    // handler.
    if (vel::NetworkView* v = netView()) v->rpc(kPlayerReachesTheFinal, vel::RpcTargets::All);
}

void CarRaceManager::onPlayerReachesTheFinal(const vel::NetMessageInfo& info) {
    // A player counts once, however often the finish is crossed; a repeat would take a second
    // place and could end the race early. Places follow the order in which the calls arrive.
    if (!info.sender || std::find(winners.begin(), winners.end(), info.sender) != winners.end()) return;
    winners.push_back(info.sender);
    world().log().debug(nickOf(info.sender) + " Reaches The Final | Place: " + std::to_string(winners.size()));
    checkFinish();
}

// Two participants must both finish; with three or more the race ends at the third finisher, so
// with five players the last two are not waited for. If one of three leaves after the other two
// have finished, the first condition becomes true, which is why departures call this again.
void CarRaceManager::checkFinish() {
    // Only the host of the running race decides; `players` of an earlier race hosted here must
    // not end someone else's.
    if (!isHost || status != CarRaceManageStatus::Racing) return;
    // "At least": a participant who left may have finished before going.
    if ((players.size() == 2 && winners.size() >= 2) || (players.size() >= 3 && winners.size() >= 3))
        ShowWinnersPanel();
}

// Fills one place of the winners panel; each widget may be null. With the avatar table present,
// title and sprite both come from it; without it the title is worked out from the score and the
// sprite stays empty.
void CarRaceManager::showWinner(const vel::NetPlayerPtr& winner, vel::Image* avatar, vel::Label* name,
                                vel::Label* tag) {
    int32_t score = 0;
    // A missing or non-integer level shows level 0, as the player list does.
    if (!winner || !winner->property(std::string(kPlayerLevelProperty), score)) score = 0;
    std::string title;
    std::shared_ptr<vel::Sprite> sprite;
    if (const UsersAvatars* table = UsersAvatars::Instance(world()))
        sprite = table->GetSpriteByLevel(title, score);
    else
        title = std::string(UsersAvatars::titleOf(UsersAvatars::GetIDByLevel(score)));
    if (avatar) {
        avatar->sprite = sprite;
        avatar->color = vel::Color::white();
    }
    if (name) name->text = vel::RichText::escape(nickOf(winner));
    if (tag) tag->text = title + " | " + std::to_string(levelFromScore(score));
}

// Runs first on the host, from checkFinish, and then on each joined device, from onRaceFinished.
// Places are filled only as far as winners reaches, so a race of two does not read a third entry.
void CarRaceManager::ShowWinnersPanel() {
    const _RaceManagerUIElements& ui = uIElements;
    if (winners.size() > 0) showWinner(winners[0], ui.winner1Avatar.get(), ui.winner1Name.get(), ui.winner1Tag.get());
    if (winners.size() > 1) showWinner(winners[1], ui.winner2Avatar.get(), ui.winner2Name.get(), ui.winner2Tag.get());
    if (winners.size() > 2) showWinner(winners[2], ui.winner3Avatar.get(), ui.winner3Name.get(), ui.winner3Tag.get());
    setRoomStatus(CarRaceManageStatus::None);
    if (ui.btnCancelRace) ui.btnCancelRace->object().setActive(true);
    show(ui.objPanelWinners, true);
    // Only the host sends the end. A joined device gets here while handling that very call, and
    // sending it again would start another round.
    if (isHost)
        if (vel::NetworkView* v = netView()) v->rpc(kRaceFinishedByHost, vel::RpcTargets::All);
}

void CarRaceManager::onRaceFinished(const vel::NetMessageInfo& info) {
    if (!fromHost(info) && !unknownHostEnds()) {
        world().log().debug("CarRaceManager: a race end from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    // This has to precede the resets below, which clear the flags it tests. The host is left out
    // because it showed its panel before sending the call.
    if (isJoinedRace && !isHost) ShowWinnersPanel();
    isHost = false;
    isJoinedRace = false;
    status = CarRaceManageStatus::None;
    show(uIElements.objPaneljoin, false);
    show(uIElements.objPanelStartTheRace, false);
    releaseThisPlayer();
}

// ---------------------------------------------------------------- cancel and leave

void CarRaceManager::CancelTheRace() {
    // Shown after the race with the winners panel too, where only closing remains to do.
    if (isHost) {
        // The host's flags, countdown and car are not reset here: the call also reaches this
        // device, and onRaceCanceled does that work. After a finished race isHost is already
        // false, so the button only hides itself.
        setRoomStatus(CarRaceManageStatus::None);
        if (vel::NetworkView* v = netView()) v->rpc(kRaceCanceledByHost, vel::RpcTargets::All);
    }
    if (uIElements.btnCancelRace) uIElements.btnCancelRace->object().setActive(false);
}

void CarRaceManager::onRaceCanceled(const vel::NetMessageInfo& info) {
    if (!fromHost(info) && !unknownHostEnds()) {
        world().log().debug("CarRaceManager: a cancel from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    // Set before the participation check, so a device that stayed out of the race also returns to
    // None and its start zone can offer a new one.
    status = CarRaceManageStatus::None;
    if (!isJoinedRace) return;
    // Must come before isHost is cleared. A countdown left running would go on sending start calls
    // for the canceled race.
    if (isHost) stopRoutine(countdown_);
    report(std::string(kCanceledText), kNewsOpacity);
    isHost = false;
    isJoinedRace = false;
    show(uIElements.objPaneljoin, false);
    show(uIElements.objPanelStartTheRace, false);
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
    hideCountdown();
    releaseThisPlayer();
    setRoomStatus(CarRaceManageStatus::None);
}

// For joined players only. The host is refused because the countdown and the finish are decided on
// its device; it ends the race through CancelTheRace.
void CarRaceManager::LeaveTheRace() {
    if (!isJoinedRace || isHost) return;
    if (vel::NetworkView* v = netView()) v->rpc(kPlayerLeftTheRace, vel::RpcTargets::All);
    // The car has been held since admission, and a player who is out gets no start call to release
    // it.
    releaseThisPlayer();
    hideCountdown();
    if (vel::Label* l = uIElements.txtReport.get()) l->text.clear();
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
    // Out of it: no countdown or winners panel of this race, and the zone offers joining again.
    isJoinedRace = false;
}

// Each participant sees the message, but only the host keeps the list that decides the finish.
void CarRaceManager::onPlayerLeftTheRace(const vel::NetMessageInfo& info) {
    if (!isJoinedRace) return;
    report(leftText(nickOf(info.sender)), kNewsOpacity);
    if (!isHost) return;
    // The leaver is removed before the finish is checked, so the check compares the winners with
    // those still taking part.
    dropParticipant(info.sender);
    checkFinish();
}

// Removes the player and its start position at the same index, which frees that position for
// freeSlot. The index is taken before the erase, which invalidates the iterator. Entries in
// winners stay, so a finish made before leaving still counts.
void CarRaceManager::dropParticipant(const vel::NetPlayerPtr& player) {
    const auto it = std::find(players.begin(), players.end(), player);
    if (it == players.end()) return;
    const size_t i = static_cast<size_t>(it - players.begin());
    players.erase(it);
    if (i < slots_.size()) slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Handles a player leaving the room itself. If that was the host, nobody is left to send a cancel,
// so each device that knew it as host resets itself; otherwise only a hosting device acts, and
// only for one of its participants.
void CarRaceManager::OnPlayerLeftTheGame(const vel::NetPlayerPtr& player) {
    if (!player) return;
    if (!isHost && playerHost && player == playerHost) {
        report(hostLeftText(player->nickname()), kNewsOpacity);
        isHost = false;
        isJoinedRace = false;
        status = CarRaceManageStatus::None;
        show(uIElements.objPaneljoin, false);
        show(uIElements.objPanelStartTheRace, false);
        if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
        hideCountdown();
        releaseThisPlayer();
        // Left as it was, "RaceStatus" would tell every later loader of a race nobody runs. The
        // master client (the lowest actor number present, which the leaver may just have been)
        // puts it back.
        const vel::RoomClient& rc = world().system<vel::RoomClient>();
        const vel::NetRoom* room = rc.currentRoom();
        std::string text;
        if (room && !rc.players().empty() && rc.players().front()->isLocal() &&
            room->property(std::string(kRaceStatusProperty), text) && text != raceStatusName(CarRaceManageStatus::None))
            setRoomStatus(CarRaceManageStatus::None);
        return;
    }
    if (!isHost || std::find(players.begin(), players.end(), player) == players.end()) return;
    dropParticipant(player);
    // With nobody but the host left there is no race to run, so it is canceled. Otherwise the
    // smaller field may already be complete, for example when the third of three leaves after two
    // have finished.
    if (players.size() <= 1)
        CancelTheRace();
    else
        checkFinish();
}

} // namespace game
