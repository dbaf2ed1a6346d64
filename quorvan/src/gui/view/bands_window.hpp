#pragma once
// The bands window (viewport key "right_window"): bands, memories and EiBi
// pages above, the probable stations below.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_bands_window(App& app, platform::gui::GuiContext& ctx);

// Takes the download's texts into download_status_texts; a success
// refreshes both EiBi lists, and once the run has ended and every text is
// taken the button comes back.
void drain_download_status(App& app);

// The download button's click: a new status channel, its receiving end in
// the App, the run on a thread the App owns; each text repaints `repaint`.
void start_eibi_download(App& app, const platform::gui::RepaintRequester& repaint, platform::gui::ViewportId window);

// The web-search button of a probable station or memory.
void draw_station_search_button(const App& app, platform::gui::GuiContext& ctx, std::string_view name,
                                std::uint64_t hz);

}  // namespace quorvan
