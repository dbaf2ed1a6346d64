#include "gui/view/bands_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_bands_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
