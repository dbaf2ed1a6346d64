#include "gui/dialogs/csv_window.hpp"

namespace quorvan {

// An empty body until this window's controls exist.
void csv_window_contents(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
