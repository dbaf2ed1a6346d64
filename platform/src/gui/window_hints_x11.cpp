#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string_view>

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


SubBufferPresenter::SubBufferPresenter(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The extension string, not the address: GLX hands out an address for any name.
    using QueryFn = const char* (*)(Display*, int);
    auto query = reinterpret_cast<QueryFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!query) return;
    const char* extensions = query(info.info.x11.display, DefaultScreen(info.info.x11.display));
    const std::string_view name = "GLX_MESA_copy_sub_buffer";
    bool listed = false;
    for (std::string_view rest = extensions ? extensions : ""; !rest.empty();) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) listed = true;
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    if (!listed) return;
    copy_ = reinterpret_cast<CopyFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = info.info.x11.display;
    drawable_ = info.info.x11.window;
}

namespace {
bool refused = false;
int note_refusal(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}
}  // namespace

bool SubBufferPresenter::present(int x, int y, int width, int height) const {
    if (!copy_) return false;
    // Xlib's own handler would end the program on a refused copy.
    auto* display = static_cast<Display*>(display_);
    XSync(display, False);
    refused = false;
    const auto previous = XSetErrorHandler(note_refusal);
    copy_(display_, drawable_, x, y, width, height);
    XSync(display, False);
    XSetErrorHandler(previous);
    return !refused;
}

}  // namespace platform::gui::detail
