// The pause panel of a map: opens and closes it (Escape on a desktop, Start on a game
// controller, the pause button on screen), silences the map's audio while it is open, restarts the map, and returns to the
// menu after leaving the room and disconnecting. Pausing does not stop game time: physics,
// networking and the other players' cars go on. The engine calls onStart (the audio to
// silence is collected then) and onFrame (the Escape key); widgets call the operations.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"

namespace vel {
class AudioListener;
class AudioSource;
class SceneObject;
} // namespace vel

namespace game {

class PauseMenu : public vel::Component {
public:
    static constexpr float kReturnHomeDelay = 0.5f;  // s of game time from leaving to the menu's load

    vel::Ref<vel::SceneObject> pausePanel;
    std::vector<vel::Ref<vel::AudioSource>> sources;      // silenced while paused; collected at start
    std::vector<vel::Ref<vel::AudioListener>> listeners;  // switched off while paused; collected at start
    bool escapeKey = true;                                // Escape opens and closes the panel

    void PauseGame();
    void ResumeGame();
    void RestartGame();
    void ReturnToHome();
    void SetAudiosMutes(bool isMute);
    vel::Routine ReturnToHomeWithDelay(float _del);

    bool paused() const;

protected:
    void onStart() override;
    void onFrame() override;

private:
    // What the pause changed, so that resuming gives back exactly that: a source the game
    // itself muted or hid in the meantime stays as the game left it.
    std::vector<vel::Ref<vel::AudioSource>> muted_;
    std::vector<vel::Ref<vel::SceneObject>> hidden_;
    std::vector<vel::Ref<vel::AudioListener>> switchedOff_;
};

} // namespace game
