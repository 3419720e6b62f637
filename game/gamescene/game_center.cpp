#include "game/gamescene/game_center.h"

#include <algorithm>
#include <cmath>

#include "game/entry/network_manager.h"
#include "game/entry/player_prefs.h"
#include "game/progression/vehicle_color_painter.h"
#include "game/vehicle/car_driver.h"
#include "game/vehicle/vehicle_camera.h"
#include "game/vehicle/vehicle_control.h"
#include "platform/audio/audio_source.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/net_room.h"
#include "platform/net/network_view.h"
#include "platform/net/room_client.h"
#include "platform/render/animator.h"
#include "platform/ui/label.h"
#include "platform/ui/rich_text.h"

namespace game {
namespace {

// The distance between two cars' origins below which their bodies may touch: the longest car
// (4.7 x 1.9 m) turned any way stays within 2.6 m of its origin.
constexpr float kSpawnClearance = 5.5f;
// The car templates' root tag: what the spawn row counts as a car standing there.
constexpr const char* kCarTag = "Player";

// Wraps v into [lo, end).
int wrapInto(int v, int lo, int end) {
    const int n = end - lo;
    return lo + ((v - lo) % n + n) % n;
}

constexpr const char* kOfflinePing = " - ";
constexpr const char* kOfflineUsers = "Offline";
constexpr const char* kOnlineUsers = "Online Users: ";
constexpr const char* kScoreGetParameter = "GET";

} // namespace

GameCenter* GameCenter::Instance() {
    vel::World* w = vel::World::currentOrNull();
    return w ? Instance(*w) : nullptr;
}

GameCenter* GameCenter::Instance(vel::World& world) { return world.instance<GameCenter>().get(); }

// Nicknames come from other players: a tag in one must show as typed, not restyle the HUD.
std::string GameCenter::joinedText(const std::string& name) {
    return "<b><color=#ffff00ff>" + vel::RichText::escape(name) +
           "</color></b> <color=#00ff00ff><i>Joined The Game</i></color>";
}

std::string GameCenter::leftText(const std::string& name) {
    return "<b><color=#ffff00ff>" + vel::RichText::escape(name) +
           "</color></b> <color=#ff0000ff><i>Left The Game</i></color>";
}

// ---------------------------------------------------------------- start-up

void GameCenter::onCreate() {
    // Published at creation too, so a component starting in the same frame finds it.
    world().instance<GameCenter>() = this;
    ScoreBanner::attach(world(), *this, *this);
}

void GameCenter::onStart() {
    vel::World& w = world();
    w.instance<GameCenter>() = this;
    ScoreBanner::attach(w, *this, *this);
    selectedCar = w.prefs().getInt(keys::SelectedCar, 0);
    w.app().targetFrameRate = kTargetFrameRate;
    // Before the first drawn frame: an offline map never shows the online badge, not even
    // until the spawn second is over.
    if (onlineObjs) onlineObjs->setActive(online());
    if (NetworkManager* nm = NetworkManager::Instance(w)) {
        nm->OnPlayersChange.subscribe(*this, [this](const std::string& n, bool j) { Instance_OnPlayersChange(n, j); });
        nm->attachGameScene(*this, *this);
    }
    startRoutine(SpownTime(kSpawnDelay));
}

vel::Routine GameCenter::SpownTime(float _time) {
    co_await vel::wait(_time);
    SpawnPlayer();
}

vel::Routine GameCenter::SpawnWhenFree() {
    co_await vel::wait(kSpawnRetry);
    spawnRetry_ = {};  // this routine ends with the spawn: nothing left to stop
    SpawnPlayer();
}

void GameCenter::attachMiniMapFollower(vel::Component& owner, CarTaker& taker) { miniMap_ = {&owner, &taker}; }

void GameCenter::attachRaceCoordinator(vel::Component& owner, CarTaker& taker) { race_ = {&owner, &taker}; }

bool GameCenter::online() const {
    const NetworkManager* nm = NetworkManager::Instance(world());
    return nm && nm->isMultiplayer;
}

// ---------------------------------------------------------------- spawn

const std::string* GameCenter::selectedTemplate() {
    if (cars.empty()) {
        world().log().error("GameCenter: no car templates in cars; nothing to spawn");
        return nullptr;
    }
    if (selectedCar < 0 || static_cast<size_t>(selectedCar) >= cars.size()) {
        world().log().debug("SelectedCar " + std::to_string(selectedCar) + " is not one of the " +
                            std::to_string(cars.size()) + " cars; spawning car 0");
        return &cars.front();
    }
    return &cars[static_cast<size_t>(selectedCar)];
}

void GameCenter::driveHere(vel::SceneObject& car) {
    playerCar_ = &car;
    if (VehicleCamera* cam = camera.get()) {
        cam->target = &car;
        cam->SetVehicle();
    }
    if (CarDriver* d = driver.get()) d->drive(&car);
    if (CarTaker* t = miniMap_.get()) t->takeCar(car);
    if (VehicleControl* vc = car.get<VehicleControl>()) {
        vc->setEnabled(true);
        vc->takeControl();
    }
}

bool GameCenter::spawnPlaceTaken(vel::Vec3 at) const {
    // Every car, a bot's bare copies of other players' cars (no controller) among them.
    for (const vel::SceneObject* o : world().findAllWithTag(kCarTag)) {
        const vel::Vec3 d = o->position() - at;
        if (d.x * d.x + d.z * d.z < kSpawnClearance * kSpawnClearance) return true;
    }
    return false;
}

std::optional<vel::Vec3> GameCenter::spawnPlace(int dx, int dz) const {
    const vel::Vec3 p = spwanLocation ? spwanLocation->position() : vel::Vec3{};
    // Along the row (x) from the drawn place, wrapping inside the offsets' range; a full row
    // taken moves on to the next row (z).
    const SpawnRows& r = spawnRows;
    const int perRow = (r.dxEnd - r.dxMin + r.step - 1) / r.step;
    const int rows = (r.dzEnd - r.dzMin) / r.step;
    for (int k = 0; k < perRow * rows; ++k) {
        const int x = wrapInto(dx + (k % perRow) * r.step, r.dxMin, r.dxEnd);
        const int z = wrapInto(dz + (k / perRow) * r.step, r.dzMin, r.dzEnd);
        const vel::Vec3 at{p.x + static_cast<float>(x), p.y, p.z + static_cast<float>(z)};
        if (!spawnPlaceTaken(at)) return at;
    }
    return std::nullopt;
}

void GameCenter::SpawnPlayer() {
    vel::World& w = world();
    // A rejoin while a spawn waits: this one is the spawn.
    stopRoutine(spawnRetry_);
    spawnRetry_ = {};
    const int dx = w.random().range(spawnRows.dxMin, spawnRows.dxEnd);
    const int dz = w.random().range(spawnRows.dzMin, spawnRows.dzEnd);
    const std::optional<vel::Vec3> place = spawnPlace(dx, dz);
    if (!place) {
        // Never onto another car: the cars of a full room drive off the row within seconds.
        if (!spawnWaiting_)
            w.log().info("GameCenter: every place of the spawn row is taken; the car waits for one to come free");
        spawnWaiting_ = true;
        spawnRetry_ = startRoutine(SpawnWhenFree());
        return;
    }
    spawnWaiting_ = false;
    const vel::Vec3 at = *place;
    const std::string* name = selectedTemplate();
    if (!name) return;

    if (online()) {
        if (onlineObjs) onlineObjs->setActive(true);
        w.log().debug(kSpawningLine);
        vel::RoomClient& rc = w.system<vel::RoomClient>();
        vel::SceneObject* car = rc.instantiate(*name, at, vel::Quat::identity(), 0, {});
        if (!car) {
            // Not in a room (the link dropped between the rejoin and now): the next rejoin spawns.
            w.log().error("GameCenter: the car \"" + *name + "\" could not be network-instantiated");
            return;
        }
        vel::NetworkView* view = car->get<vel::NetworkView>();
        if (view && view->isMine()) {
            driveHere(*car);
            if (CarTaker* t = race_.get()) t->takeCar(*car);
            const VehicleColorPainter* painter = car->get<VehicleColorPainter>();
            const std::string color = painter ? painter->GetPlayersColor()
                                              : VehicleColorPainter::StringFromColor(VehicleColorPainter::GetDefaultColor());
            vel::NetProperties props;
            props[std::string(kPlayerLevelProperty)] = vel::NetValue(static_cast<int32_t>(w.prefs().getInt(keys::PlayerLevel, 0)));
            props[std::string(kPlayerColorProperty)] = vel::NetValue(color);
            rc.setPlayerProperties(props);
        } else if (VehicleControl* vc = car->get<VehicleControl>()) {
            vc->releaseControl();
        }
        return;
    }

    if (onlineObjs) onlineObjs->setActive(false);
    vel::SceneObject* car = w.instantiate(*name, at, vel::Quat::identity());
    if (!car) return;  // unknown template: instantiate logged it
    car->setPose(at, vel::Quat::identity());
    // Offline the copy never talks to the room service.
    for (vel::NetworkView* v : car->getAllInChildren<vel::NetworkView>(true)) v->setEnabled(false);
    driveHere(*car);
}

// ---------------------------------------------------------------- players, score, connection

void GameCenter::Instance_OnPlayersChange(const std::string& name, bool isJoined) {
    strPlrJoint = isJoined ? joinedText(name) : leftText(name);
}

void GameCenter::UIScoreGet(const std::string& _msg) {
    if (vel::Animator* a = uiScoreGetAnimator.get()) a->rebind();
    if (uiScoreGetText) {
        uiScoreGetText->text = _msg;
        // Shown, then gone, as the joined and left messages: the pop alone left it up for good.
        uiScoreGetText->color.a = kMessageAlpha;
    }
    if (vel::Animator* a = uiScoreGetAnimator.get()) a->setBool(kScoreGetParameter, true);
    if (vel::AudioSource* s = scoreGetAudio.get()) s->play();
}

void GameCenter::InternetConnectionError() {
    if (internetConnectionErrorPanel) internetConnectionErrorPanel->setActive(true);
}

void GameCenter::Reconnect() {
    if (NetworkManager* nm = NetworkManager::Instance(world())) nm->ReconnectToServer();
}

// ---------------------------------------------------------------- each frame

void GameCenter::onFrame() {
    refreshHud();
    messageStep();
}

void GameCenter::refreshHud() {
    const vel::Time& t = world().time();
    if (!(t.unscaledTime > static_cast<double>(timer))) return;
    const vel::RoomClient* rc = online() ? world().findSystem<vel::RoomClient>() : nullptr;
    const vel::NetRoom* room = rc ? rc->currentRoom() : nullptr;
    if (room) {
        if (txtPing) txtPing->text = std::to_string(rc->roundTripTime());
        if (txtOnlinePlayers) txtOnlinePlayers->text = kOnlineUsers + std::to_string(room->playerCount());
    } else {
        // Offline, or online between a lost connection and the rejoin (no room to count).
        if (txtPing) txtPing->text = kOfflinePing;
        if (txtOnlinePlayers) txtOnlinePlayers->text = kOfflineUsers;
    }
    // "Offline" under a green "ONLINE" said two things at once after a connection loss.
    if (vel::SceneObject* badge = onlineBadge.get(); badge && badge->activeSelf() != (room != nullptr))
        badge->setActive(room != nullptr);
    // A frame of no measurable length has no rate: the label keeps its last value.
    if (txtFPS && t.unscaledDelta > 0.0f) {
        const float fps = std::min(1.0f / t.unscaledDelta, 1e9f);
        txtFPS->text = std::to_string(static_cast<long long>(fps));
    }
    timer = static_cast<float>(t.unscaledTime) + hudRefreshRate;
}

void GameCenter::messageStep() {
    if (vel::Label* score = uiScoreGetText.get(); score && !score->text.empty()) {
        score->color.a -= kMessageFadePerFrame;
        if (score->color.a <= 0.0f) score->text.clear();
    }
    vel::Label* label = txtUserJoined.get();
    if (!label) {
        strPlrJoint.clear();
        return;
    }
    if (!strPlrJoint.empty()) {
        label->color.a = kMessageAlpha;
        label->text += "\n" + strPlrJoint;
        strPlrJoint.clear();
        return;
    }
    label->color.a -= kMessageFadePerFrame;
    if (label->color.a <= 0.0f) label->text.clear();
}

} // namespace game
