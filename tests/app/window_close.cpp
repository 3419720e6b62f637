/*
 * Walks the direct children of the display's root window and sends a close request to those whose
 * WM_PROTOCOLS list contains WM_DELETE_WINDOW. The connection lives for a single call, and a
 * display that cannot be opened counts as no windows asked.
 */
#include "window_close.h"

#include <X11/Xlib.h>

namespace apptest {

int closeWindows(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return 0;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom* taken = nullptr;
            int n = 0;
            // A zero status means the protocol list could not be read, so there is nothing to
            // free.
            if (!XGetWMProtocols(d, children[i], &taken, &n)) continue;
            bool takesDelete = false;
            for (int k = 0; k < n; ++k) takesDelete = takesDelete || taken[k] == deleteWindow;
            XFree(taken);
            if (!takesDelete) continue;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            // Format 32 is passed as longs, even where a long has 64 bits.
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(deleteWindow);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, children[i], False, NoEventMask, &e);
            ++asked;
        }
        if (children) XFree(children);
    }
    XFlush(d);
    XCloseDisplay(d);
    return asked;
}

} // namespace apptest
