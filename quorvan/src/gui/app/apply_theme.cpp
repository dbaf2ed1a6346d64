#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void apply_theme(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
