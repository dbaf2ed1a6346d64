#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void show_top_panel(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
