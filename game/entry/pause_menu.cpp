#include "game/entry/pause_menu.h"

#include <algorithm>

#include "game/entry/key_bindings.h"
#include "game/entry/map_catalogue.h"
#include "game/entry/network_manager.h"
#include "platform/audio/audio_listener.h"
#include "platform/audio/audio_source.h"
#include "platform/core/scene_object.h"
#include "platform/core/world.h"
#include "platform/net/room_client.h"

namespace game {
namespace {
template <class T>
bool holds(const std::vector<vel::Ref<T>>& list, const T* item) {
    return std::any_of(list.begin(), list.end(), [item](const vel::Ref<T>& r) { return r.get() == item; });
}
} // namespace

void PauseMenu::onStart() {
    // Only what plays now: the car, spawned a second later, keeps its sound.
    for (vel::AudioSource* s : world().findAll<vel::AudioSource>()) sources.emplace_back(s);
    for (vel::AudioListener* l : world().findAll<vel::AudioListener>())
        if (l->enabled()) listeners.emplace_back(l);
}

void PauseMenu::onFrame() {
    const vel::Input& in = world().input();
    // Start on a game controller does what the pause key (Escape) does.
    if (!(escapeKey && keyBindings(world()).down(in, KeyAction::Pause)) && !in.padDown(vel::PadButton::Start)) return;
    if (paused()) ResumeGame();
    else PauseGame();
}

bool PauseMenu::paused() const { return pausePanel && pausePanel->activeSelf(); }

void PauseMenu::SetAudiosMutes(bool isMute) {
    if (isMute) {
        // A second pause finds its own changes in place and adds nothing: one resume undoes all.
        for (const vel::Ref<vel::AudioSource>& r : sources) {
            vel::AudioSource* s = r.get();
            if (!s) continue;
            if (!s->mute && !holds(muted_, s)) {
                s->mute = true;
                muted_.emplace_back(s);
            }
            vel::SceneObject& o = s->object();
            if (o.activeSelf() && !holds(hidden_, &o)) {
                o.setActive(false);
                hidden_.emplace_back(&o);
            }
        }
        for (const vel::Ref<vel::AudioListener>& r : listeners) {
            vel::AudioListener* l = r.get();
            if (l && l->enabled()) {
                l->setEnabled(false);
                switchedOff_.emplace_back(l);
            }
        }
        return;
    }
    for (const vel::Ref<vel::AudioSource>& s : muted_)
        if (s) s->mute = false;
    for (const vel::Ref<vel::SceneObject>& o : hidden_)
        if (o) o->setActive(true);
    for (const vel::Ref<vel::AudioListener>& l : switchedOff_)
        if (l) l->setEnabled(true);
    muted_.clear();
    hidden_.clear();
    switchedOff_.clear();
}

void PauseMenu::PauseGame() {
    if (pausePanel) pausePanel->setActive(true);
    SetAudiosMutes(true);
}

void PauseMenu::ResumeGame() {
    if (pausePanel) pausePanel->setActive(false);
    SetAudiosMutes(false);
}

// The connection and the room stay: online the reloaded map spawns a new car in the same room.
void PauseMenu::RestartGame() {
    if (pausePanel) pausePanel->setActive(false);
    SetAudiosMutes(false);
    world().loadScene(world().activeScene());
}

void PauseMenu::ReturnToHome() {
    vel::World& w = world();
    if (pausePanel) pausePanel->setActive(false);
    w.time().timeScale = 1.0f;
    // Online and offline alike; the manager knows this disconnect is no connection error.
    if (NetworkManager* nm = NetworkManager::Instance(w)) {
        nm->LeaveAndDisconnect();
    } else if (auto* rc = w.findSystem<vel::RoomClient>()) {
        rc->leaveRoom(true);
        rc->disconnect();
    }
    SetAudiosMutes(false);
    startRoutine(ReturnToHomeWithDelay(kReturnHomeDelay));
}

vel::Routine PauseMenu::ReturnToHomeWithDelay(float _del) {
    co_await vel::wait(_del);
    world().loadScene(kMenuScene);
}

} // namespace game
