#include "gui/dialogs/config_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_config_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
