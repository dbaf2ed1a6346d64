#include "gui/view/clock_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_clock_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
