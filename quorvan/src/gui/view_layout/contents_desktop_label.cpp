#include "gui/view_layout/window_contents.hpp"

namespace quorvan {

// Nothing on the empty area until its label exists.
void draw_desktop_label(platform::gui::GuiContext&) {}

}  // namespace quorvan
