#pragma once
// The CSV backups window.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void csv_window_contents(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
