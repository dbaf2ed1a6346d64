#include "gui/keyer/keyer_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_keyer_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
