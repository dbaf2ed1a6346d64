#include "gui/view_layout/window_contents.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void wiki_window_contents(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
