#pragma once
#include <SDL.h>

#include <cstdint>
#include <span>

#include "platform/gui/damage.hpp"

namespace platform::gui::detail {

// Asks the window manager for a window without a minimise button (a hint:
// a bare X server has no window manager to honour it).
void disable_minimize_button(SDL_Window* window);

// The descriptor of the display connection SDL reads `window`'s events
// from, to wait on beside others; -1 off X11.
int display_connection_fd(SDL_Window* window);

// SDL asks the X server for the raw pointer events of the whole screen,
// which only its relative mouse mode and global pointer state need (neither
// is used here): the server then sends each button and each motion twice,
// the raw copy first, and the program wakes for it alone. Takes them back.
void stop_raw_pointer_events(SDL_Window* window);

// Presents only part of a GL window's back buffer (GLX_MESA_copy_sub_buffer),
// where the driver has it; rectangles in GL's window coordinates (origin at
// the bottom left).
class SubBufferPresenter {
public:
    // With a GL context current on `window`.
    explicit SubBufferPresenter(SDL_Window* window);
    bool available() const { return copy_ != nullptr; }
    // False when the X server refused it (a back buffer the driver has not
    // yet brought to the window's new size): the frame is to be swapped whole.
    bool present(int x, int y, int width, int height) const;

private:
    using CopyFn = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
    CopyFn copy_ = nullptr;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
};

// Shows a window's picture from memory shared with the X server (MIT-SHM):
// the renderer reads what it drew into `pixels` and puts the changed
// rectangles on the window, so that drawing never switches the GL context
// from one window to another (which makes Mesa's software renderer allocate
// the window's buffers again, in new shared memory, at each switch).
// Unavailable on a display without the extension or on another machine, or
// with a visual other than 32-bit BGRX.
class ShmPresenter {
public:
    explicit ShmPresenter(SDL_Window* window);
    ~ShmPresenter();
    ShmPresenter(const ShmPresenter&) = delete;
    ShmPresenter& operator=(const ShmPresenter&) = delete;

    bool available() const { return display_ != nullptr; }
    // The window's picture, top row first, `stride()` bytes a row, each
    // pixel B, G, R, X; made again at a new size. Null when that fails.
    std::uint8_t* pixels(int width, int height);
    int stride() const { return stride_; }
    // Puts the rectangles of `pixels` on the window and waits until the
    // server has read them. False when the server refused them.
    bool present(std::span<const PixelRect> rects);

private:
    void release();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* visual_ = nullptr;
    int depth_ = 0;
    void* gc_ = nullptr;
    void* image_ = nullptr;  // XImage over the segment
    void* segment_ = nullptr;  // XShmSegmentInfo
    bool attached_ = false;
    int width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace platform::gui::detail
