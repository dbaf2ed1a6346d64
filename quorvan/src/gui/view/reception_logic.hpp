#pragma once
// What the metering window's reception buttons do to the App, apart from
// drawing them, and the widths of their rows.
#include <cstdint>
#include <span>
#include <vector>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"

namespace quorvan {

inline constexpr float kReceptionLabelWidth = 54.0f;
inline constexpr float kReceptionButtonHeight = 22.0f;
inline constexpr float kReceptionSpacing = 6.0f;

// Button widths for W points inside the frame: a labelled row of three, and
// a row of two (never under 10).
float reception_row_button_width(float inner_width);
float reception_pair_button_width(float inner_width);

enum class ReceptionRow : std::uint8_t { Filter, Preamp, Agc, NbNr, AttTuner };

struct ReceptionButton {
    ReceptionRow row;
    const char* text;  // a translation key when `translated`
    bool translated;
    bool (*selected)(const App&);
    void (*apply)(App&);  // the fields the click sets
    // What goes to the radio after `apply`, from the App it left.
    std::vector<RadioCommand> (*commands)(const App&);
};

// Every button, in drawing order: rows top to bottom, left to right.
std::span<const ReceptionButton> reception_buttons();
std::span<const ReceptionButton> reception_row(ReceptionRow row);
// The label cell's key of the three labelled rows; null for the two others.
const char* reception_row_label(ReceptionRow row);

// A click: stamps last_user_action, sets the fields, and sends the commands
// only while the link runs and the radio has answered.
void press_reception_button(App& app, const ReceptionButton& button, platform::SteadyTime now);

}  // namespace quorvan
