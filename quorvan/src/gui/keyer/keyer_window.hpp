#pragma once
// The keyer window: its slots, card and beacon cycle.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_keyer_window(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
