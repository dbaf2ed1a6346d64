#include "gui/view/metering_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_metering_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
