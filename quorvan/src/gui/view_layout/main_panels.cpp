/*
 * Frames the main window's two areas, a top bar with an 8-point margin and a slightly darker
 * centre with none, by handing each one's drawing to the panel helpers as a body.
 */
#include "gui/app/frame_steps.hpp"
#include "gui/view_layout/panels.hpp"
#include "gui/view_layout/window_contents.hpp"

namespace quorvan {

void show_top_panel(App& app, platform::gui::GuiContext& ctx) {
    platform::gui::PanelStyle style;
    style.fill = IM_COL32(20, 20, 25, 255);
    style.inner_margin = 8.0f;
    top_panel("##top_panel", style, [&] { draw_top_bar(app, ctx); });
}

void show_central_panel(App&, platform::gui::GuiContext& ctx) {
    platform::gui::PanelStyle style;
    style.fill = IM_COL32(15, 15, 20, 255);
    style.inner_margin = 0.0f;
    central_panel("##central_panel", style, [&] { draw_desktop_label(ctx); });
}

}  // namespace quorvan
