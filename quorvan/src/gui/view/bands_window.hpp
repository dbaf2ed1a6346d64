#pragma once
// The bands window (viewport key "right_window"): bands, memories and EiBi pages.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_bands_window(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
