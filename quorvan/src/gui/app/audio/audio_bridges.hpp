#pragma once
// Starting the receive monitor (radio card -> PC speakers) and the transmit
// bridge (PC microphone -> radio card); stopping them is stop_bridges.hpp.
#include <optional>
#include <string>

#include "gui/app/app.hpp"

namespace quorvan {

// The error text, or none once the bridge runs and its line is printed.
std::optional<std::string> start_rx_bridge(App& app);
std::optional<std::string> start_tx_bridge(App& app);

}  // namespace quorvan
