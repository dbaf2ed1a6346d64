#include "gui/view_layout/window_contents.hpp"

namespace quorvan {

// An empty bar until its controls exist.
void draw_top_bar(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
