#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void show_floating_windows(App&, platform::gui::GuiContext&, bool) {}

}  // namespace quorvan
