#pragma once
// The contents drawn from this folder: the VFO window's body and the main
// window's two panels. The other windows' contents sit beside their logic.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Also writes vfo_panel_hovered every frame; the shell tunes from it.
void draw_vfo_window(App& app, platform::gui::GuiContext& ctx);

// The main window's two panels.
void draw_top_bar(App& app, platform::gui::GuiContext& ctx);
void draw_desktop_label(platform::gui::GuiContext& ctx);

}  // namespace quorvan
