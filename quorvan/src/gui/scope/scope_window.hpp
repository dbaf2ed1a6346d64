#pragma once
// The spectrum and waterfall window.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_scope_window(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
