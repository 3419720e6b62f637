// Asks a window to close as a window manager does when the player clicks its close box. Apart
// from the tests that use it: the X11 headers' macros (None, Status, ...) clash with our names.
#pragma once

#include <string>

namespace apptest {

// Sends WM_DELETE_WINDOW to every top-level window of `display` that takes it; how many were asked.
int closeWindows(const std::string& display);

} // namespace apptest
