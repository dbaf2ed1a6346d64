#pragma once
// Steps of the frame that belong to the knob, keyboard, theme, panels, keyer
// and audio bridges. Each runs on the GUI thread once per main-window frame.
#include "gui/app/app.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

void handle_knob_events(App& app, platform::gui::GuiContext& ctx);
// Notes which window has the focus; true when the main window asks to close.
bool capture_root_focus(App& app, platform::gui::GuiContext& ctx);
void run_beacon_step(App& app, platform::gui::GuiContext& ctx);
void supervise_audio_bridges(App& app);
void supervise_audio_bridges(App& app, platform::Clock& clock);
// The keyer's card choice of the start, in the frame after the first one.
void choose_keyer_card_after_first_frame(App& app, platform::gui::GuiContext& ctx);
void apply_theme(App& app, platform::gui::GuiContext& ctx);
void show_top_panel(App& app, platform::gui::GuiContext& ctx);
void show_floating_windows(App& app, platform::gui::GuiContext& ctx, bool root_close_requested);
void show_central_panel(App& app, platform::gui::GuiContext& ctx);
void handle_space_ptt(App& app, platform::gui::GuiContext& ctx);
void raise_windows_on_root_focus(App& app, platform::gui::GuiContext& ctx);
// Saves the settings and ends the link when the main window closes.
void handle_root_close(App& app, platform::gui::GuiContext& ctx, bool root_close_requested);

}  // namespace quorvan
