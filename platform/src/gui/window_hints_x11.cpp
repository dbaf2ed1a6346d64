#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "window_hints.hpp"

namespace platform::gui::detail {

void disable_minimize_button(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom hints_atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (hints_atom == None) return;
    // Motif hints: with the "all" bit set, the listed bits are taken away.
    struct {
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } hints{1ul | 2ul, 1ul | 8ul, 1ul | 0x20ul, 0, 0};
    XChangeProperty(display, info.info.x11.window, hints_atom, hints_atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    XFlush(display);
}

}  // namespace platform::gui::detail
