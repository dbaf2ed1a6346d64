#pragma once
// The body of each floating window, drawn by its shell inside a central panel
// that fills the window. One definition per file (contents_<window>.cpp), so
// each window's contents can be replaced alone.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Also writes vfo_panel_hovered every frame; the shell tunes from it.
void draw_vfo_window(App& app, platform::gui::GuiContext& ctx);
void draw_metering_window(App& app, platform::gui::GuiContext& ctx);
void draw_bands_window(App& app, platform::gui::GuiContext& ctx);
void draw_scope_window(App& app, platform::gui::GuiContext& ctx);
void draw_keyer_window(App& app, platform::gui::GuiContext& ctx);
void draw_clock_window(App& app, platform::gui::GuiContext& ctx);
void menu_window_contents(App& app, platform::gui::GuiContext& ctx);
void draw_memory_manager(App& app, platform::gui::GuiContext& ctx);
void draw_config_window(App& app, platform::gui::GuiContext& ctx);
void wiki_window_contents(App& app, platform::gui::GuiContext& ctx);
void csv_window_contents(App& app, platform::gui::GuiContext& ctx);
void gains_window_contents(App& app, platform::gui::GuiContext& ctx);

// The main window's two panels.
void draw_top_bar(App& app, platform::gui::GuiContext& ctx);
void draw_desktop_label(platform::gui::GuiContext& ctx);

}  // namespace quorvan
