/*
 * Asks a window to close by sending it a WM_PROTOCOLS client message over a short-lived X
 * connection; when the display cannot be opened, nothing is sent.
 */
#include "wm_close.hpp"

#include <X11/Xlib.h>

namespace testsupport {

void send_wm_close(const char* display, unsigned long window) {
    Display* d = XOpenDisplay(display);
    if (!d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    XCloseDisplay(d);
}

}  // namespace testsupport
