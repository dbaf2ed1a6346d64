#pragma once
// The keyer's transmit/receive cycle, one step per main-window frame.
#include <chrono>

#include "gui/app/app.hpp"
#include "gui/keyer/keyer_sound.hpp"
#include "platform/clock.hpp"

namespace quorvan {

// While the cycle runs the main window is drawn again this long after each step.
inline constexpr platform::Duration kBeaconRepaint = std::chrono::milliseconds(50);

// One step of the cycle; does nothing while it is stopped.
void run_beacon_step(App& app, platform::Clock& clock, const KeyerSound& sound);

// Ends the cycle: sound off, transmitter and data mode off.
void stop_beacon(App& app, platform::Clock& clock);

// A phase's elapsed and remaining seconds and the bar's fraction; a phase of
// no length shows a full bar.
struct PhaseProgress {
    float elapsed = 0, remaining = 0, fraction = 1;
};
PhaseProgress phase_progress(const KeyerState& keyer, platform::SteadyTime now);

}  // namespace quorvan
