#pragma once
// The VFO window's pieces, drawn into the current ImGui layout; the window
// itself is draw_vfo_window (window_contents.hpp).
#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// The big digits of `frequency`; a click on a digit makes it the tuning step.
void draw_frequency_digits(App& app);
// The 120 x 100 knob; dragging it right or up tunes up.
void draw_tuning_knob(App& app, platform::Clock& clock);
// The PTT toggle and the transmit latch, across the available width.
void draw_ptt_lock_row(App& app, platform::Clock& clock);

}  // namespace quorvan
