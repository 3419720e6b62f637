/*
 * Translates SDL controller events into calls on Input, with pads_ holding the open controllers by
 * instance id. An added event opens a device and announces it, a removed one undoes both, and
 * button and axis events are passed on after their codes are mapped. Codes without a counterpart
 * map to Count and are dropped.
 */
#include "platform/render/gl/gamepads.h"

#include <algorithm>

#include "platform/core/log.h"

namespace vel {

Gamepads::~Gamepads() { stop(); }

void Gamepads::stop() {
    // Controllers are closed while SDL's layer is still running, since their handles belong to it.
    for (Open& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
    // SDL counts the starts of a subsystem, so the quit is paired with our own successful start; a
    // second stop(), such as the destructor's, does nothing.
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
}

bool Gamepads::start(std::string& error) {
    // A repeated start must not add a second SDL reference, because stop() gives back only one.
    if (started_) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        error = std::string("game controllers unavailable: ") + SDL_GetError();
        return false;
    }
    started_ = true;
    return true;
}

float Gamepads::axisValue(SDL_GameControllerAxis axis, int16_t value) {
    // The negative side reaches one step further than the positive: -32768 / 32767 is just below
    // -1 and gets clamped. On a Y axis that value then comes out as 1, fully up.
    const float v = std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
    switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTY:
        case SDL_CONTROLLER_AXIS_RIGHTY: return -v;  // up is positive in our terms
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return std::max(0.0f, v);
        default: return v;
    }
}

PadButton Gamepads::button(SDL_GameControllerButton b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
        case SDL_CONTROLLER_BUTTON_X: return PadButton::X;
        case SDL_CONTROLLER_BUTTON_Y: return PadButton::Y;
        case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
        case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Guide;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
        default: return PadButton::Count;
    }
}

namespace {

PadAxis padAxis(SDL_GameControllerAxis a) {
    switch (a) {
        case SDL_CONTROLLER_AXIS_LEFTX: return PadAxis::LeftX;
        case SDL_CONTROLLER_AXIS_LEFTY: return PadAxis::LeftY;
        case SDL_CONTROLLER_AXIS_RIGHTX: return PadAxis::RightX;
        case SDL_CONTROLLER_AXIS_RIGHTY: return PadAxis::RightY;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return PadAxis::LeftTrigger;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return PadAxis::RightTrigger;
        default: return PadAxis::Count;
    }
}

} // namespace

void Gamepads::close(SDL_JoystickID id, Input& in, Log* log) {
    auto it = std::find_if(pads_.begin(), pads_.end(), [id](const Open& p) { return p.id == id; });
    // An id that is not in pads_, such as a pad turned away over the limit, ends here, so Input
    // hears of a disconnect only for pads it was told about.
    if (it == pads_.end()) return;
    if (log) log->info("gamepad " + std::to_string(id) + " removed");
    // Closed before the erase, which drops the stored handle and makes `it` invalid; after that
    // only the id is used.
    SDL_GameControllerClose(it->controller);
    pads_.erase(it);
    in.disconnectPad(id);
}

bool Gamepads::apply(const SDL_Event& e, Input& in, Log* log) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // `which` is the device index here; every later event names the instance id.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) {
                if (log) log->warn(std::string("gamepad: could not open a controller: ") + SDL_GetError());
                return true;
            }
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // The instance id is read from the opened controller, so duplicates and pads over the
            // limit are found only after opening. Opening a device twice yields the same
            // controller with one more reference, and the pad already listed stays open when this
            // one is closed.
            const bool known = std::any_of(pads_.begin(), pads_.end(), [id](const Open& p) { return p.id == id; });
            if (known || pads_.size() >= Input::kMaxPads) {
                SDL_GameControllerClose(c);  // closing drops only this open's reference
                return true;
            }
            pads_.push_back({c, id});
            // SDL may have no name for a controller; building a string from null would be
            // undefined, hence both fallbacks.
            const char* name = SDL_GameControllerName(c);
            in.connectPad(id, name ? name : "");
            if (log) log->info("gamepad " + std::to_string(id) + " added: " + (name ? name : "(no name)"));
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: close(e.cdevice.which, in, log); return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            const PadButton b = button(static_cast<SDL_GameControllerButton>(e.cbutton.button));
            // The event counts as handled even when its button has no counterpart. The instance id
            // goes to Input as it came, without a lookup in pads_.
            if (b != PadButton::Count) in.setPadButton(e.cbutton.which, b, e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const auto a = static_cast<SDL_GameControllerAxis>(e.caxis.axis);
            const PadAxis axis = padAxis(a);
            if (axis != PadAxis::Count) in.setPadAxis(e.caxis.which, axis, axisValue(a, e.caxis.value));
            return true;
        }
        // No mapping is kept here, so there is nothing to refresh; SDL applies the new one to the
        // events that follow.
        case SDL_CONTROLLERDEVICEREMAPPED: return true;
        default: return false;
    }
}

} // namespace vel
