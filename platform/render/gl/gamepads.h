// The game controllers plugged in, in the terms of a world's Input: each one is opened when it
// comes (also those present at the start) and closed when it goes, several at once; their
// buttons and axes go to Input as they change. The window feeds every event through here
// before its own handling; tests feed events of SDL's virtual joysticks. Main thread only.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/core/input.h"

namespace vel {

class Log;

class Gamepads {
public:
    Gamepads() = default;
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Starts SDL's game controller layer; false with `error` set when it cannot (the game then
    // runs without pads).
    bool start(std::string& error);
    // Closes every pad and ends the controller layer (also done when destroyed).
    void stop();
    // Applies one event; true when it was a controller's. `log` (may be null) hears of pads that
    // come and go.
    bool apply(const SDL_Event& e, Input& input, Log* log);
    // Pads open now.
    size_t openCount() const { return pads_.size(); }

    // SDL's axis value (-32768..32767, y down) in Input's terms (-1..1, y up; triggers 0..1).
    static float axisValue(SDL_GameControllerAxis axis, int16_t value);
    static PadButton button(SDL_GameControllerButton b);  // PadButton::Count for none

private:
    struct Open {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };
    void close(SDL_JoystickID id, Input& input, Log* log);

    bool started_ = false;
    std::vector<Open> pads_;
};

} // namespace vel
