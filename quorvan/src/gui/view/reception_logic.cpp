/*
 * Defines the reception buttons as a constant table of plain functions: one tells whether a button
 * is selected, one sets the App fields, one builds the radio commands. The functions are templates
 * over an App member and a value, so no button needs state of its own. A press applies the fields
 * first and then builds the commands from the changed App, so the radio is sent what the App now
 * holds.
 */
#include "gui/view/reception_logic.hpp"

#include <algorithm>
#include <array>

#include "gui/app/link_ops.hpp"

namespace quorvan {

namespace {

using Tag = RadioCommand::Tag;
using Commands = std::vector<RadioCommand>;

// Writes two places: the current filter and the one kept for the active VFO. Any nonzero
// active_vfo selects filter_b.
template <std::uint8_t N>
void set_filter(App& app) {
    app.filter = N;
    (app.active_vfo != 0 ? app.filter_b : app.filter_a) = N;
}
// The filter has no command of its own here: it travels with the mode, and the data mode switch
// follows as a second command.
Commands filter_commands(const App& app) {
    return {RadioCommand::set_mode(app.mode, app.filter), RadioCommand::with_switch(Tag::SetDataMode, app.is_data_mode)};
}

// The member and value are template arguments, which lets each instance convert to the bare
// function pointers in ReceptionButton; a capturing lambda could not.
template <std::uint8_t App::*Field, std::uint8_t N>
void set_byte(App& app) {
    app.*Field = N;
}
template <std::uint8_t App::*Field, std::uint8_t N>
bool byte_is(const App& app) {
    return app.*Field == N;
}
template <std::uint8_t App::*Field, Tag T>
Commands byte_command(const App& app) {
    return {RadioCommand::with_value(T, app.*Field)};
}

// Depends on the current state, unlike set_byte: a second press undoes the first, while pressing a
// byte button again changes nothing.
template <bool App::*Field>
void invert(App& app) {
    app.*Field = !(app.*Field);
}
template <bool App::*Field>
bool is_on(const App& app) {
    return app.*Field;
}
template <bool App::*Field, Tag T>
Commands switch_command(const App& app) {
    return {RadioCommand::with_switch(T, app.*Field)};
}

template <std::uint8_t N>
constexpr ReceptionButton filter_button(const char* text) {
    return {ReceptionRow::Filter, text, false, byte_is<&App::filter, N>, set_filter<N>, filter_commands};
}
// Test, setter and command share one Field, so a button cannot light up for one field and send
// another.
template <std::uint8_t App::*Field, Tag T, std::uint8_t N>
constexpr ReceptionButton byte_button(ReceptionRow row, const char* text) {
    return {row, text, false, byte_is<Field, N>, set_byte<Field, N>, byte_command<Field, T>};
}
template <bool App::*Field, Tag T>
constexpr ReceptionButton switch_button(ReceptionRow row, const char* key) {
    return {row, key, true, is_on<Field>, invert<Field>, switch_command<Field, T>};
}

using R = ReceptionRow;
// The buttons of a row must stay next to each other, because reception_row returns one contiguous
// run. Their order here is their order on screen.
constexpr std::array<ReceptionButton, 13> kButtons{{
    filter_button<1>("FIL1"),
    filter_button<2>("FIL2"),
    filter_button<3>("FIL3"),
    byte_button<&App::preamp, Tag::SetPreamp, 0>(R::Preamp, "OFF"),
    byte_button<&App::preamp, Tag::SetPreamp, 1>(R::Preamp, "AMP1"),
    byte_button<&App::preamp, Tag::SetPreamp, 2>(R::Preamp, "AMP2"),
    byte_button<&App::agc, Tag::SetAgc, 1>(R::Agc, "FAST"),
    byte_button<&App::agc, Tag::SetAgc, 2>(R::Agc, "MID"),
    byte_button<&App::agc, Tag::SetAgc, 3>(R::Agc, "SLOW"),
    switch_button<&App::noise_blanker, Tag::SetNoiseBlanker>(R::NbNr, "btn_nb"),
    switch_button<&App::noise_reduction, Tag::SetNoiseReduction>(R::NbNr, "btn_nr"),
    switch_button<&App::attenuator, Tag::SetAttenuator>(R::AttTuner, "btn_att"),
    switch_button<&App::tuner, Tag::SetTuner>(R::AttTuner, "btn_tuner"),
}};

}  // namespace

// For 282 points: (282 - 54 - 12) / 3 - 2 = 70. A label and three buttons have three gaps, though
// only two are subtracted; the 2 points taken off each button make up the third, as 54 + 210 + 18
// = 282. Below 102 the minimum of 10 applies.
float reception_row_button_width(float inner_width) {
    return std::max((inner_width - kReceptionLabelWidth - 2 * kReceptionSpacing) / 3.0f - 2.0f, 10.0f);
}

// For 282 points: 276 / 2 - 2 = 136, so two buttons and their gap take 278.
float reception_pair_button_width(float inner_width) {
    return std::max((inner_width - kReceptionSpacing) / 2.0f - 2.0f, 10.0f);
}

std::span<const ReceptionButton> reception_buttons() { return kButtons; }

// Finds the first button of the row, then the first after it from another row. A row with no
// buttons gives an empty span.
std::span<const ReceptionButton> reception_row(ReceptionRow row) {
    const auto first = std::find_if(kButtons.begin(), kButtons.end(), [&](const auto& b) { return b.row == row; });
    const auto last = std::find_if(first, kButtons.end(), [&](const auto& b) { return b.row != row; });
    return {first, last};
}

const char* reception_row_label(ReceptionRow row) {
    switch (row) {
        case ReceptionRow::Filter: return "lbl_filter";
        case ReceptionRow::Preamp: return "lbl_pamp";
        case ReceptionRow::Agc: return "lbl_agc";
        default: return nullptr;
    }
}

// The order matters: `apply` must run before `commands`, which reads the new values from the App.
// The fields change even when nothing can be sent, and this function does not queue the commands
// for later.
void press_reception_button(App& app, const ReceptionButton& button, platform::SteadyTime now) {
    app.last_user_action = now;
    button.apply(app);
    if (!app.link_running || !app.radio_answered) return;
    for (const RadioCommand& c : button.commands(app)) send_command(app, c);
}

}  // namespace quorvan
