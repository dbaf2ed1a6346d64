#pragma once
// Turning the link thread's events into App changes, and the state push that
// follows the radio's first answer.
#include <optional>
#include <string>
#include <vector>

#include "gui/app/app.hpp"
#include "platform/clock.hpp"
#include "platform/gui/context.hpp"

namespace quorvan {

// A reported value yields to the user's own change for this long.
inline constexpr platform::Duration kUserActionGuard = std::chrono::milliseconds(500);

// What one drain hands to the next steps of the frame.
struct DrainOutcome {
    bool eibi_refresh = false;
    bool resync_requested = false;
    std::optional<std::string> pending_status;  // the last status that ends the link
};

// The 30 commands of the state push, in the order they go out.
std::vector<RadioCommand> radio_state_commands(const App& app);
// Marks the radio as answered and sends the stored state.
void push_radio_state(App& app);

// True when a reported value may replace the App's (500 ms after the user's last change).
bool reply_accepted(const App& app, platform::SteadyTime now);

// Applies one event; `now` is the frame's instant. The windows showing
// what changed follow at the end of the pass (ViewMemo).
void apply_radio_event(App& app, RadioEvent& event, platform::SteadyTime now, DrainOutcome& out);

// Takes every waiting event without blocking.
DrainOutcome drain_radio_events(App& app, platform::gui::GuiContext& ctx);

}  // namespace quorvan
