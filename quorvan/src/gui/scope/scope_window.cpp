#include "gui/scope/scope_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_scope_window(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
