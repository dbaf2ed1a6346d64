#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <optional>
#include <string_view>

#include "window_hints.hpp"

namespace platform::gui::detail {

namespace {

// The window's X11 side; none off X11.
std::optional<SDL_SysWMinfo> x11_info(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return info;
}

bool refused = false;
int note_refusal(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}

// Sends what `request` asks and waits for the server's answer, true when it
// refused it: Xlib's own handler would end the program on a refusal.
template <class Request>
bool refused_by_server(Display* display, const Request& request) {
    XSync(display, False);
    refused = false;
    const auto previous = XSetErrorHandler(note_refusal);
    request();
    XSync(display, False);
    XSetErrorHandler(previous);
    return refused;
}

}  // namespace

void disable_minimize_button(SDL_Window* window) {
    const auto info = x11_info(window);
    if (!info) return;
    Display* display = info->info.x11.display;
    const Atom hints_atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    if (hints_atom == None) return;
    // Motif hints: with the "all" bit set, the listed bits are taken away.
    struct {
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } hints{1ul | 2ul, 1ul | 8ul, 1ul | 0x20ul, 0, 0};
    XChangeProperty(display, info->info.x11.window, hints_atom, hints_atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hints), 5);
    XFlush(display);
}

int display_connection_fd(SDL_Window* window) {
    const auto info = x11_info(window);
    if (!info) return -1;
    return ConnectionNumber(info->info.x11.display);
}

void stop_raw_pointer_events(SDL_Window* window) {
    const auto info = x11_info(window);
    if (!info) return;
    Display* display = info->info.x11.display;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return;
    unsigned char none[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof none, none};
    // A server without version 2 refuses it: nothing to take back then.
    (void)refused_by_server(display, [&] { XISelectEvents(display, DefaultRootWindow(display), &mask, 1); });
}

SubBufferPresenter::SubBufferPresenter(SDL_Window* window) {
    const auto info = x11_info(window);
    if (!info) return;
    // The extension string, not the address: GLX hands out an address for any name.
    using QueryFn = const char* (*)(Display*, int);
    auto query = reinterpret_cast<QueryFn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!query) return;
    const char* extensions = query(info->info.x11.display, DefaultScreen(info->info.x11.display));
    const std::string_view name = "GLX_MESA_copy_sub_buffer";
    bool listed = false;
    for (std::string_view rest = extensions ? extensions : ""; !rest.empty();) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) listed = true;
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    if (!listed) return;
    copy_ = reinterpret_cast<CopyFn>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    display_ = info->info.x11.display;
    drawable_ = info->info.x11.window;
}

namespace {

// Errors of the shared-memory requests are noted; any other goes to the
// handler that was in place, as if this one were not.
int shm_opcode = -1;
XErrorHandler before_shm = nullptr;
int note_shm_refusal(Display* d, XErrorEvent* e) {
    if (e->request_code == shm_opcode) {
        refused = true;
        return 0;
    }
    return before_shm ? before_shm(d, e) : 0;
}

// Waits for the server to have handled every request sent, noting whether
// it refused one of the shared-memory ones.
bool synced_without_shm_refusal(Display* display) {
    refused = false;
    before_shm = XSetErrorHandler(note_shm_refusal);
    XSync(display, False);
    XSetErrorHandler(before_shm);
    return !refused;
}

}  // namespace

bool SubBufferPresenter::present(int x, int y, int width, int height) const {
    if (!copy_) return false;
    return !refused_by_server(static_cast<Display*>(display_),
                              [&] { copy_(display_, drawable_, x, y, width, height); });
}

ShmPresenter::ShmPresenter(SDL_Window* window) {
    const auto info = x11_info(window);
    if (!info) return;
    Display* display = info->info.x11.display;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) || !XShmQueryExtension(display)) return;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info->info.x11.window, &attributes) || !attributes.visual) return;
    const Visual* v = attributes.visual;
    if (v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF || ImageByteOrder(display) != LSBFirst)
        return;
    shm_opcode = opcode;
    display_ = display;
    window_ = info->info.x11.window;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    gc_ = XCreateGC(display, window_, 0, nullptr);
}

ShmPresenter::~ShmPresenter() {
    if (!display_) return;
    release();
    XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
}

void ShmPresenter::release() {
    auto* image = static_cast<XImage*>(image_);
    auto* segment = static_cast<XShmSegmentInfo*>(segment_);
    if (attached_) XShmDetach(static_cast<Display*>(display_), segment);
    attached_ = false;
    if (image) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    if (segment) {
        if (segment->shmaddr) shmdt(segment->shmaddr);
        delete segment;
    }
    image_ = segment_ = nullptr;
    width_ = height_ = stride_ = 0;
}

std::uint8_t* ShmPresenter::pixels(int width, int height) {
    if (!display_ || width <= 0 || height <= 0) return nullptr;
    if (image_ && width == width_ && height == height_) return reinterpret_cast<std::uint8_t*>(static_cast<XImage*>(image_)->data);
    release();
    auto* display = static_cast<Display*>(display_);
    auto* segment = new XShmSegmentInfo{};
    segment_ = segment;
    XImage* image = XShmCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap,
                                    nullptr, segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return release(), nullptr;
    image_ = image;
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst) return release(), nullptr;
    segment->shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment->shmid < 0) return release(), nullptr;
    void* at = shmat(segment->shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
        shmctl(segment->shmid, IPC_RMID, nullptr);
        return release(), nullptr;
    }
    segment->shmaddr = image->data = static_cast<char*>(at);
    segment->readOnly = True;
    // A server on another machine cannot attach it.
    const bool attached = XShmAttach(display, segment) && synced_without_shm_refusal(display);
    // Freed once both sides have let go of it, whatever happens to the program.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) return release(), nullptr;
    attached_ = true;
    width_ = width;
    height_ = height;
    stride_ = image->bytes_per_line;
    return reinterpret_cast<std::uint8_t*>(image->data);
}

bool ShmPresenter::present(std::span<const PixelRect> rects) {
    if (!image_) return false;
    auto* display = static_cast<Display*>(display_);
    auto* image = static_cast<XImage*>(image_);
    for (const PixelRect& r : rects)
        XShmPutImage(display, window_, static_cast<GC>(gc_), image, r.x0, r.y0, r.x0, r.y0,
                     static_cast<unsigned>(r.x1 - r.x0), static_cast<unsigned>(r.y1 - r.y0), False);
    // The pixels are not written again before the server has read them.
    return synced_without_shm_refusal(display);
}

}  // namespace platform::gui::detail
