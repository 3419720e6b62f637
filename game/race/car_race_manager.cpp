#include "game/race/car_race_manager.h"

#include <algorithm>
#include <cmath>

#include "game/entry/network_manager.h"
#include "game/progression/levels.h"
#include "game/progression/users_avatars.h"
#include "game/race/race_car.h"
#include "game/race/race_clock.h"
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
// s: a release moment further than this from this device's clock is not believed (the host's
// clock was not settled); the countdown's last value lets the car go then.
constexpr double kReleaseHorizon = 10.0;
constexpr int kMaxRoundTripMs = 10000;
constexpr double kRevertInterval = 1.0;  // s between two reverts of "RaceStatus"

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
    w.system<vel::RoomClient>().addListener(*this);
    listening_ = true;
    readRoomStatus();
}

void CarRaceManager::onDestroy() {
    if (!listening_) return;
    if (vel::RoomClient* rc = world().findSystem<vel::RoomClient>()) rc->removeListener(*this);
    listening_ = false;
}

void CarRaceManager::readRoomStatus() {
    const vel::NetRoom* room = world().system<vel::RoomClient>().currentRoom();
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
    v->onRpc<>(std::string(kPrepareRaceByNetwork), [this](Info i) { onPrepareRace(i); }, this);
    v->onRpc<int32_t>(std::string(kPlayerRequestToRaceByNetwork),
                      [this](int32_t rtt, Info i) { onRequestToRace(rtt, i); }, this);
    v->onRpc<int32_t>(std::string(kAcceptJoinRequestByNetwork),
                      [this](int32_t p, Info i) { onAcceptJoinRequest(p, i); }, this);
    v->onRpc<float, double>(std::string(kStartTheRaceByNetwork),
                            [this](float t, double at, Info i) { onStartTheRace(t, at, i); }, this);
    v->onRpc<double>(std::string(kPlayerReachesTheFinal),
                     [this](double at, Info i) { onPlayerReachesTheFinal(at, i); }, this);
    v->onRpc<>(std::string(kPlayerLeftTheRace), [this](Info i) { onPlayerLeftTheRace(i); }, this);
    v->onRpc<>(std::string(kRaceCanceledByHost), [this](Info i) { onRaceCanceled(i); }, this);
    v->onRpc<vel::NetList>(std::string(kRaceFinishedByHost),
                           [this](const vel::NetList& podium, Info i) { onRaceFinished(podium, i); }, this);
}

bool CarRaceManager::online() const {
    const NetworkManager* nm = NetworkManager::Instance(world());
    return nm && nm->isMultiplayer;
}

vel::NetworkView* CarRaceManager::netView() const { return view.get(); }

void CarRaceManager::setRoomStatus(CarRaceManageStatus s) {
    // Only a race's host speaks for the room; the others' writes would be reverted.
    if (isHost) writeRoomStatus(s);
}

void CarRaceManager::writeRoomStatus(CarRaceManageStatus s) {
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

vel::NetPlayerPtr CarRaceManager::raceHost() const {
    if (isHost) return world().system<vel::RoomClient>().localPlayer();
    return status != CarRaceManageStatus::None ? playerHost : nullptr;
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

void CarRaceManager::onFrame() {
    // The host's podium waits for finishes still on their way.
    if (isHost && status == CarRaceManageStatus::Racing) checkFinish();
    vel::Label* l = uIElements.txtReport.get();
    if (!l) return;
    if (l->color.a > 0.0f)
        l->color.a -= kReportFadePerSecond * world().time().delta();
    else
        l->text.clear();
}

void CarRaceManager::onStep() {
    // Each device lets its car go in the step nearest the shared release moment; their steps
    // fall differently on that clock, so the cars move off within one step of each other.
    if (!releasePending_) return;
    if (raceClock(world()) - 0.5 * vel::Time::kFixedStep < releaseAt_) return;
    release();
}

void CarRaceManager::onEndFrame() {
    // The map is about to go (a restart, the menu): the others hear of it as of a leave or a
    // cancel, instead of waiting for a race this device no longer runs.
    if (world().sceneLoadPending() && !endedPart_) {
        endedPart_ = true;
        endPart();
    }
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
    if (status != CarRaceManageStatus::None || !playerStarter) return;
    isHost = true;
    setRoomStatus(CarRaceManageStatus::WaitingForPlayers);
    if (vel::NetworkView* v = netView()) v->rpc(kPrepareRaceByNetwork, vel::RpcTargets::Others);
    status = CarRaceManageStatus::WaitingForPlayers;
    players.clear();
    slots_.clear();
    roundTrips_.clear();
    delays_.clear();
    winners.clear();
    finishTimes_.clear();
    releasePending_ = false;
    releaseAt_ = 0.0;
    awaitingRelease_ = true;
    const vel::NetworkView* carView = playerStarter->get<vel::NetworkView>();
    vel::NetPlayerPtr me = carView ? carView->owner() : nullptr;
    if (!me) me = world().system<vel::RoomClient>().localPlayer();
    players.push_back(me);
    slots_.push_back(kHostPosition);
    roundTrips_.push_back(0);
    delays_.push_back(0.0);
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
    playerHost = info.sender;
    show(uIElements.objPaneljoin, true);
    isHost = false;
    winners.clear();
    finishTimes_.clear();
}

void CarRaceManager::JoinRace() {
    if (status != CarRaceManageStatus::WaitingForPlayers || !playerHost || !playerHost->inRoom()) return;
    // The round trip tells the host how long this player's finish may take to reach it.
    const int rtt = world().system<vel::RoomClient>().roundTripTime();
    if (vel::NetworkView* v = netView())
        v->rpc(kPlayerRequestToRaceByNetwork, vel::RpcTarget(playerHost), static_cast<int32_t>(rtt));
}

// Finds the lowest joiner position not in use, or -1 when all are taken. With four start positions
// and slots_ holding 0 and 2 it gives 3; if the player on 2 then leaves, the next joiner gets 2.
int CarRaceManager::freeSlot() const {
    for (int p = kFirstJoinerPosition; static_cast<size_t>(p) < raceStartPositions.size(); ++p)
        if (std::find(slots_.begin(), slots_.end(), p) == slots_.end()) return p;
    return -1;
}

void CarRaceManager::noteDelay(size_t participant, const vel::NetMessageInfo& info) {
    if (participant >= delays_.size()) return;
    const double took = world().system<vel::RoomClient>().frameServerTime() - info.sentTime;
    if (std::isfinite(took)) delays_[participant] = std::max(delays_[participant], std::clamp(took, 0.0, kMaxSettle));
}

double CarRaceManager::settleTime() const {
    const vel::RoomClient& rc = world().system<vel::RoomClient>();
    const double own = rc.roundTripTime() / 1000.0;
    const double queued = 1.0 / std::max(1, rc.sendRate());  // a call waits for the next send
    double slowest = 0.5 * own + queued;
    for (size_t i = 0; i < players.size(); ++i) {
        if (!players[i] || players[i]->isLocal()) continue;
        const double theirs = i < roundTrips_.size() ? roundTrips_[i] / 1000.0 : own;
        const double seen = i < delays_.size() ? delays_[i] : 0.0;
        slowest = std::max(slowest, std::max(seen, 0.5 * (theirs + own) + queued));
    }
    // Twice the slowest path: a lost packet's resend, and the jitter around it.
    return std::clamp(kSettleMargin + 2.0 * slowest, kMinSettle, kMaxSettle);
}

void CarRaceManager::onRequestToRace(int32_t roundTripMs, const vel::NetMessageInfo& info) {
    // Only a race that waits for players admits: a joiner frozen after the start would miss it.
    if (!isHost || status != CarRaceManageStatus::WaitingForPlayers || !info.sender || info.sender->isLocal())
        return;
    const auto it = std::find(players.begin(), players.end(), info.sender);
    int position;
    if (it != players.end()) {
        // A second press gets its place again; appending it would make the race wait for a
        // finisher that does not exist.
        const size_t i = static_cast<size_t>(it - players.begin());
        position = slots_[i];
        noteDelay(i, info);
    } else {
        position = freeSlot();
        if (position < 0) {
            report(fullText(nickOf(info.sender)), kNewsOpacity);
            return;
        }
        players.push_back(info.sender);
        slots_.push_back(position);
        roundTrips_.push_back(roundTripMs >= 0 && roundTripMs <= kMaxRoundTripMs ? roundTripMs : 0);
        delays_.push_back(0.0);
        noteDelay(players.size() - 1, info);
        report(joinedText(nickOf(info.sender)), kNewsOpacity);
    }
    if (vel::NetworkView* v = netView())
        v->rpc(kAcceptJoinRequestByNetwork, vel::RpcTarget(info.sender), static_cast<int32_t>(position));
}

void CarRaceManager::onAcceptJoinRequest(int32_t position, const vel::NetMessageInfo& info) {
    if (!fromHost(info)) {
        world().log().debug("CarRaceManager: an admission from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    if (position < 0 || static_cast<size_t>(position) >= raceStartPositions.size() ||
        !raceStartPositions[static_cast<size_t>(position)]) {
        world().log().debug("CarRaceManager: an admission to start position " + std::to_string(position) +
                           ", which this map lacks, ignored");
        return;
    }
    show(uIElements.objPaneljoin, false);
    show(uIElements.objPanelStartTheRace, false);
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(true);
    if (vel::Label* l = uIElements.txtReport.get()) l->color.a = 0.0f;
    if (thisPlayer) {
        placeCar(*thisPlayer, position);
        freezeRaceCar(*thisPlayer, kHoldingBrake);
    }
    if (!isJoinedRace) {
        releasePending_ = false;
        awaitingRelease_ = true;
    }
    isJoinedRace = true;
}

// ---------------------------------------------------------------- countdown

void CarRaceManager::StartTheRace() {
    if (players.size() < 2 || !isHost || status != CarRaceManageStatus::WaitingForPlayers) return;
    show(uIElements.objPanelStartTheRace, false);
    StartTheRaceTimeLeft = kCountdownFrom;
    releaseAt_ = raceClock(world()) + kCountdownLength;
    releasePending_ = awaitingRelease_;
    countdown_ = startRoutine(StartTheRaceTimer());
    status = CarRaceManageStatus::Racing;
    setRoomStatus(CarRaceManageStatus::Racing);
}

vel::Routine CarRaceManager::StartTheRaceTimer() {
    do {
        co_await vel::wait(kCountdownStep);
        world().log().debug("StartTheRaceTimeLeft == " + vel::formatFloat(StartTheRaceTimeLeft));
        // Every value names the same release moment: a device hears of it from the first that
        // arrives, however late the last one is.
        if (vel::NetworkView* v = netView())
            v->rpc(kStartTheRaceByNetwork, vel::RpcTargets::All, StartTheRaceTimeLeft, releaseAt_);
        StartTheRaceTimeLeft -= 1.0f;
    } while (StartTheRaceTimeLeft > -2.0f);
}

void CarRaceManager::hideCountdown() {
    if (vel::Label* big = uIElements.txtBigTimeStart.get()) {
        big->object().setActive(false);
        big->text.clear();
    }
}

void CarRaceManager::onStartTheRace(float time, double releaseAt, const vel::NetMessageInfo& info) {
    if (!fromHost(info)) {
        world().log().debug("CarRaceManager: a countdown from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    world().log().debug("StartTheRaceTimeLeft == " + vel::formatFloat(StartTheRaceTimeLeft));
    if (!isJoinedRace || !awaitingRelease_) return;
    if (!releasePending_ && std::isfinite(releaseAt) &&
        std::fabs(releaseAt - world().system<vel::RoomClient>().frameServerTime()) < kReleaseHorizon) {
        releaseAt_ = releaseAt;
        releasePending_ = true;
    }
    if (time > -1.0f) {
        if (vel::Label* big = uIElements.txtBigTimeStart.get()) {
            big->object().setActive(true);
            big->text = vel::formatFloat(time);
        }
        return;
    }
    // The last value is sent at the release moment: with that moment known the next step lets
    // the car go; without it, now.
    if (!releasePending_) release();
}

void CarRaceManager::release() {
    releasePending_ = false;
    awaitingRelease_ = false;
    hideCountdown();
    if (vel::Label* l = uIElements.txtReport.get()) l->text.clear();
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
    status = CarRaceManageStatus::Racing;
    releaseThisPlayer();
}

// ---------------------------------------------------------------- finish

void CarRaceManager::ThisPlayerReachesTheFinal() { ThisPlayerReachesTheFinal(raceClock(world())); }

void CarRaceManager::ThisPlayerReachesTheFinal(double at) {
    if (vel::NetworkView* v = netView()) v->rpc(kPlayerReachesTheFinal, vel::RpcTargets::All, at);
}

void CarRaceManager::recordFinish(const vel::NetPlayerPtr& player, double at) {
    // `winners` is public: a list changed from outside keeps its order, before any stamped one.
    if (finishTimes_.size() != winners.size()) finishTimes_.assign(winners.size(), -std::numeric_limits<double>::infinity());
    // By the crossing moment; a tie keeps the order of arrival.
    const auto later = std::upper_bound(finishTimes_.begin(), finishTimes_.end(), at);
    const auto i = later - finishTimes_.begin();
    finishTimes_.insert(later, at);
    winners.insert(winners.begin() + i, player);
    world().log().debug(nickOf(player) + " Reaches The Final | Place: " + std::to_string(i + 1));
}

void CarRaceManager::onPlayerReachesTheFinal(double at, const vel::NetMessageInfo& info) {
    if (!info.sender || std::find(winners.begin(), winners.end(), info.sender) != winners.end()) return;
    const bool hosting = isHost && status == CarRaceManageStatus::Racing;
    const auto in = std::find(players.begin(), players.end(), info.sender);
    if (hosting && in == players.end()) {
        world().log().debug("CarRaceManager: a finish from " + nickOf(info.sender) + ", who is not in the race, ignored");
        return;
    }
    // A crossing comes before its news and, in a race, after the cars went.
    const double arrived = world().system<vel::RoomClient>().frameServerTime();
    double when = std::isfinite(at) ? std::min(at, arrived) : arrived;
    if (hosting && releaseAt_ > 0.0) when = std::max(when, releaseAt_);
    if (hosting) noteDelay(static_cast<size_t>(in - players.begin()), info);
    recordFinish(info.sender, when);
    checkFinish();
}

void CarRaceManager::checkFinish() {
    // Only the host of the running race decides; `players` of an earlier race hosted here must
    // not end someone else's.
    if (!isHost || status != CarRaceManageStatus::Racing) return;
    const size_t places = players.size() == 2 ? 2 : players.size() >= 3 ? 3 : 0;
    // "At least": a participant who left may have finished before going.
    if (places == 0 || winners.size() < places) return;
    // The last place shown is settled once no earlier crossing can still be on its way; with
    // everyone in, none can.
    const bool everyone = std::all_of(players.begin(), players.end(), [&](const vel::NetPlayerPtr& p) {
        return std::find(winners.begin(), winners.end(), p) != winners.end();
    });
    const double last = places - 1 < finishTimes_.size() ? finishTimes_[places - 1] : 0.0;
    if (!everyone && world().system<vel::RoomClient>().frameServerTime() < last + settleTime())
        return;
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

void CarRaceManager::ShowWinnersPanel() {
    const _RaceManagerUIElements& ui = uIElements;
    if (winners.size() > 0) showWinner(winners[0], ui.winner1Avatar.get(), ui.winner1Name.get(), ui.winner1Tag.get());
    if (winners.size() > 1) showWinner(winners[1], ui.winner2Avatar.get(), ui.winner2Name.get(), ui.winner2Tag.get());
    if (winners.size() > 2) showWinner(winners[2], ui.winner3Avatar.get(), ui.winner3Name.get(), ui.winner3Tag.get());
    setRoomStatus(CarRaceManageStatus::None);
    // The race is over: nothing is left to cancel; the panel has its own Close.
    if (ui.btnCancelRace) ui.btnCancelRace->object().setActive(false);
    show(ui.objPanelWinners, true);
    if (isHost) {
        // The host's order is every participant's: its finishers are the admitted ones.
        vel::NetList podium;
        for (const vel::NetPlayerPtr& w : winners)
            if (w) podium.emplace_back(static_cast<int32_t>(w->actorNumber()));
        if (vel::NetworkView* v = netView()) v->rpc(kRaceFinishedByHost, vel::RpcTargets::All, std::move(podium));
    }
}

void CarRaceManager::onRaceFinished(const vel::NetList& podium, const vel::NetMessageInfo& info) {
    if (!fromHost(info) && !unknownHostEnds()) {
        world().log().debug("CarRaceManager: a race end from " + nickOf(info.sender) + ", who is not the host, ignored");
        return;
    }
    if (isJoinedRace && !isHost) {
        std::vector<vel::NetPlayerPtr> order;
        std::vector<double> times;
        const vel::RoomClient& rc = world().system<vel::RoomClient>();
        for (const vel::NetValue& v : podium) {
            int32_t actor = 0;
            if (!v.get(actor) || order.size() >= raceStartPositions.size() + 1) continue;
            vel::NetPlayerPtr p;
            double at = std::numeric_limits<double>::quiet_NaN();
            for (size_t i = 0; i < winners.size(); ++i)
                if (winners[i] && winners[i]->actorNumber() == actor) {
                    p = winners[i];
                    if (i < finishTimes_.size()) at = finishTimes_[i];
                }
            if (!p) p = rc.player(actor);
            if (p && std::find(order.begin(), order.end(), p) == order.end()) {
                order.push_back(p);
                times.push_back(at);
            }
        }
        if (!order.empty()) {
            winners = std::move(order);
            finishTimes_ = std::move(times);
        }
        ShowWinnersPanel();
    }
    isHost = false;
    isJoinedRace = false;
    status = CarRaceManageStatus::None;
    releasePending_ = false;
    awaitingRelease_ = false;
    dropInvitation("", 0.0f);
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
    status = CarRaceManageStatus::None;
    releasePending_ = false;
    awaitingRelease_ = false;
    // An invitation to a race that is gone has a join button that can do nothing.
    if (!isJoinedRace) {
        dropInvitation(std::string(kCanceledText), kNewsOpacity);
        return;
    }
    // The host pressed it (or was left alone): the news is for the others.
    if (isHost)
        stopRoutine(countdown_);
    else
        report(std::string(kCanceledText), kNewsOpacity);
    isHost = false;
    isJoinedRace = false;
    show(uIElements.objPaneljoin, false);
    show(uIElements.objPanelStartTheRace, false);
    if (uIElements.btnLeaveTheRace) uIElements.btnLeaveTheRace->object().setActive(false);
    hideCountdown();
    releaseThisPlayer();
}

void CarRaceManager::dropInvitation(std::string news, float opacity) {
    const bool open = uIElements.objPaneljoin && uIElements.objPaneljoin->activeSelf();
    show(uIElements.objPaneljoin, false);
    vel::Label* l = uIElements.txtReport.get();
    if (open && l && playerHost && l->text == invitationText(playerHost->nickname())) report(std::move(news), opacity);
}

void CarRaceManager::LeaveTheRace() {
    if (!isJoinedRace || isHost) return;
    releasePending_ = false;
    awaitingRelease_ = false;
    if (vel::NetworkView* v = netView()) v->rpc(kPlayerLeftTheRace, vel::RpcTargets::All);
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

void CarRaceManager::dropParticipant(const vel::NetPlayerPtr& player) {
    const auto it = std::find(players.begin(), players.end(), player);
    if (it == players.end()) return;
    const size_t i = static_cast<size_t>(it - players.begin());
    players.erase(it);
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (i < slots_.size()) slots_.erase(slots_.begin() + at);
    if (i < roundTrips_.size()) roundTrips_.erase(roundTrips_.begin() + at);
    if (i < delays_.size()) delays_.erase(delays_.begin() + at);
}

void CarRaceManager::OnPlayerLeftTheGame(const vel::NetPlayerPtr& player) {
    if (!player) return;
    if (!isHost && playerHost && player == playerHost) {
        report(hostLeftText(player->nickname()), kNewsOpacity);
        isHost = false;
        isJoinedRace = false;
        status = CarRaceManageStatus::None;
        releasePending_ = false;
        awaitingRelease_ = false;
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
            writeRoomStatus(CarRaceManageStatus::None);
        return;
    }
    if (!isHost || std::find(players.begin(), players.end(), player) == players.end()) return;
    // As a leave does: the host hears who is gone, also when that cancels the race.
    if (status != CarRaceManageStatus::None) report(leftText(player->nickname()), kNewsOpacity);
    dropParticipant(player);
    if (players.size() <= 1)
        CancelTheRace();
    else
        checkFinish();
}

// ---------------------------------------------------------------- the room comes and goes

void CarRaceManager::resetHere() {
    if (isHost) stopRoutine(countdown_);
    status = CarRaceManageStatus::None;
    isHost = false;
    isJoinedRace = false;
    playerHost = nullptr;  // a handle of the room that is gone
    players.clear();
    slots_.clear();
    roundTrips_.clear();
    delays_.clear();
    releasePending_ = false;
    awaitingRelease_ = false;
    const _RaceManagerUIElements& ui = uIElements;
    show(ui.objPaneljoin, false);
    show(ui.objPanelStartTheRace, false);
    show(ui.objPanelWinners, false);
    if (ui.btnLeaveTheRace) ui.btnLeaveTheRace->object().setActive(false);
    if (ui.btnCancelRace) ui.btnCancelRace->object().setActive(false);
    hideCountdown();
    report("", 0.0f);
    releaseThisPlayer();
}

void CarRaceManager::endPart() {
    if (!world().system<vel::RoomClient>().inRoom()) return;
    if (isHost && status != CarRaceManageStatus::None)
        CancelTheRace();
    else if (isJoinedRace)
        LeaveTheRace();
}

void CarRaceManager::onLeftRoom() { resetHere(); }

void CarRaceManager::onDisconnected(vel::DisconnectCause) { resetHere(); }

// Back in a room (a reconnect rejoins): what a freshly loaded map would find.
void CarRaceManager::onJoinedRoom() {
    resetHere();
    readRoomStatus();
}

void CarRaceManager::onCreatedRoom() { onJoinedRoom(); }

void CarRaceManager::onRoomPropertiesSetBy(const vel::NetPlayerPtr& by, const vel::NetProperties& changed) {
    const auto it = changed.find(std::string(kRaceStatusProperty));
    // This device's own writes come back; a writer who is gone cannot be asked.
    if (it == changed.end() || !by || by->isLocal()) return;
    const vel::NetPlayerPtr host = raceHost();
    if (!host || by == host) return;
    world().log().debug("CarRaceManager: \"RaceStatus\" set to " + it->second.describe() + " by " + nickOf(by) +
                        ", who is not the host, ignored");
    // The room's value is what later loaders go by: the host puts its own back (not more often
    // than once a second, should two devices both think they host).
    const double now = world().system<vel::RoomClient>().frameServerTime();
    if (isHost && status != CarRaceManageStatus::None && now - lastRevert_ >= kRevertInterval) {
        lastRevert_ = now;
        setRoomStatus(status);
    }
}

} // namespace game
