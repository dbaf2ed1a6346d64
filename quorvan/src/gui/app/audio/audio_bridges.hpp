#pragma once
// Starting the receive monitor (radio card -> PC speakers) and the transmit
// bridge (PC microphone -> radio card); stopping them is stop_bridges.hpp.
// Both are asks to the App's bridge worker and return at once: the bridge's
// field is set once the worker reports it running, at the next
// supervision or settle_audio_bridges.
#include "gui/app/app.hpp"

namespace quorvan {

void start_rx_bridge(App& app);
void start_tx_bridge(App& app);
void start_bridge(App& app, BridgeKind kind);
void stop_bridge(App& app, BridgeKind kind);

// Takes the worker's reports: a started bridge fills its field, a failed
// start prints its line when its text changed and keeps the text.
void take_bridge_outcomes(App& app);
// Waits until the worker did every ask, then takes its reports.
void settle_audio_bridges(App& app);

}  // namespace quorvan
