#pragma once
#include <SDL.h>

namespace platform::gui::detail {

// Asks the window manager for a window without a minimise button (a hint:
// a bare X server has no window manager to honour it).
void disable_minimize_button(SDL_Window* window);

}  // namespace platform::gui::detail
