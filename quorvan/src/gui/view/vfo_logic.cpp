/*
 * Holds the arithmetic of the frequency digits and the tuning knob, and the state changes behind
 * the VFO, mode and transmit buttons. The App keeps a stored set of values for A and for B beside
 * a current set; switching VFO copies stored to current, and a change of mode or data mode is
 * written to both. The buttons change the App first and then send, so the screen follows a click
 * even with no radio, and the command is dropped rather than queued.
 */
#include "gui/view/vfo_logic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gui/app/link_ops.hpp"

namespace quorvan {

namespace {

using Tag = RadioCommand::Tag;

bool linked_and_answered(const App& app) { return app.link_running && app.radio_answered; }

void send_when_answered(App& app, const RadioCommand& cmd) {
    if (linked_and_answered(app)) send_command(app, cmd);
}

bool vfo_b_active(const App& app) { return app.active_vfo != 0; }

// Makes VFO `b` (false A, true B) the current one from its stored values.
void load_vfo(App& app, bool b) {
    // The flag and the copied values change together, and the text is rebuilt last from the new
    // frequency. Leaving a field out would show one VFO's value under the other's name.
    app.active_vfo = b ? 1 : 0;
    app.frequency = b ? app.frequency_b : app.frequency_a;
    app.mode = b ? app.mode_b : app.mode_a;
    app.filter = b ? app.filter_b : app.filter_a;
    app.is_data_mode = b ? app.is_data_mode_b : app.is_data_mode_a;
    app.frequency_text = format_frequency_text(app.frequency);
}

}  // namespace

// With 14250000 Hz and a step of 1000, the digits are "14250000", the exponent is 3 and the
// selected index is 8 - 1 - 3 = 4, the kHz digit. A step between powers goes to the nearest on the
// log scale: 2500 picks the kHz digit, 5000 the 10 kHz one.
DigitLayout frequency_digit_layout(std::uint64_t hz, std::uint64_t step) {
    DigitLayout out;
    char buf[32];
    const auto v = static_cast<unsigned long long>(hz);
    if (hz < 100'000'000ull) {
        std::snprintf(buf, sizeof buf, "%08llu", v);
        out.dots_before = {2, 5};
    } else if (hz < 1'000'000'000ull) {
        std::snprintf(buf, sizeof buf, "%09llu", v);
        out.dots_before = {3, 6};
    } else {
        std::snprintf(buf, sizeof buf, "%010llu", v);
        out.dots_before = {1, 4, 7};
    }
    out.digits = buf;
    const std::size_t n = out.digits.size();
    // The nearest power of ten; a step of 0 (or below 1 after rounding) counts as 10^0.
    const long exponent = step == 0 ? 0 : std::max(0L, std::lround(std::log10(static_cast<double>(step))));
    // The comparison comes before the subtraction, which would otherwise wrap around for a step
    // larger than the display can show.
    if (static_cast<std::size_t>(exponent) < n) out.selected = n - 1 - static_cast<std::size_t>(exponent);
    return out;
}

std::uint64_t step_for_digit(std::size_t digit_count, std::size_t index) {
    // Also covers a count of 0, for which the subtraction below would wrap.
    if (index >= digit_count) return 1;
    std::uint64_t step = 1;
    for (std::size_t e = digit_count - 1 - index; e > 0; --e) {
        // Stops at 10^19, the largest power of ten that 64 bits hold, instead of overflowing.
        if (step > std::numeric_limits<std::uint64_t>::max() / 10) return step;
        step *= 10;
    }
    return step;
}

const char* tuning_step_name(std::uint64_t step) {
    // Runs parallel to TUNING_STEPS. If that table grows without a name added here, the extra
    // entries are null pointers, not a build error.
    static constexpr const char* kNames[TUNING_STEPS.size()] = {"1 Hz",   "10 Hz",   "100 Hz", "1 kHz",
                                                                "10 kHz", "100 kHz", "1 MHz"};
    for (std::size_t i = 0; i < TUNING_STEPS.size(); ++i)
        if (TUNING_STEPS[i] == step) return kNames[i];
    return "Custom";
}

bool selected_digit_dimmed(bool panel_hovered, double seconds) {
    if (!panel_hovered || !std::isfinite(seconds)) return false;
    // At 1.3 s, 5.2 floors to 5, which is odd, so the digit is lit; from 1.5 s the count is 6 and
    // it is dimmed.
    return std::fmod(std::floor(seconds * 4.0), 2.0) == 0.0;
}

void apply_knob_drag(App& app, float dx, float dy, platform::Clock& clock) {
    // Screen y grows downward, so dy is subtracted to make an upward drag positive.
    const float u = dx - dy;
    // A NaN or infinity added to the angle or the travel would stay there for all later drags.
    if (u == 0.0f || !std::isfinite(u)) return;
    app.knob_angle += kKnobRadiansPerPoint * u;
    app.knob_travel += u;
    // Truncation works alike in both directions. A travel of 3 plus a drag of 4 gives 7: one step
    // up, with 2 points kept. A travel of -7 gives one step down and keeps -2.
    const float whole = std::trunc(app.knob_travel / kKnobPointsPerStep);
    if (whole == 0.0f) return;
    app.knob_travel -= kKnobPointsPerStep * whole;
    set_frequency(app, knob_target(app.frequency, static_cast<std::int64_t>(whole), app.vfo_step), clock);
}

void activate_vfo(App& app, std::uint8_t vfo, platform::SteadyTime now) {
    app.last_user_action = now;
    load_vfo(app, vfo != 0);
    send_when_answered(app, RadioCommand::with_value(Tag::SelectVfo, vfo != 0 ? 1 : 0));
}

void exchange_vfo(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    // Only the choice of current VFO flips; the values stored for A and B stay where they are.
    load_vfo(app, !vfo_b_active(app));
    send_when_answered(app, RadioCommand::plain(Tag::ExchangeVfo));
}

void equalize_vfo(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    // The active VFO is the source, so the current values already match and need no reload.
    if (vfo_b_active(app)) {
        app.frequency_a = app.frequency_b;
        app.mode_a = app.mode_b;
        app.filter_a = app.filter_b;
        app.is_data_mode_a = app.is_data_mode_b;
    } else {
        app.frequency_b = app.frequency_a;
        app.mode_b = app.mode_a;
        app.filter_b = app.filter_a;
        app.is_data_mode_b = app.is_data_mode_a;
    }
    send_when_answered(app, RadioCommand::plain(Tag::EqualizeVfo));
}

void toggle_split(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    app.split_active = !app.split_active;
    send_when_answered(app, RadioCommand::with_switch(Tag::SetSplit, app.split_active));
}

void select_mode(App& app, OperatingMode mode, platform::SteadyTime now) {
    app.last_user_action = now;
    app.mode = mode;
    (vfo_b_active(app) ? app.mode_b : app.mode_a) = mode;
    // One check covers both commands. The filter travels with the mode, while data mode is a
    // command of its own and is sent after it.
    if (!linked_and_answered(app)) return;
    send_command(app, RadioCommand::set_mode(mode, app.filter));
    send_command(app, RadioCommand::with_switch(Tag::SetDataMode, app.is_data_mode));
}

void toggle_data_mode(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    app.is_data_mode = !app.is_data_mode;
    (vfo_b_active(app) ? app.is_data_mode_b : app.is_data_mode_a) = app.is_data_mode;
    send_when_answered(app, RadioCommand::with_switch(Tag::SetDataMode, app.is_data_mode));
}

void toggle_ptt(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    app.transmitting = !app.transmitting;
    send_when_answered(app, RadioCommand::with_switch(Tag::SetPtt, app.transmitting));
}

void toggle_tx_lock(App& app, platform::SteadyTime now) {
    app.last_user_action = now;
    // Kept in the App alone; no command goes to the radio.
    app.tx_lock = !app.tx_lock;
}

const char* ptt_label_key(const App& app) {
    if (app.transmitting) return "status_tx_active";
    return app.radio_answered ? "status_rx_active" : "status_rx_standby";
}

}  // namespace quorvan
