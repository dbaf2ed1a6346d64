#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void raise_windows_on_root_focus(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
