#include "platform/render/gl/window.h"

#include <SDL.h>
#include "platform/render/gl/gl_api.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/world.h"
#include "platform/render/app_icon.h"
#include "platform/render/gl/gamepads.h"
#include "platform/render/gl/window_events.h"

#ifndef __EMSCRIPTEN__
// Last: the X11 headers it pulls in define macros (None, Bool, Status) that clash with ours.
#include <SDL_syswm.h>
#endif

namespace vel {

namespace {

[[maybe_unused]] constexpr int kGlMajor = 3, kGlMinor = 3;  // the desktop's context
constexpr int kIconSize = 64;  // px, the window icon's side

// These drivers show nothing on a screen, so they count as no display, as does a null name.
bool isRealDriver(const char* d) {
    return d && std::strcmp(d, "offscreen") != 0 && std::strcmp(d, "dummy") != 0 && std::strcmp(d, "evdev") != 0;
}

} // namespace

// The size the X server really gave the window. The video layer reports the size it asked
// for: full screen on a display without a window manager it claims the display's size while the
// window keeps its own, and a picture drawn at the claimed size shows only its bottom-left part.
bool systemWindowSize(SDL_Window* w, int& width, int& height) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(__EMSCRIPTEN__)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int gw = 0, gh = 0, border = 0, depth = 0;
    if (!XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &gw, &gh, &border, &depth))
        return false;
    if (gw < 1 || gh < 1) return false;
    width = static_cast<int>(gw);
    height = static_cast<int>(gh);
    return true;
#else
    (void)w;
    (void)width;
    (void)height;
    return false;
#endif
}

struct Window::Impl {
    Gamepads pads;
    SDL_Window* window = nullptr;
    bool keepWindow = false;
    SDL_GLContext context = nullptr;
    // The drawable's size as the system gave it, read back once per frame.
    int width = 1, height = 1;
    int loggedWidth = 0, loggedHeight = 0;
    std::string padError;  // said once in the world's log
    void readSize() {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        int sw = 0, sh = 0;
        // No HiDPI scaling under X11: the window's real size is its drawable's.
        if (systemWindowSize(window, sw, sh)) {
            w = sw;
            h = sh;
        }
        width = std::max(1, w);
        height = std::max(1, h);
    }
    ~Impl() {
        pads.stop();  // before SDL_Quit ends every subsystem
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();  // also closes the session-bus connection SDL opened for the window
    }
    WindowMetrics metrics() const {
        WindowMetrics m;
        int sw = 0, sh = 0;
        if (systemWindowSize(window, sw, sh)) {
            m.windowWidth = m.drawableWidth = sw;
            m.windowHeight = m.drawableHeight = sh;
            return m;
        }
        SDL_GetWindowSize(window, &m.windowWidth, &m.windowHeight);
        SDL_GL_GetDrawableSize(window, &m.drawableWidth, &m.drawableHeight);
        return m;
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Window::~Window() = default;

bool Window::displayNamed() {
#ifdef __EMSCRIPTEN__
    return true;  // the page's canvas
#endif
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

std::unique_ptr<Window> Window::open(const WindowSettings& s, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("video start failed: ") + SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!isRealDriver(driver)) {
        // SDL falls back to an off-screen driver silently; a game nobody sees is a headless one.
        error = std::string("no display (video driver ") + (driver ? driver : "none") + ")";
        return nullptr;
    }
#ifdef __EMSCRIPTEN__
    // WebGL 2.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
#ifdef __EMSCRIPTEN__
    // The render scale is capped at one pixel per page pixel: a phone at device-pixel ratio 2.6
    // would otherwise draw 1081x2401 for a 412x915 page, seven times the pixels to fill.
    Uint32 flags = SDL_WINDOW_OPENGL | (s.resizable ? SDL_WINDOW_RESIZABLE : 0);
#else
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | (s.resizable ? SDL_WINDOW_RESIZABLE : 0);
#endif
    impl->window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.width,
                                    s.height, flags);
    if (!impl->window) {
        error = std::string("window creation failed: ") + SDL_GetError();
        return nullptr;
    }
    // The same drawing as the installed icons: a window manager shows it in the task bar.
    std::vector<uint8_t> icon = drawAppIcon(kIconSize);
    if (SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), kIconSize, kIconSize, 32, kIconSize * 4,
                                                                  SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(impl->window, surface);
        SDL_FreeSurface(surface);
    }
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context) {
        error = std::string("OpenGL 3.3 context failed: ") + SDL_GetError();
        return nullptr;
    }
#ifndef __EMSCRIPTEN__
    if (epoxy_gl_version() < kGlMajor * 10 + kGlMinor) {
        error = "OpenGL 3.3 is not available";
        return nullptr;
    }
#endif
    impl->keepWindow = s.keepWindow;
    // Pads that are plugged in already arrive as "added" events with the first pump.
    if (std::string padError; !impl->pads.start(padError)) impl->padError = padError;
    SDL_GL_SetSwapInterval(0);  // the frame loop paces itself to the target frame rate
    SDL_StartTextInput();
    impl->readSize();
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

// Either kind counts: a switched display mode or a borderless window at desktop size.
bool Window::fullScreen() const {
    return (SDL_GetWindowFlags(impl_->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

bool Window::applyScreenMode(int width, int height, bool full, std::string& error) {
    SDL_Window* win = impl_->window;
    SDL_DisplayMode desktop{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(win));
    // On failure the size stays 0 x 0, which no valid request equals, so an explicit size is still
    // tried as a mode.
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) desktop = {};
    if (!full) {
        if (SDL_SetWindowFullscreen(win, 0) != 0) {
            error = SDL_GetError();
            return false;
        }
        // Comes after leaving full screen, so the size goes to the ordinary window. A width or
        // height below 1 keeps the current size.
        if (width > 0 && height > 0) SDL_SetWindowSize(win, width, height);
        return true;
    }
    const bool native = width < 1 || height < 1 || (width == desktop.w && height == desktop.h);
    if (!native) {
        SDL_DisplayMode want{};
        want.w = width;
        want.h = height;
        SDL_DisplayMode got{};
        // SDL may offer a larger mode than asked for, such as 1024 x 768 for 1000 x 700, so only
        // an exact match is taken. If any step fails, control falls through to desktop full
        // screen.
        if (SDL_GetClosestDisplayMode(display, &want, &got) && got.w == width && got.h == height &&
            SDL_SetWindowDisplayMode(win, &got) == 0 && SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN) == 0)
            return true;
    }
    // The desktop's own size: no mode switch, which every display can do.
    if (SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

bool Window::pumpEvents(World& world) {
    Application& app = world.app();
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(impl_->window)), &desktop) == 0 &&
        desktop.w > 0 && desktop.h > 0) {
        app.nativeWidth = desktop.w;
        app.nativeHeight = desktop.h;
    }
    if (app.screenModeRequested) {
        app.screenModeRequested = false;
        const Application::ScreenMode m = app.requestedMode;
        if (impl_->keepWindow) {
            world.log().info("window: kept as it is (--windowed); the game asked for " + std::to_string(m.width) + "x" +
                             std::to_string(m.height) + (m.fullScreen ? " full screen" : ""));
        } else {
            std::string error;
            if (applyScreenMode(m.width, m.height, m.fullScreen, error))
                world.log().info("window: " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                                 (m.fullScreen ? " full screen" : " windowed"));
            else
                world.log().warn("window: the screen mode was refused (" + error + "); the window stays as it is");
        }
        app.fullScreen = fullScreen();
    }
    Input& in = world.input();
    const WindowMetrics metrics = impl_->metrics();
    bool open = true;
    SDL_Event e;
    if (!impl_->padError.empty()) {
        world.log().warn(impl_->padError + "; the game runs without gamepads");
        impl_->padError.clear();
    }
    while (SDL_PollEvent(&e)) {
        if (impl_->pads.apply(e, in, &world.log())) continue;
        if (!applyWindowEvent(e, in, metrics)) open = false;
    }
    impl_->readSize();
    if (impl_->width != impl_->loggedWidth || impl_->height != impl_->loggedHeight) {
        if (impl_->loggedWidth > 0)
            world.log().info("window: drawn at " + std::to_string(impl_->width) + "x" + std::to_string(impl_->height) +
                             ", the size the system gave it");
        impl_->loggedWidth = impl_->width;
        impl_->loggedHeight = impl_->height;
    }
    world.app().screenWidth = impl_->width;
    world.app().screenHeight = impl_->height;
    return open;
}

void Window::swap() { SDL_GL_SwapWindow(impl_->window); }

int Window::drawableWidth() const { return impl_->width; }

int Window::drawableHeight() const { return impl_->height; }

std::string Window::videoDriver() const {
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "";
}

// Needs a current context; a null answer becomes an empty string.
std::string Window::glVersion() const {
    const GLubyte* v = glGetString(GL_VERSION);
    return v ? reinterpret_cast<const char*>(v) : "";
}

} // namespace vel
