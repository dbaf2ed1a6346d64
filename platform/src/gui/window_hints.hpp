#pragma once
#include <SDL.h>

namespace platform::gui::detail {

// Asks the window manager for a window without a minimise button (a hint:
// a bare X server has no window manager to honour it).
void disable_minimize_button(SDL_Window* window);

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

}  // namespace platform::gui::detail
