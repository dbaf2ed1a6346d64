#pragma once
// The station clock window: UTC and Central European legal time with their dates.
#include "gui/app/app.hpp"
#include "gui/view/clock_logic.hpp"
#include "gui/view/widgets.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// The window asks for its next frame this long after each one, so the seconds move.
inline constexpr platform::Duration kClockRepaint = std::chrono::milliseconds(250);

// Called by the window's shell once per frame of the window.
void draw_clock_window(App& app, platform::gui::GuiContext& ctx);

struct ClockColours {
    Rgb label, utc_time, local_time, date;
    friend bool operator==(const ClockColours&, const ClockColours&) = default;
};
ClockColours clock_colours(Theme theme);

void draw_clock_body(const ClockTexts& texts, const ClockColours& colours);

}  // namespace quorvan
