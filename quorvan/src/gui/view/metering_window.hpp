#pragma once
// The metering window (viewport key "mid_window"): meters and reception controls.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_metering_window(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
