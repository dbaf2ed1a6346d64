#include "gui/view_layout/window_contents.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_vfo_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
