// Application-level settings of one world: frame rate, quality, screen size, version, quit;
// and the process's quit signals.
#pragma once

#include <string>

namespace vel {

struct Application {
    int targetFrameRate = 60;   // frames per second; -1 = unlimited
    int qualityLevel = 3;       // 0 (fast), 1 (balanced) or 3 (best)
    int screenWidth = 1280;     // pixels of the window (or virtual screen when headless)
    int screenHeight = 720;
    bool fullScreen = false;
    int nativeWidth = 1920;     // the display's own resolution
    int nativeHeight = 1080;
    bool quitRequested = false;

    // A screen mode the game asked for, applied by the window at its next event pump (a window
    // told to keep its size only notes it). Sizes below 1 pixel ask for the native size.
    struct ScreenMode {
        int width = 0, height = 0;
        bool fullScreen = false;
    };
    ScreenMode requestedMode;
    bool screenModeRequested = false;
    void setResolution(int width, int height, bool fullScreenMode) {
        requestedMode = {width, height, fullScreenMode};
        screenModeRequested = true;
    }

    static const char* version();  // the app's version string, from the build

    // Process-wide: SIGTERM, SIGINT, SIGHUP and SIGQUIT only note that they came, for the front end's loop to
    // end the run in order (leave the room, flush the store). A second one of the same kind
    // ends the process at once, for a quit path that hangs.
    static void catchQuitSignals();
    // The quit signal that came, or 0.
    static int quitSignal();
};

} // namespace vel
