#pragma once
// What the VFO window's controls do to the App, apart from drawing them: the
// digit display's layout and step choice, the knob's drag arithmetic, and the
// VFO, mode and transmit buttons with the commands they send.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// The digit display: the zero-padded digits of the frequency (8, 9 or 10 of
// them, as format_frequency_dots groups them), where the dots go, and which
// digit the tuning step picks.
struct DigitLayout {
    std::string digits;
    std::vector<std::size_t> dots_before;  // digit indices a "." precedes
    std::optional<std::size_t> selected;   // none when the step lies off the display
};
DigitLayout frequency_digit_layout(std::uint64_t hz, std::uint64_t step);

// The step a click on digit `index` of an n-digit display selects: 10^(n-1-index).
std::uint64_t step_for_digit(std::size_t digit_count, std::size_t index);

// "1 Hz" .. "1 MHz" for the steps of TUNING_STEPS, "Custom" for any other.
const char* tuning_step_name(std::uint64_t step);

// The selected digit blinks while the pointer is over the panel: dimmed in
// the even quarter-seconds.
bool selected_digit_dimmed(bool panel_hovered, double seconds);

// Drag travel, in points, that makes one tuning step.
inline constexpr float kKnobPointsPerStep = 5.0f;
inline constexpr float kKnobRadiansPerPoint = 0.05f;

// One frame of knob drag by (dx, dy) points: right and up tune up. Turns the
// dot, keeps the travel under one step and tunes by the whole steps.
void apply_knob_drag(App& app, float dx, float dy, platform::Clock& clock);

// The buttons. Each stamps last_user_action with `now`, changes the App, and
// sends its command only while linked and answered.
void activate_vfo(App& app, std::uint8_t vfo, platform::SteadyTime now);  // 0 A, 1 B
void exchange_vfo(App& app, platform::SteadyTime now);                    // "A / B"
void equalize_vfo(App& app, platform::SteadyTime now);                    // "A = B"
void toggle_split(App& app, platform::SteadyTime now);
void select_mode(App& app, OperatingMode mode, platform::SteadyTime now);
void toggle_data_mode(App& app, platform::SteadyTime now);
void toggle_ptt(App& app, platform::SteadyTime now);
void toggle_tx_lock(App& app, platform::SteadyTime now);

// The PTT toggle's translation key: transmitting, answered, or standby.
const char* ptt_label_key(const App& app);


}  // namespace quorvan
