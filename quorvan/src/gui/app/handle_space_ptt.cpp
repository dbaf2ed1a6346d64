#include "gui/app/frame_steps.hpp"

namespace quorvan {

// Nothing yet: this step comes with its own window and controls.
void handle_space_ptt(App&, platform::gui::GuiContext&) {}

}  // namespace quorvan
