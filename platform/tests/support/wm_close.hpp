#pragma once
// Kept apart from Xlib's header, whose macros clash with test code.
namespace testsupport {

// Sends what a window manager sends when the user closes `window`
// (WM_DELETE_WINDOW). `display` null means $DISPLAY.
void send_wm_close(const char* display, unsigned long window);

}  // namespace testsupport
