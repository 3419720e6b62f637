// The game's window: an SDL2 window with an OpenGL 3.3 core context. It turns the window's
// events into a world's Input (pointer y flipped to origin bottom-left), keeps the world's
// screen and native sizes up to date and applies the screen mode the game asks for
// (Application::setResolution). Used on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vel {

class World;

struct WindowSettings {
    std::string title = "VELMORA";
    int width = 1280;      // pixels
    int height = 720;
    bool resizable = true;
    bool keepWindow = false;  // ignore the game's screen mode requests (started with --windowed)
};

class Window {
public:
    // True when the environment names a display (X11 or Wayland).
    static bool displayNamed();
    // Opens the window; null with `error` set when no real display or no GL 3.3 context exists.
    static std::unique_ptr<Window> open(const WindowSettings& settings, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Feeds pending events into the world's input and screen size; false once the window was closed.
    bool pumpEvents(World& world);
    void swap();
    int drawableWidth() const;
    int drawableHeight() const;
    std::string videoDriver() const;
    std::string glVersion() const;
    bool fullScreen() const;

    // Full screen at width x height (the desktop's size when they are below 1 or no such mode
    // exists), or a window of that size. False with `error` set when the video layer refused.
    bool applyScreenMode(int width, int height, bool fullScreen, std::string& error);

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace vel
