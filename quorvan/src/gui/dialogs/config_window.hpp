#pragma once
// The communication settings window.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_config_window(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
