#include "gui/dialogs/memory_manager_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void draw_memory_manager(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
