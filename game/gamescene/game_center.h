// The controller of a map scene (build indices 1 and 2), one per map. When the map starts it
// becomes the world's game scene controller, reads the selected car, listens to the players
// entering and leaving, and one second later spawns the player's car (network-instantiated
// online, a local copy offline) and hands it to the chase camera. Each frame it refreshes the
// HUD (once per `hudRefreshRate` of real time) and fades the joined/left messages and the score
// banner. The engine
// calls onCreate, onStart and onFrame; the connection manager calls it through GameSceneLink.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/entry/game_scene_link.h"
#include "game/progression/score_banner.h"
#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace vel {
class Animator;
class AudioSource;
class Label;
class SceneObject;
class World;
} // namespace vel

namespace game {

class CarDriver;
class VehicleCamera;

// Where a map's cars spawn round its spawn point: a random offset in [dxMin, dxEnd) x
// [dzMin, dzEnd), whole metres, and from there, when a car stands on it, along the row of places
// `step` metres apart (whole metres, so spawns stay on whole metres). A map catalogue entry
// gives its own (content/maps.h).
struct SpawnRows {
    int dxMin = -10, dxEnd = 10;
    int dzMin = -40, dzEnd = 40;
    int step = 6;
};

class GameCenter : public vel::Component, public GameSceneLink, public ScoreBanner {
public:
    // Takes the car this device drives at each spawn. The mini-map camera follower and the race
    // coordinator (its `thisPlayer`, online only) implement it and attach themselves when their
    // map starts; a spawn without one skips its step.
    class CarTaker {
    public:
        virtual ~CarTaker() = default;
        virtual void takeCar(vel::SceneObject& car) = 0;
    };

    static constexpr int kTargetFrameRate = 120;     // frames per second asked of the application
    static constexpr float kSpawnDelay = 1.0f;       // s of game time from start-up to the first spawn
    // s of game time between tries while every place of the spawn row is taken: a full room's
    // cars drive off, and a car is never spawned onto another.
    static constexpr float kSpawnRetry = 1.0f;
    static constexpr float kMessageAlpha = 4.0f;     // alpha of a new message (drawn clamped to 1)
    static constexpr float kMessageFadePerFrame = 0.006f;
    static constexpr std::string_view kSpawningLine = "Spawing Player...";
    static constexpr std::string_view kPlayerLevelProperty = "PlayerLevel";
    static constexpr std::string_view kPlayerColorProperty = "PlayerColor";

    // The live controller of the current world (or of `world`), or nullptr.
    static GameCenter* Instance();
    static GameCenter* Instance(vel::World& world);

    vel::Ref<vel::SceneObject> spwanLocation;                 // spawn point; its position is used
    vel::Ref<vel::SceneObject> internetConnectionErrorPanel;  // shown when the link drops
    std::vector<std::string> cars;                            // car template names, by "SelectedCar"; default empty
    int selectedCar = 0;                                      // index into cars; read from the store at start-up
    SpawnRows spawnRows;                                      // the map's, set by its builder
    vel::Ref<vel::Label> txtPing;                             // round-trip time in ms, or " - "
    vel::Ref<vel::Label> txtFPS;                              // frames per second
    vel::Ref<vel::Label> txtOnlinePlayers;                    // "Online Users: n" or "Offline"
    vel::Ref<VehicleCamera> camera;                           // the chase camera
    vel::Ref<CarDriver> driver;                               // the seat the player's controls write into
    vel::Ref<vel::Label> txtUserJoined;                       // joined/left messages; alpha 4 falls to 0
    vel::Ref<vel::SceneObject> onlineObjs;                    // shown online only
    vel::Ref<vel::SceneObject> onlineBadge;                   // the "ONLINE" badge: shown only while in a room; optional
    vel::Ref<vel::Animator> uiScoreGetAnimator;               // score pick-up pop, bool "GET"
    vel::Ref<vel::Label> uiScoreGetText;                      // score pick-up message
    vel::Ref<vel::AudioSource> scoreGetAudio;                 // score pick-up sound

    std::string strPlrJoint;      // pending joined/left message, taken by the next frame
    float timer = 0.0f;           // s of unscaled time at which the HUD is refreshed next
    float hudRefreshRate = 1.0f;  // s between HUD refreshes

    // Spawns the player's car; also called by the connection manager after a rejoin. With
    // every place of the spawn row taken it spawns nothing yet and tries again kSpawnRetry later.
    void SpawnPlayer() override;
    // True while a spawn waits for a free place.
    bool waitingForSpawnPlace() const { return spawnWaiting_; }
    vel::SceneObject* connectionErrorPanel() override { return internetConnectionErrorPanel.get(); }
    void Instance_OnPlayersChange(const std::string& name, bool isJoined);
    // The score pick-up feedback, for the score sources: the banner pops, stays and fades
    // out as the joined and left messages do (alpha 4, less 0.006 a frame, empty at 0).
    void UIScoreGet(const std::string& _msg) override;
    void InternetConnectionError();
    // Bound to the connection-error panel's button.
    void Reconnect();
    // Waits `_time` s of game time, then spawns.
    vel::Routine SpownTime(float _time);

    // The car this device drives (the last spawned), or null.
    vel::SceneObject* playerCar() const { return playerCar_.get(); }

    // Seams for the mini-map follower and the race coordinator (see CarTaker); an attachment
    // ends by itself when its owner is destroyed.
    void attachMiniMapFollower(vel::Component& owner, CarTaker& taker);
    void attachRaceCoordinator(vel::Component& owner, CarTaker& taker);

    // The messages exactly as the player sees them; the nickname shows as typed, tags and all.
    static std::string joinedText(const std::string& name);
    static std::string leftText(const std::string& name);

protected:
    void onCreate() override;
    void onStart() override;
    void onFrame() override;

private:
    struct Attachment {
        vel::Ref<vel::Component> owner;
        CarTaker* taker = nullptr;
        CarTaker* get() const { return owner && !owner->destroyed() ? taker : nullptr; }
    };
    bool online() const;
    // The template of the selected car; falls back to car 0 for a choice outside the list.
    const std::string* selectedTemplate();
    void driveHere(vel::SceneObject& car);
    // The place of a spawn drawn at offset (dx, dz): that one, or when another car stands there
    // the next free place along the spawn row; none when every place is taken.
    std::optional<vel::Vec3> spawnPlace(int dx, int dz) const;
    bool spawnPlaceTaken(vel::Vec3 at) const;
    // Waits kSpawnRetry, then spawns (or waits on).
    vel::Routine SpawnWhenFree();
    void refreshHud();
    void messageStep();

    vel::Ref<vel::SceneObject> playerCar_;
    vel::RoutineHandle spawnRetry_;  // the spawn waiting for a free place, if any
    bool spawnWaiting_ = false;      // since the row was found full, until the car spawns
    Attachment miniMap_;
    Attachment race_;
};

} // namespace game
