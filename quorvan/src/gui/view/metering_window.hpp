#pragma once
// The metering window (viewport key "mid_window"): the reception buttons,
// the receive or transmit meters, and the levels-window button.
#include <cstdint>
#include <string_view>

#include "gui/app/app.hpp"
#include "gui/view/widgets.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// Called by the window's shell once per frame of the window.
void draw_metering_window(App& app, platform::gui::GuiContext& ctx);

// The three framed blocks, as wide as the window.
void draw_reception_panel(App& app, platform::Clock& clock);

// One meter into the current panel_frame: its label row, then a bar of
// segments that `full_scale` lights all of.
void draw_bar_meter(std::string_view label, std::uint8_t value, Rgb colour, float full_scale,
                    std::string_view value_text);
// The label on the left and the value text flush right, both at size 11.
void draw_meter_label(std::string_view label, Rgb colour, std::string_view value_text);

}  // namespace quorvan
